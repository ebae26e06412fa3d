// Shared by the mail view's browser tests: Dovecot for a file's tests, mail
// delivered into it, accounts saved on it, and small readers of the page.

import assert from 'node:assert/strict';

import { rawMessage, startPeers } from './peers.mjs';
import { mailAccount, withRig } from './rig.mjs';

let peers;

// Starts the servers for a file's tests; the file stops them with the result.
export async function startMailPeers() {
  peers = await startPeers({ users: 10 });
  return peers;
}

export const DAY = 86400;
export const MARCH_10 = 1773144000; // 2026-03-10 12:00 UTC

// One message into a user's folder: {from, subject, at (seconds), seen,
// flagged, folder, html}.
export function deliver(n, { from = 'Bob <bob@example.test>', subject, at = MARCH_10, seen = false, flagged = false,
                      folder = '', html, body = 'Hello.' }) {
  const headers = { From: from, To: peers.user(n).name, Subject: subject, Date: new Date(at * 1000).toUTCString() };
  let raw = rawMessage(headers, body);
  if (html !== undefined) raw = raw.replace('Content-Type: text/plain', 'Content-Type: text/html');
  return peers.deliver(peers.user(n).name, {
    raw: html === undefined ? raw : raw.replace(`\r\n\r\n${body}\r\n`, `\r\n\r\n${html}\r\n`),
    folder,
    flags: (seen ? 'S' : '') + (flagged ? 'F' : ''),
    arrived: at,
  });
}

// Saves accounts on users `users` (named by `names`) and hands the rig over.
export async function withMail(users, names, body, rigOptions = {}) {
  await withRig({ peers, ...rigOptions }, async (rig) => {
    const ids = [];
    for (let i = 0; i < users.length; i++) {
      const saved = await rig.invoke('save_account', mailAccount(peers, users[i], names[i]));
      assert.equal(saved.ok, true, JSON.stringify(saved.value));
      ids.push(saved.value.id);
    }
    await body(rig, ids);
  });
}

export const folderEntries = (page) => page.locator('#folder-list .folder').evaluateAll((items) => items.map((item) => [
  item.querySelector('.ic').textContent, item.querySelector('.fname').textContent,
  item.querySelector('.fcount')?.textContent ?? '', item.style.paddingLeft, item.classList.contains('active')]));
export const texts = (page, selector) => page.locator(selector).allTextContents();
export const rowSubjects = (page) => texts(page, '#msg-list .msg .msg-subject');
export const callsOf = async (win, cmd) => (await win.calls()).filter((entry) => entry.cmd === cmd).map((entry) => entry.args);
export const menu = (page, id) => page.evaluate((item) => window.__rigDeliver('menu', item), id);
export const event = (page, name) => page.evaluate((item) => window.__rigDeliver(item, null), name);
// Toasts go after a few seconds: each is checked as it comes.
export const toastShown = (page, text) => page.waitForFunction((t) =>
  [...document.querySelectorAll('#toasts .toast')].some((item) => item.firstChild?.textContent === t), text);
export const waitForRows = (page, count) =>
  page.waitForFunction((n) => document.querySelectorAll('#msg-list .msg').length === n, count);
export const serverSubjects = async (rig, id, folder) => {
  const listed = await rig.invoke('list_messages', { accountId: id, folder, refresh: true });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  return listed.value.map((row) => `${row.subject}${row.flagged ? ' ★' : ''}${row.seen ? '' : ' •'}`);
};

export function assertClean(win) {
  assert.deepEqual(win.errors, []);
  assert.deepEqual(win.consoleErrors, []);
}
