// The message list in the browser: a folder of 200 rows drawn, and a switch
// between two folders of 200 rows, against the same 200 rows drawn from a
// static page (the floor). Reported as ratios (page time / floor time), each
// the median of many rounds; the back end's answers come from the test
// bridge, so only the page's own work is measured.
//
// Run by hand from a build with the tests (after `npm ci` in tests/peers):
//   TOVRA_TEST_HOST=build/test/desktop/tovra-test-host \
//   TOVRA_ASSETS_EXPORT=build/test/desktop/assets/desktop-assets-export \
//   TOVRA_PEERS_DIR=tests/peers node bench/mail_list_browser.mjs [rounds]

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { accountRecord, startRig } from '../desktop/tests/browser/rig.mjs';

const ROWS = 200;
const ROUNDS = Number(process.argv[2]) || 40;
const here = path.dirname(fileURLToPath(import.meta.url));

function rows(folder) {
  const list = [];
  for (let i = 0; i < ROWS; i++) {
    list.push({
      account_id: 'acct-bench', folder, uid: ROWS - i, message_id: `<${i}@bench>`,
      subject: `${folder} subject line number ${i} about the quarterly plan`,
      from: { name: `Sender ${i % 37}`, address: `sender${i % 37}@example.test` },
      to: [{ name: '', address: 'me@example.test' }],
      date: 1773144000 - i * 3600, size: 4000 + i, seen: i % 3 !== 0, flagged: i % 11 === 0, answered: i % 7 === 0,
      draft: false, deleted: false, has_attachments: i % 5 === 0,
      preview: `A preview of message ${i}: the first words of its body, long enough to be cut at the row's end.`,
      thread_id: `t${i}`, bulk: false,
    });
  }
  return list;
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The floor: the rows' finished markup, drawn by one assignment into a page
// with the same styles, then laid out.
function staticMarkup(list) {
  const escape = (text) => String(text).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  return list.map((row) => `<div class="msg-group"><div class="msg${row.seen ? '' : ' unread'}">` +
    '<span class="msg-stripe" style="background:#0ea5e9"></span><div class="msg-body">' +
    `<div class="msg-top"><span class="msg-from">${escape(row.from.name)}</span><span class="msg-date">Mar 10</span></div>` +
    `<div class="msg-subject">${escape(row.subject)}</div><div class="msg-preview">${escape(row.preview)}</div>` +
    `${row.flagged ? '<div class="msg-marks"><span class="star">★</span></div>' : ''}</div>` +
    '<div class="msg-actions"><button type="button">🗑</button><button type="button">⌫</button></div></div></div>').join('');
}

async function floorTimes(browser, styles) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 820 } });
  const page = await context.newPage();
  await page.setContent(`<!doctype html><html><head><style>${styles}</style></head><body>` +
    '<div id="app" class="layout-right"><section id="list-pane"><div id="msg-list"></div></section></div></body></html>');
  const markup = [staticMarkup(rows('Inbox')), staticMarkup(rows('Archive'))];
  const times = await page.evaluate(({ markup, rounds }) => {
    const list = document.getElementById('msg-list');
    const out = [];
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      list.innerHTML = markup[i % 2];
      list.lastElementChild.getBoundingClientRect();
      out.push(performance.now() - start);
    }
    return out;
  }, { markup, rounds: ROUNDS });
  await context.close();
  return median(times);
}

async function pageTimes(rig) {
  const folders = ['Inbox', 'Archive'].map((name, i) => ({
    path: name === 'Inbox' ? 'INBOX' : name, name, delimiter: '/', role: i === 0 ? 'inbox' : 'archive', depth: 0,
    selectable: true, total: ROWS, unseen: 0,
  }));
  const win = await rig.open({ clock: 'real', answering: { list_folders: folders, list_messages: rows('Inbox') } });
  const result = await win.page.evaluate(async ({ folders, archive, rounds }) => {
    const laidOut = () => document.querySelector('#msg-list').lastElementChild.getBoundingClientRect();
    const draw = [];
    const change = [];
    for (let i = 0; i < rounds; i++) {
      let start = performance.now();
      await loadMessages(false);
      laidOut();
      draw.push(performance.now() - start);

      window.__RIG__.answering.list_messages = i % 2 === 0 ? archive : window.__RIG__.answering.list_messages;
      start = performance.now();
      await selectFolder(folders[(i + 1) % 2]);
      laidOut();
      change.push(performance.now() - start);
    }
    const middle = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return { draw: middle(draw), change: middle(change), shown: document.querySelectorAll('#msg-list .msg').length };
  }, { folders, archive: rows('Archive'), rounds: ROUNDS });
  if (result.shown !== ROWS) throw new Error(`the page drew ${result.shown} rows, not ${ROWS}`);
  if (win.errors.length || win.consoleErrors.length) throw new Error([...win.errors, ...win.consoleErrors].join('\n'));
  return result;
}

const rig = await startRig({ accounts: [accountRecord('acct-bench', 'Bench', 'me@example.test')] });
try {
  const styles = readFileSync(path.join(here, '..', 'dist', 'styles.css'), 'utf8');
  const measured = await pageTimes(rig);
  const floor = await floorTimes(rig.browser, styles);
  const ratio = (value) => (value / floor).toFixed(2);
  console.log(`floor: ${ROWS} static rows drawn in ${floor.toFixed(2)} ms (median of ${ROUNDS})`);
  console.log(`folder of ${ROWS} rows drawn: ${measured.draw.toFixed(2)} ms, ratio ${ratio(measured.draw)}`);
  console.log(`switch between two folders: ${measured.change.toFixed(2)} ms, ratio ${ratio(measured.change)}`);
} finally {
  await rig.stop();
}
