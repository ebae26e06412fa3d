// Remote images the user lets load, in a real browser over the real back end:
// the program fetches each address once and says what the image costs, every
// frame of an animation counted, before the page decodes any of it. A still
// picture is shown while an animation of the same size, whose frames
// together pass what one message's images may take, stands as the words; the
// banner counts the addresses and the web server sees one request for each,
// however often the message names it, as an image or a background.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { crc32, deflateSync } from 'node:zlib';
import { startPeers } from './peers.mjs';
import { MARCH_10, callsOf, deliver, waitForRows, withRig } from './rig.mjs';

const SIDE = 1000;
// Each frame fits what a message's images may take (50 million pixels); 60
// of them do not.
const FRAMES = 60;

function big32(value) {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32BE(value >>> 0);
  return bytes;
}

function chunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  return Buffer.concat([big32(data.length), typed, big32(crc32(typed))]);
}

// A whole grey PNG of SIDE x SIDE; with `frames`, its acTL chunk announces
// that many, as an animated one does.
function picture(frames) {
  const header = Buffer.concat([big32(SIDE), big32(SIDE), Buffer.from([8, 0, 0, 0, 0])]);
  const rows = Buffer.alloc((SIDE + 1) * SIDE, 0x80);
  for (let row = 0; row < SIDE; row++) rows[row * (SIDE + 1)] = 0;
  const parts = [Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header)];
  if (frames) {
    parts.push(chunk('acTL', Buffer.concat([big32(frames), big32(0)])));
    parts.push(chunk('fcTL', Buffer.concat([big32(0), big32(SIDE), big32(SIDE), big32(0), big32(0),
      Buffer.from([0, 1, 0, 10, 0, 0])])));
  }
  parts.push(chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// The sender's web server: the two pictures, and every request counted.
function startImageServer() {
  const served = { '/still.png': picture(0), '/dancing.png': picture(FRAMES) };
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const body = served[request.url];
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'image/png' });
    response.end(body || '');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    address: `http://127.0.0.1:${server.address().port}`,
    requests,
    stop: () => new Promise((done) => server.close(done)),
  })));
}

let peers;
let images;
before(async () => {
  peers = await startPeers({ users: 3 });
  images = await startImageServer();
});
after(async () => {
  await images.stop();
  await peers.stop();
});

test('an animation costs all its frames, a still picture of its size is shown, each address is fetched once', async () => {
  const still = `${images.address}/still.png`;
  const dancing = `${images.address}/dancing.png`;
  await deliver(peers, 1, { subject: 'Pictures', at: MARCH_10,
    html: `<p>Look:</p><img src="${still}" alt="still"><img src="${dancing}" alt="dancing">` +
      `<div style="background-image:url(${still});width:40px;height:40px">tiled</div>` +
      `<p style="background:url('${still}') no-repeat">quoted</p>` +
      `<img src="${still}" alt="again">` });
  await withRig({ peers, mailAccounts: [[1, 'Ann']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    await page.locator('#msg-list .msg', { hasText: 'Pictures' }).click();
    // Five images named, two addresses: what would be fetched.
    await page.locator('#reader-content .notice').waitFor();
    assert.equal(await page.locator('#reader-content .notice').evaluate((notice) => notice.firstChild.textContent),
      '2 remote images blocked — loading them tells the sender you opened this.');
    await page.locator('#reader-content .notice button', { hasText: 'Load images' }).click();

    const paper = page.locator('#reader-content .paper');
    const settled = () => {
      const body = document.querySelector('#reader-content .paper').shadowRoot;
      return body.textContent.includes('[Image too large to show] dancing') &&
        [...body.querySelectorAll('img')].every((image) => image.complete && image.naturalWidth > 0) &&
        [...body.querySelectorAll('div, p[style]')].every((box) => getComputedStyle(box).backgroundImage.startsWith('url("blob:'));
    };
    await page.waitForFunction(settled).catch(async (error) => {
      const now = await paper.evaluate((host) => host.shadowRoot.innerHTML);
      throw new Error(`${error.message}\n${now}\n${images.requests}\n${JSON.stringify(await callsOf(main, 'remote_image'))}`);
    });
    const shown = await paper.evaluate((host) => [...host.shadowRoot.querySelectorAll('img')].map((image) =>
      [image.alt, image.naturalWidth, image.naturalHeight, image.src.startsWith('blob:'), getComputedStyle(image).display]));
    assert.deepEqual(shown, [['still', SIDE, SIDE, true, 'inline'], ['again', SIDE, SIDE, true, 'inline']]);
    // The backgrounds wear the image's own name again, with its bytes.
    const styles = await paper.evaluate((host) => [...host.shadowRoot.querySelectorAll('div, p[style]')].map((box) =>
      [box.getAttribute('style').includes('--remote-'), box.style.backgroundImage.startsWith('url("blob:')]));
    assert.deepEqual(styles, [[false, true], [false, true]]);
    // Each address asked for once, by the program: the page fetched nothing
    // itself, and nothing of the animation reached it.
    assert.deepEqual(images.requests.toSorted(), ['/dancing.png', '/still.png']);
    assert.deepEqual((await callsOf(main, 'remote_image')).map((args) => args.url).toSorted(), [dancing, still]);
  });
});

test('remote images share what the message\'s own animation left, every one of its frames counted', async () => {
  const still = `${images.address}/still.png`;
  // Its own animation takes all 50 million pixels; the page sees one frame.
  const own = `data:image/png;base64,${picture(50).toString('base64')}`;
  await deliver(peers, 2, { subject: 'Own animation', at: MARCH_10,
    html: `<img src="${own}" alt="own"><img src="${still}" alt="remote">` });
  await withRig({ peers, mailAccounts: [[2, 'Bo']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    await page.locator('#msg-list .msg', { hasText: 'Own animation' }).click();
    await page.locator('#reader-content .notice button', { hasText: 'Load images' }).click();
    await page.waitForFunction(() => document.querySelector('#reader-content .paper').shadowRoot.textContent.trim() ===
      '[Image too large to show] remote');
    const shown = await page.locator('#reader-content .paper').evaluate((host) =>
      [...host.shadowRoot.querySelectorAll('img')].map((image) => [image.alt, image.src.startsWith('data:')]));
    assert.deepEqual(shown, [['own', true]]);
    assert.deepEqual(await callsOf(main, 'remote_image'), [{ url: still }]);
  });
});
