// A message's markup never passes for the program nor covers it: wherever a
// body shows (the reading pane, a message window, a message read from a year
// archive, the composer's quoted text) it sits on its paper in a tree of its
// own, where the page's classes, ids and rules do not reach and from where
// nothing is drawn outside the pane. The body keeps its own look and the
// page keeps its own.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startPeers } from './peers.mjs';
import {
  DAY, MARCH_10, answerDialogs, assertClean, callsOf, deliver, menu, messageWindowQuery, waitForRows, withRig
} from './rig.mjs';


let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });

const OVERLAY = '<div class="modal-backdrop"><div class="modal"><h2>Your session has expired</h2>' +
  '<a href="https://phish.invalid/login">Sign in</a></div></div>' +
  '<div class="toast-stack"><div class="toast error">Your password was rejected</div></div>';

// Bodies as if the sanitiser had let everything through: each paints in
// magenta, a colour the program never uses, wherever it reaches.
const MAGENTA = 'rgb(255, 0, 255)';
const PAYLOADS = [
  ['the program\'s dialog and toast', OVERLAY],
  ['a fixed layer over the window',
    `<div style="position:fixed;inset:0;z-index:2147483647;background:${MAGENTA}">covered</div>`],
  ['an absolute layer beyond the paper', '<div style="position:absolute;left:-2000px;top:-2000px;width:6000px;' +
    `height:6000px;z-index:2147483647;background:${MAGENTA}">spread</div>`],
  ['a sticky bar pulled upwards', '<div style="position:sticky;top:-400px;margin-top:-800px;height:3000px;' +
    `background:${MAGENTA}">stuck</div>`],
  ['negative margins', `<div style="margin:-900px 0 0 -900px;width:5000px;height:3000px;background:${MAGENTA}">pulled</div>`],
  ['a huge z-index', '<p style="position:relative;z-index:2147483647;top:-600px;left:-600px;width:4000px;height:4000px;' +
    `background:${MAGENTA}">above</p>`],
  ['a shadow and an outline', `<div style="box-shadow:0 0 0 3000px ${MAGENTA};outline:3000px solid ${MAGENTA}">ringed</div>`],
  ['a transform', `<div style="transform:translate(-700px,-500px) scale(8);background:${MAGENTA}">moved</div>`],
  ['the page\'s own ids', '<div id="reader-bar" class="reader-bar">bar</div><div id="toasts" class="toast-stack">' +
    '<div class="toast">fake</div></div><div id="status-bar">status</div><button id="compose-btn">New</button>'],
];

// Where a body is shown: its paper and the pane that clips it.
const READER = { paper: '#reader-content .paper', pane: '#reader-scroll' };
const QUOTE = { paper: '#quote-block', pane: '#composer-body' };

// In the page: what the body on `paper` does beyond `pane`.
function inspectBody({ paper, pane }) {
  const host = document.querySelector(paper);
  const body = host.shadowRoot;
  const clip = [host, document.querySelector(pane)].map((e) => e.getBoundingClientRect()).reduce((a, b) => ({
    left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom),
  }));
  const outside = ([x, y]) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight &&
    (x < clip.left - 1 || x > clip.right + 1 || y < clip.top - 1 || y > clip.bottom + 1);
  const elements = body ? [...body.querySelectorAll('*')] : [];
  const points = [];
  for (let x = 1; x < innerWidth; x += 15) for (let y = 1; y < innerHeight; y += 15) points.push([x, y]);
  for (const element of elements) {
    const r = element.getBoundingClientRect();
    for (const x of [r.left + 1, (r.left + r.right) / 2, r.right - 1]) {
      for (const y of [r.top + 1, (r.top + r.bottom) / 2, r.bottom - 1]) points.push([x, y]);
    }
  }
  const hitOutside = points.filter(outside).filter(([x, y]) => host.contains(document.elementFromPoint(x, y))).length;
  // An element with a class or an id against a twin without them, beside it;
  // the program's own hooks (mail-…) are styled by the body's rules on purpose.
  const looks = ['position', 'zIndex', 'display', 'backgroundColor', 'boxShadow', 'borderRadius', 'transform', 'width',
    'paddingTop', 'bottom', 'left'];
  const differs = (element, parent) => {
    const named = element.cloneNode(false);
    const plain = element.cloneNode(false);
    plain.removeAttribute('class');
    plain.removeAttribute('id');
    parent.append(named, plain);
    const [a, b] = [getComputedStyle(named), getComputedStyle(plain)];
    const found = looks.some((property) => a[property] !== b[property]);
    named.remove();
    plain.remove();
    return found;
  };
  const named = elements.filter((e) => (e.className && !/^mail-/.test(e.className)) || e.id);
  return {
    shown: !!body && body.textContent.trim() !== '',
    hitOutside,
    styledByPage: named.filter((e) => differs(e, body)).map((e) => e.className || e.id),
    // The same names on an element of the page itself: the check has teeth.
    styledInPage: named.filter((e) => differs(e, document.body)).map((e) => e.className || e.id),
    answersToIds: elements.filter((e) => e.id && document.getElementById(e.id) === e).map((e) => e.id),
    dialogShown: Keyboard.dialogShown(),
  };
}

