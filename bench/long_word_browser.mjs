// Showing a message whose body is one word of 1 MiB and of 20 MiB in the
// real page (Chromium), against the same letters cut into ordinary words in
// the same run; and 1 MiB of letters split every 50 by elements that draw
// nothing (an area, a hidden line break, a block shown inline), which once
// passed for places to break. Each message lies on a local Dovecot; the time runs from the
// click on its row until its body is laid out and painted in the reading pane,
// through the real back end (fetch, sanitiser, reply). A browser left to break
// such a word to fit the page took 19 s for 1 MiB and gave up on 4 MiB; the
// sanitiser now gives long words places to break.
//
// Run by hand from a build with the tests (after `npm ci` in tests/peers):
//   TOVRA_TEST_HOST=$PWD/build/test/desktop/tovra-test-host \
//   TOVRA_ASSETS_EXPORT=$PWD/build/test/desktop/assets/tests/desktop-assets-export \
//   TOVRA_TEST_PEERS=$PWD/build/test/tests/peers/tovra-test-peers \
//   TOVRA_PEERS_DIR=$PWD/tests/peers node bench/long_word_browser.mjs [rounds]

import { startPeers } from '../desktop/tests/browser/peers.mjs';
import { MARCH_10, waitForRows, withRig } from '../desktop/tests/browser/rig.mjs';

const ROUNDS = Number(process.argv[2]) || 3;
const MiB = 1024 * 1024;
// One open may take this long before the page counts as frozen.
const GIVE_UP_MS = 180000;

// Letters of a word, repeated; `spaced` puts a blank in every eighth place.
function text(bytes, spaced) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  let out = '';
  for (let i = 0; out.length < bytes; i++) out += letters;
  out = out.slice(0, bytes);
  if (!spaced) return out;
  return out.replace(/(.{7})./g, '$1 ');
}

// The letters of one word with `element` after every 50 of them.
const split = (bytes, element) => text(bytes, false).replace(/(.{50})/g, `$1${element}`);
const SPLITS = [
  ['split by area', (bytes) => `<map>${split(bytes, '<area>')}</map>`],
  ['split by a hidden br', (bytes) => split(bytes, '<br style="display:none">')],
  ['split by a div shown inline', (bytes) => split(bytes, '<div style="display:inline">x</div>')],
];

// An HTML message sent quoted-printable, so that no line of it is long.
function rawHtmlMessage(user, subject, at, html) {
  const lines = [];
  for (let i = 0; i < html.length; i += 75) lines.push(html.slice(i, i + 75));
  return [
    'From: Bob <bob@example.test>', `To: ${user}`, `Subject: ${subject}`, `Date: ${new Date(at * 1000).toUTCString()}`,
    'MIME-Version: 1.0', 'Content-Type: text/html; charset=utf-8', 'Content-Transfer-Encoding: quoted-printable', '',
    lines.join('=\r\n'), '',
  ].join('\r\n');
}

// In the page: click the row of `subject` and wait until its body, ended by
// the paragraph `end`, is laid out and a frame painted.
async function openAndShow({ subject, end, giveUp }) {
  const row = [...document.querySelectorAll('#msg-list .msg')].find(
    (item) => item.querySelector('.msg-subject').textContent === subject);
  const start = performance.now();
  row.click();
  for (;;) {
    const body = document.querySelector('#reader-content .paper')?.shadowRoot;
    const last = body?.lastElementChild;
    if (last && last.textContent === end) {
      last.getBoundingClientRect();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - start;
    }
    if (performance.now() - start > giveUp) return null;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shown = (ms) => (ms === null ? `over ${GIVE_UP_MS / 1000} s` : `${(ms / 1000).toFixed(2)} s`);

const peers = await startPeers({ users: 2 });
try {
  const sizes = [1 * MiB, 20 * MiB];
  const bodies = [];
  for (const bytes of sizes) {
    bodies.push([`${bytes / MiB} MiB in words`, text(bytes, true)], [`${bytes / MiB} MiB one word`, text(bytes, false)]);
  }
  for (const [name, body] of SPLITS) bodies.push([`1 MiB ${name}`, body(MiB)]);
  const messages = [];
  for (const [subject, body] of bodies) {
    const end = `end of ${subject}`;
    const html = `<p>${body}</p><p>${end}</p>`;
    const user = peers.user(1).name;
    await peers.deliver(user, { raw: rawHtmlMessage(user, subject, MARCH_10 + messages.length, html) });
    messages.push({ subject, end });
  }
  await withRig({ peers, mailAccounts: [[1, 'Bench']] }, async (rig) => {
    const main = await rig.open({ clock: 'real' });
    await waitForRows(main.page, messages.length);
    const times = new Map(messages.map((message) => [message.subject, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const message of messages) {
        const ms = await main.page.evaluate(openAndShow, { subject: message.subject, end: message.end, giveUp: GIVE_UP_MS });
        times.get(message.subject).push(ms === null ? Infinity : ms);
      }
    }
    console.log(`median of ${ROUNDS} opens each, from the click until the body is laid out and painted`);
    for (const bytes of sizes) {
      const words = median(times.get(`${bytes / MiB} MiB in words`));
      const word = median(times.get(`${bytes / MiB} MiB one word`));
      const asShown = (ms) => shown(Number.isFinite(ms) ? ms : null);
      console.log(`${bytes / MiB} MiB: one word ${asShown(word)}, the same letters in words ${asShown(words)}, ` +
        `ratio ${Number.isFinite(word) ? (word / words).toFixed(2) : '∞'}`);
    }
    const words = median(times.get('1 MiB in words'));
    for (const [name] of SPLITS) {
      const ms = median(times.get(`1 MiB ${name}`));
      console.log(`1 MiB ${name}: ${shown(Number.isFinite(ms) ? ms : null)} against the same letters in words ` +
        `${shown(words)}, ratio ${Number.isFinite(ms) ? (ms / words).toFixed(2) : '∞'}`);
    }
    const errors = [...main.errors, ...main.consoleErrors];
    if (errors.length) throw new Error(errors.join('\n'));
  });
} finally {
  await peers.stop();
}
