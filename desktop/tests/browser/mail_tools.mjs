// What the PDF, clean-up and archive tests share: dated mail on Dovecot, the
// menu, the answers the fake bridge gives to dialogs, and the calls made.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { rawMessage, startPeers } from './peers.mjs';
import { withRig } from './rig.mjs';

// A message whose Date header and server arrival are the same instant.
export function datedMessage(seconds, headers, body) {
  return { raw: rawMessage({ Date: new Date(seconds * 1000).toUTCString(), ...headers }, body), arrived: seconds };
}

export const utc = (text) => Math.floor(Date.parse(text) / 1000);

export function menu(page, id) {
  return page.evaluate((item) => window.__rigDeliver('menu', item), id);
}

// Answers for the next dialogs, in order (a path, or null for Cancel).
export function answerDialogs(page, ...answers) {
  return page.evaluate((list) => window.__RIG__.answers.push(...list), answers);
}

export const dialogsShown = (page) => page.evaluate(() => window.__RIG__.dialogs);

export async function argsOf(win, cmd) {
  return (await win.calls()).filter((entry) => entry.cmd === cmd).map((entry) => entry.args);
}

// The confirmation on screen, then its answer.
export async function answerConfirm(page, yes) {
  await page.locator('#confirm-modal').waitFor({ state: 'visible' });
  const asked = await page.evaluate(() => ({
    title: document.getElementById('confirm-title').textContent,
    text: document.getElementById('confirm-text').textContent,
    ok: document.getElementById('confirm-ok').textContent,
  }));
  await page.click(yes ? '#confirm-ok' : '#confirm-cancel');
  return asked;
}

export async function subjectsIn(rig, accountId, folder) {
  const listed = await rig.invoke('list_messages', { accountId, folder, refresh: true });
  if (!listed.ok) throw new Error(JSON.stringify(listed.value));
  const rows = Array.isArray(listed.value) ? listed.value : listed.value.messages;
  return rows.map((row) => row.subject).sort();
}

export async function saveAccount(rig, record) {
  const saved = await rig.invoke('save_account', record);
  if (!saved.ok) throw new Error(JSON.stringify(saved.value));
  return saved.value.id;
}

// Waits for a toast whose text matches (a string matches exactly) and
// returns its text; toasts leave on their own, so tests never count them.
export async function waitToast(page, pattern) {
  const source = typeof pattern === 'string' ? `^${pattern.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$` : pattern.source;
  const handle = await page.waitForFunction((re) => {
    const found = [...document.querySelectorAll('#toasts .toast')].map((t) => t.firstChild?.textContent ?? '')
      .find((text) => new RegExp(re).test(text));
    return found === undefined ? null : found;
  }, source, { polling: 50 });
  return handle.jsonValue();
}

// Dovecot with that many users, a rig that trusts it, and a temporary folder
// for the files a test writes; all of them gone afterwards.
export async function withMailServers(users, body) {
  const peers = await startPeers({ users });
  const dir = mkdtempSync(path.join(tmpdir(), 'tovra-tools-'));
  try {
    await withRig({ peers }, (rig) => body({ rig, peers, dir }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await peers.stop();
  }
}
