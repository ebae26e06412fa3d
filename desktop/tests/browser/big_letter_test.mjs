// A long plain letter joins the reading pane in pieces: its first lines at
// once, the rest as the reader nears the end of what is shown or one piece at
// each pause, until the whole text is there for finding, selecting and
// copying; a reply quotes all of it. A long body of another kind is shown
// whole as before, and a letter left before it has all come stops.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPeers } from './peers.mjs';
import { deliver, withRig } from './rig.mjs';

let peers;
before(async () => { peers = await startPeers({ users: 2 }); });
after(async () => { await peers.stop(); });

const WORDS = ['the', 'meeting', 'agreed', 'that', 'our', 'plans', 'for', 'next', 'year', 'should', 'keep', 'their',
  'budget', 'and', 'review', 'each', 'quarter', 'with', 'a', 'short', 'report', 'to', 'everyone', 'involved'];

// Numbered lines of about 78 characters of ordinary words; `quoted(n)` says
// which are quoted.
function prose(lines, quoted = (n) => n % 40 === 0) {
  const out = [];
  for (let n = 1; n <= lines; n++) {
    let text = (quoted(n) ? '> ' : '') + `Line ${n}:`;
    for (let word = n; text.length < 76; word += 7) text += ' ' + WORDS[word % WORDS.length];
    out.push(text);
  }
  return out.join('\r\n');
}

const BODY = '#reader-content .paper';

async function open(page, subject) {
  await page.locator('#msg-list .msg', { hasText: subject }).click();
  await page.waitForFunction((s) => document.querySelector('#reader-content h1')?.textContent === s, subject);
}

test('a letter of 125,000 lines shows its first lines at once and the rest in pieces, all of it in the end', async () => {
  const LINES = 125000;
  await deliver(peers, 0, { subject: 'Minutes of every meeting', body: prose(LINES) });
  // Plain letters of fewer lines than the page is given elements come as
  // markup of their own; this one is just past that.
  await deliver(peers, 0, { subject: 'Quoted at the end', body: prose(15000, (n) => n === 15000), at: 1773150000 });
  await deliver(peers, 0, { subject: 'Long markup', html: '<p>Paragraph of markup.</p>'.repeat(12000), at: 1773160000 });
  await withRig({ peers, mailAccounts: [[0, 'Ann']] }, async (rig) => {
    const { page } = await rig.open({ clock: 'real' });
    await page.locator('#msg-list .msg').nth(2).waitFor();

    // The blocks in the body when its first line is there: not all of them.
    const seen = page.waitForFunction((selector) => {
      const body = document.querySelector(selector)?.shadowRoot;
      return body && body.textContent.includes('Line 1: ') ? body.querySelectorAll('.mail-plain').length : false;
    }, BODY, { polling: 'raf', timeout: 60000 });
    await page.locator('#msg-list .msg', { hasText: 'Minutes of every meeting' }).click();
    const firstBlocks = await (await seen).jsonValue();
    assert.ok(firstBlocks >= 1 && firstBlocks < LINES / 500, `${firstBlocks} blocks at first`);

    // Left alone, the whole text joins, in order, each line once.
    await page.waitForFunction((selector) => document.querySelector(selector).shadowRoot
      .querySelectorAll('.mail-plain').length === 250, BODY, { timeout: 60000 });
    const whole = await page.evaluate((selector) => {
      const text = document.querySelector(selector).shadowRoot.textContent;
      const numbers = [...text.matchAll(/Line (\d+):/g)].map((match) => Number(match[1]));
      return { count: numbers.length, ordered: numbers.every((n, i) => n === i + 1) };
    }, BODY);
    assert.deepEqual(whole, { count: LINES, ordered: true });
    // The reader scrolled to the end sees the last line (scrolled again while
    // a busy machine is still laying the text out, which moves the end).
    await page.waitForFunction((selector) => {
      const scroll = document.getElementById('reader-scroll');
      scroll.scrollTop = scroll.scrollHeight;
      const last = document.querySelector(selector).shadowRoot.lastElementChild;
      const pane = scroll.getBoundingClientRect();
      const box = last.getBoundingClientRect();
      return last.textContent.includes('Line 125000: ') && box.bottom > pane.top && box.bottom <= pane.bottom + 1;
    }, BODY, { timeout: 60000 });
    // A reply quotes the whole text.
    const [accountId] = rig.accountIds;
    // As the page asks: with the mailbox the shown message was listed from.
    const shown = await page.evaluate(() => Reader.shownMessage());
    const reply = await rig.invoke('reply_draft', { accountId, folder: 'INBOX', uid: shown.uid, replyAll: false,
      uidValidity: shown.uid_validity, accountVersion: shown.account_version });
    assert.equal(reply.ok, true, JSON.stringify(reply.value).slice(0, 300));
    assert.ok(reply.value.quoted_html.includes('Line 125000: '), 'the reply quotes the last line');

    // A quote only in a later piece has its toggle from the start.
    await open(page, 'Quoted at the end');
    const early = await page.evaluate((selector) => {
      const body = document.querySelector(selector).shadowRoot;
      const blocks = body.querySelectorAll('.mail-plain').length;
      const scroll = document.getElementById('reader-scroll');
      scroll.scrollTop = scroll.scrollHeight;
      return { blocks, toggle: !!document.querySelector('#reader-content .quote-toggle') };
    }, BODY);
    assert.equal(early.toggle, true);
    assert.ok(early.blocks < 30, `${early.blocks} blocks at first`);
    await page.waitForFunction((selector) => document.querySelector(selector).shadowRoot
      .querySelectorAll('.mail-plain').length === 30, BODY);

    // A long body of markup is not cut; the long letter left for it before
    // it had all come takes no more pieces.
    await open(page, 'Minutes of every meeting');
    await page.evaluate((selector) => { window.__left = document.querySelector(selector).shadowRoot; }, BODY);
    await open(page, 'Long markup');
    assert.equal(await page.evaluate((selector) => document.querySelector(selector).shadowRoot
      .querySelectorAll('p').length, BODY), 12000);
    const leftBlocks = () => page.evaluate(() => window.__left.querySelectorAll('.mail-plain').length);
    const left = await leftBlocks();
    await page.waitForTimeout(1000);
    assert.equal(await leftBlocks(), left);
    assert.ok(left < LINES / 500, `${left} blocks`);
  });
});