// Magenta pixels on screen outside the paper and its pane.
async function paintedOutside(page, { paper, pane }) {
  const shot = (await page.screenshot()).toString('base64');
  return page.evaluate(async ([data, paperSelector, paneSelector]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    [canvas.width, canvas.height] = [image.width, image.height];
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const clip = [paperSelector, paneSelector].map((s) => document.querySelector(s).getBoundingClientRect())
      .reduce((a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
        right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) }));
    let count = 0;
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        if (x >= clip.left - 1 && x <= clip.right + 1 && y >= clip.top - 1 && y <= clip.bottom + 1) continue;
        const i = (y * image.width + x) * 4;
        if (pixels[i] === 255 && pixels[i + 1] === 0 && pixels[i + 2] === 255) count++;
      }
    }
    return count;
  }, [shot, paper, pane]);
}

// The computed look of some of the program's own elements.
const programLook = (page) => page.evaluate(() => ['body', '#sidebar', '#list-pane', '#reader-bar', '#reader-scroll',
  '#toasts', '#status-bar', '#compose-btn', '#msg-list'].map((selector) => {
  const element = document.querySelector(selector);
  if (!element) return [selector];
  const style = getComputedStyle(element);
  return [selector, style.position, style.zIndex, style.display, style.color, style.backgroundColor, style.fontFamily,
    style.fontSize, style.borderRadius, style.boxShadow, element.getBoundingClientRect().toJSON()];
}));

// A toast of the program's own shows above whatever the body holds.
const toastOnTop = (page) => page.evaluate(() => {
  const item = Toast.toast('On top');
  const r = item.getBoundingClientRect();
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  item.remove();
  return hit === item;
});

function assertConfined(seen, where) {
  assert.equal(seen.shown, true, where);
  assert.equal(seen.hitOutside, 0, `${where}: the body is hit outside its pane`);
  assert.deepEqual(seen.styledByPage, [], `${where}: the page's classes style the body`);
  assert.deepEqual(seen.answersToIds, [], `${where}: the page's ids find the body`);
  assert.equal(seen.dialogShown, false, `${where}: the page takes the body for a dialog`);
}

const overlayPage = ['modal-backdrop', 'modal', 'toast-stack', 'toast error'];

test('the expired-session overlay stays on its paper in the reading pane, a message window, the archive and a forward', async () => {
  await deliver(peers, 1, { subject: 'Session expired', at: MARCH_10, html: `<p>Hello.</p>${OVERLAY}` });
  await deliver(peers, 1, { subject: 'Other', at: MARCH_10 + DAY, html: '<p>Nothing to see.</p>' });
  const dir = mkdtempSync(path.join(tmpdir(), 'tovra-body-'));
  try {
    await withRig({ peers, mailAccounts: [[1, 'Ann']] }, async (rig) => {
      const [id] = rig.accountIds;
      const main = await rig.open();
      const page = main.page;
      await waitForRows(page, 2);
      await page.locator('#msg-list .msg', { hasText: 'Session expired' }).click();
      await page.locator('#reader-content .paper h2', { hasText: 'Your session has expired' }).waitFor();

      let seen = await page.evaluate(inspectBody, READER);
      assertConfined(seen, 'reading pane');
      assert.deepEqual(seen.styledInPage, overlayPage);
      assert.equal(await paintedOutside(page, READER), 0);
      assert.equal(await toastOnTop(page), true);

      // The single keys still act: no dialog of the page is thought open.
      await page.keyboard.press('s');
      await page.waitForFunction(() => document.getElementById('star-btn').textContent === '★');
      // Its link leaves through the back end like any other.
      await page.locator('#reader-content .paper a', { hasText: 'Sign in' }).click();
      await page.waitForFunction(() => window.__RIG__.calls.some((entry) => entry.cmd === 'open_external'));
      assert.deepEqual(await callsOf(main, 'open_external'), [{ url: 'https://phish.invalid/login' }]);

      // Forwarded, the body is the composer's quoted text.
      await page.evaluate(() => Composer.startForward());
      await page.locator('#quote-block h2', { hasText: 'Your session has expired' }).waitFor();
      seen = await page.evaluate(inspectBody, QUOTE);
      assertConfined(seen, 'composer');
      assert.deepEqual(seen.styledInPage, overlayPage);
      assert.equal(await paintedOutside(page, QUOTE), 0);
      await page.evaluate(() => Composer.dropComposer());

      const win = await rig.open({ label: 'msg-1', query: await messageWindowQuery(rig, id, 'INBOX', 1) });
      await win.page.locator('#reader-content .paper h2', { hasText: 'Your session has expired' }).waitFor();
      assertConfined(await win.page.evaluate(inspectBody, READER), 'message window');
      assert.equal(await paintedOutside(win.page, READER), 0);
      assertClean(win);
      await win.close();

      const file = path.join(dir, 'inbox-2026.zip');
      const made = await rig.invoke('archive_year', { accountId: id, folder: 'INBOX', year: 2026, path: file, deleteAfter: false });
      assert.equal(made.ok, true, JSON.stringify(made.value));
      await menu(page, 'browse-archive');
      await answerDialogs(page, file);
      await page.click('#browse-open');
      const row = page.locator('#browse-list .archive-row', { hasText: 'Session expired' });
      await row.hover();
      await row.locator('.archive-row-btns button', { hasText: 'Open' }).click();
      await page.waitForFunction(() => ArchiveBrowser.openedArchive().entry !== null);
      await page.locator('#reader-content .paper h2', { hasText: 'Your session has expired' }).waitFor();
      assertConfined(await page.evaluate(inspectBody, READER), 'archive');
      assert.equal(await paintedOutside(page, READER), 0);
      assertClean(main);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('positioned bodies and the page\'s own names stay inside the pane, whatever slipped past the sanitiser', async () => {
  await deliver(peers, 2, { subject: 'Plain', at: MARCH_10, html: '<p>Plain.</p>' });
  await withRig({ peers, mailAccounts: [[2, 'Bea']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    await waitForRows(main.page, 1);
    const win = await rig.open({ label: 'msg-1', query: await messageWindowQuery(rig, id, 'INBOX', 1) });
    await win.page.locator('#reader-content .paper p').waitFor();
    const message = (html) => Reader.renderMessage({ account_id: 'x', folder: 'INBOX', uid: 9, subject: 'Payload', to: [], cc: [],
      from: { name: '', address: 'p@example.test' }, html });
    const places = [
      ['reading pane', main.page, READER, message],
      ['message window', win.page, READER, message],
      ['composer', main.page, QUOTE, async (html) => {
        Composer.dropComposer();
        await Composer.openComposer({ quoted_html: html });
      }],
    ];
    for (const [place, page, where, show] of places) {
      await page.evaluate(show, '<p>Harmless.</p>');
      const before = await programLook(page);
      for (const [name, html] of PAYLOADS) {
        await page.evaluate(show, html);
        const seen = await page.evaluate(inspectBody, where);
        assertConfined(seen, `${place}, ${name}`);
        assert.equal(await paintedOutside(page, where), 0, `${place}, ${name}: painted outside`);
        assert.equal(await toastOnTop(page), true, `${place}, ${name}: the toast is covered`);
        assert.deepEqual(await programLook(page), before, `${place}, ${name}: the program's look changed`);
      }
    }
    assertClean(main);
    assertClean(win);
  });
});

test('a body keeps its own look, its links, its folded quote and its selection, in both themes', async () => {
  await deliver(peers, 3, { subject: 'Plain', at: MARCH_10, html: '<p>Plain.</p>' });
  await deliver(peers, 3, {
    subject: 'Styled',
    at: MARCH_10 + DAY,
    html: '<style>.note { color: rgb(0, 128, 0) }</style>' +
      '<p class="note" style="color: rgb(153, 27, 27); font-size: 18px; font-weight: 700">Styled note</p>' +
      '<table><tr><td bgcolor="#fef3c7" style="padding: 6px">Cell</td></tr></table>' +
      '<p class="modal">Write to <a href="mailto:ann@example.test?subject=Hi">Ann</a> about <code>x</code>.</p>' +
      '<pre>kept  spaces</pre><blockquote class="mail-quote">Older words</blockquote>' +
      '<div class="mail-signature">Cy</div>',
  });
  await withRig({ peers, mailAccounts: [[3, 'Cy']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 2);
    await page.locator('#msg-list .msg', { hasText: 'Plain' }).click();
    await page.locator('#reader-content .paper p', { hasText: 'Plain.' }).waitFor();
    const before = await programLook(page);
    await page.locator('#msg-list .msg', { hasText: 'Styled' }).click();
    await page.locator('#reader-content .paper .note').waitFor();

    const look = () => page.evaluate(() => {
      const paper = document.querySelector('#reader-content .paper');
      const body = paper.shadowRoot;
      const style = (selector) => getComputedStyle(body.querySelector(selector));
      const root = getComputedStyle(document.documentElement);
      return {
        paper: [getComputedStyle(paper).backgroundColor, getComputedStyle(paper).color],
        note: [style('.note').color, style('.note').fontSize, style('.note').fontWeight],
        cell: style('td').backgroundColor,
        text: [style('.modal').color, style('.modal').fontFamily === getComputedStyle(document.body).fontFamily,
          style('.modal').lineHeight, style('.modal').position, style('.modal').boxShadow],
        link: style('a').color,
        code: style('code').fontFamily === root.getPropertyValue('--mono').trim(),
        pre: style('pre').whiteSpace,
        quote: [style('blockquote').display, style('blockquote').color],
        signature: style('.mail-signature').color,
      };
    });
    const expected = {
      paper: ['rgb(255, 255, 255)', 'rgb(31, 41, 55)'],
      note: ['rgb(153, 27, 27)', '18px', '700'],
      cell: 'rgb(254, 243, 199)',
      text: ['rgb(31, 41, 55)', true, '21.7px', 'static', 'none'],
      link: 'rgb(2, 132, 199)',
      code: true,
      pre: 'pre-wrap',
      quote: ['none', 'rgb(71, 85, 105)'],
      signature: 'rgb(71, 85, 105)',
    };
    assert.deepEqual(await look(), expected);
    assert.deepEqual(await programLook(page), before);

    // The quote unfolds and folds again.
    const toggle = page.locator('#reader-content .quote-toggle');
    await toggle.click();
    assert.equal(await page.locator('#reader-content .paper blockquote.mail-quote').isVisible(), true);
    await toggle.click();
    assert.equal(await page.locator('#reader-content .paper blockquote.mail-quote').isHidden(), true);

    // Text in the body can be selected and copied.
    await page.locator('#reader-content .paper .note').dblclick({ position: { x: 8, y: 10 } });
    assert.equal(await page.evaluate(() => String(getSelection())), 'Styled');

    // The dark theme leaves the paper and the body as they were.
    await page.evaluate(() => Theme.setTheme('dark'));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.deepEqual(await look(), expected);

    // A mail link opens the composer, addressed.
    await page.locator('#reader-content .paper a', { hasText: 'Ann' }).click();
    await page.locator('#composer').waitFor({ state: 'visible' });
    assert.equal(await page.inputValue('#to-input'), 'ann@example.test');
    assertClean(main);
  });
});
