// The one kit of the front end's browser tests: the real back end, the page
// in a real browser, and the mail servers. The embedded pages (as the build
// sealed them, with their content-security policy) are served by the test
// host over its own temporary configuration folder, and Debian's chromium is
// driven by playwright-core; nothing is downloaded. Dovecot (and the SMTP
// capture server) come from peers.mjs.
//
// startRig({hostPath, exportPath, peersDir, accounts, settings}) starts it;
// rig.open({label, query, failing, ...}) opens a window's page with the fake
// bridge; rig.restart() starts the program again; rig.stop() ends everything
// it started. withRig, withMail, withMailServers and startMailRig put the
// servers, the host and the page together; the readers below look at the
// page as the user does.

import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { installFakeBridge } from './fake_bridge.mjs';
import { rawMessage, startPeers } from './peers.mjs';

// Dates on screen are checked against this instant and zone.
export const FIXED_NOW = new Date('2026-03-14T15:30:00Z');
export const TIME_ZONE = 'America/New_York';

// Answers for the mail view's lists, for tests of other views whose accounts
// point at no real server: an Inbox with nothing in it.
export const EMPTY_MAILBOX = {
  list_folders: [{ path: 'INBOX', name: 'INBOX', delimiter: '/', role: 'inbox', depth: 0, selectable: true, total: 0, unseen: 0 }],
  list_messages: [],
  unified_inbox: { messages: [], problems: [] },
};

export function accountRecord(id, name, email) {
  return {
    id,
    name,
    email,
    incoming: { host: 'imap.example.test', port: 993 },
    outgoing: { host: 'smtp.example.test', port: 587 },
  };
}

// An account on the test servers of peers.mjs: user n of Dovecot over IMAP
// with STARTTLS, sending through the SMTP capture server when it runs. Saved
// with rig.invoke('save_account', {account, password}) so the password is
// sealed as the program seals it.
export function mailAccount(peers, n, name = `User ${n}`) {
  const user = peers.user(n);
  const account = {
    id: '',
    name,
    email: user.name,
    incoming: { kind: 'imap', host: 'localhost', port: peers.imap_port, security: 'starttls', username: user.name },
  };
  // Without the capture server the outgoing side points at a closed port.
  account.outgoing = { host: 'localhost', port: peers.smtp_port || 9, security: 'starttls', username: user.name };
  return { account, password: user.password };
}

// The account editor's server fields, on its Servers tab, then back to the
// first tab.
export async function fillServers(page, { host, port, security, username, smtpPort }) {
  await page.locator('#acct-advanced').click();
  await page.locator('#acct-imap-host').fill(host);
  await page.locator('#acct-imap-port').fill(String(port));
  await page.locator('#acct-imap-sec').selectOption(security);
  await page.locator('#acct-username').fill(username);
  await page.locator('#acct-smtp-host').fill(host);
  await page.locator('#acct-smtp-port').fill(String(smtpPort));
  await page.locator('#acct-smtp-sec').selectOption('starttls');
  await page.locator('#account-tabs [data-tab="basics"]').click();
}

function startHost(hostPath, args, env) {
  const child = spawn(hostPath, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    let stdout = '';
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const line = stdout.split('\n');
      if (line.length > 1) resolve({ child, address: line[0].replace(/\/$/, '') });
    });
    child.on('exit', (code) => reject(new Error(`the test host ended (${code}): ${stderr}`)));
  });
}

// One event stream per window, each frame handed to the page.
function relayEvents(address, page) {
  const abort = new AbortController();
  const started = fetch(`${address}/events`, { signal: abort.signal }).then(async (response) => {
    const decoder = new TextDecoder();
    let buffer = '';
    for await (const chunk of response.body) {
      buffer += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const frame = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const name = /^event: (.*)$/m.exec(frame);
        const data = /^data: (.*)$/m.exec(frame);
        if (!name || !data) continue;
        await page.evaluate(([n, p]) => window.__rigDeliver(n, p), [name[1], JSON.parse(data[1])]).catch(() => {});
      }
    }
  }).catch(() => {});
  return { started, stop: () => abort.abort() };
}

// peers (from peers.mjs), when given, are trusted by the test host; hostArgs
// are added to its command line (--oauth-origin, --io-timeout-ms).
export async function startRig({ hostPath, exportPath, peersDir, accounts = [], settings, peers, hostArgs = [] }) {
  const { chromium } = createRequire(path.join(peersDir, 'package.json'))('playwright-core');
  const root = mkdtempSync(path.join(tmpdir(), 'tovra-frontend-'));
  const assets = path.join(root, 'assets');
  const configDir = path.join(root, 'config');
  mkdirSync(configDir);
  execFileSync(exportPath, [assets]);
  const served = JSON.parse(readFileSync(path.join(assets, 'serve.json'), 'utf8'));
  const accountsFile = path.join(configDir, 'accounts.json');
  if (accounts.length || settings) {
    writeFileSync(accountsFile, JSON.stringify({ version: 1, settings: settings || {}, accounts }));
  }
  const hostLine = ['--config-dir', configDir, '--dist', assets, '--content-policy', served.policy, ...hostArgs];
  const hostEnv = peers ? { SSL_CERT_FILE: peers.trust_file } : {};
  let host = await startHost(hostPath, hostLine, hostEnv);
  // A test run that ends early leaves no host behind.
  const stopHost = () => host.child.kill('SIGTERM');
  process.once('exit', stopHost);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
  const windows = [];

  const rig = {
    address: host.address,
    browser,
    configDir,
    accountsFile,
    readStored: () => readFileSync(accountsFile, 'utf8'),
    async invoke(cmd, args = {}) {
      const response = await fetch(`${host.address}/invoke`, { method: 'POST', body: JSON.stringify({ cmd, args }) });
      return { ok: response.status === 200, value: await response.json() };
    },
    // Answers of cmd for calls whose arguments hold `when` come ms late
    // (0 drops the command's delays).
    async delay(cmd, ms, when = {}) {
      const response = await fetch(`${host.address}/delay`, { method: 'POST', body: JSON.stringify({ cmd, ms, when }) });
      if (response.status !== 200) throw new Error(`the test host refused the delay: ${await response.text()}`);
    },
    // A click on the application menu's item id, handled by the program as
    // the shell hands it over: the page's items reach every open window.
    async menu(id) {
      const response = await fetch(`${host.address}/menu`, { method: 'POST', body: JSON.stringify({ id }) });
      if (response.status !== 200) throw new Error(`the test host refused the menu click: ${await response.text()}`);
    },
    // The addresses the back end asked the opener to open, oldest first.
    opened: async () => (await fetch(`${host.address}/opened`)).json(),

    // The program quit and started again over the same configuration folder
    // and cache, as a user does; the windows open before are closed.
    async restart() {
      for (const win of windows.splice(0)) await win.close().catch(() => {});
      if (host.child.exitCode === null && host.child.signalCode === null) {
        const ended = new Promise((resolve) => host.child.once('exit', resolve));
        stopHost();
        await ended;
      }
      host = await startHost(hostPath, hostLine, hostEnv);
      rig.address = host.address;
    },

    // A window's page: label (default "main"), query ("?view=message…"),
    // failing ({command: sentence} rejected by the bridge), answering
    // ({command: value} answered by it), delaying ({command: [ms, …]}: the
    // n-th call's reply held back that long), colorScheme, locale, timeZone
    // (default TIME_ZONE), viewport, clock ("fixed": Date at FIXED_NOW; "installed": timers
    // too, moved on by the test; "real": the browser's own, for measuring).
    // Waits until the page has handed over.
    async open({ label = 'main', query = '', failing = {}, answering = {}, delaying = {}, colorScheme = 'light',
                 locale = 'en-US', timeZone = TIME_ZONE, viewport = { width: 1240, height: 820 }, clock = 'fixed',
                 waitForBoot = true } = {}) {
      const context = await browser.newContext({ colorScheme, locale, timezoneId: timeZone, viewport });
      context.setDefaultTimeout(20000);
      if (clock === 'installed') await context.clock.install({ time: FIXED_NOW });
      else if (clock !== 'real') await context.clock.setFixedTime(FIXED_NOW);
      await context.exposeBinding('__rigInvoke', (source, cmd, args) => rig.invoke(cmd, args));
      await context.addInitScript(installFakeBridge, { label, failing, answering, delaying });
      const page = await context.newPage();
      const errors = [];
      const consoleErrors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
      const events = relayEvents(host.address, page);
      const win = {
        page,
        errors,
        consoleErrors,
        calls: () => page.evaluate(() => window.__RIG__.calls),
        commands: async () => (await win.calls()).map((entry) => entry.cmd),
        // Boot ends with frontend_ready, whatever failed before it.
        handedOver: () =>
          page.waitForFunction(() => window.__RIG__.calls.some((entry) => entry.cmd === 'frontend_ready'), null, {
            polling: 50,
          }),
        close: async () => {
          events.stop();
          await context.close();
        },
      };
      windows.push(win);
      await page.goto(`${host.address}/index.html${query}`, { waitUntil: 'load' });
      if (waitForBoot) await win.handedOver();
      return win;
    },

    async stop() {
      for (const win of windows) await win.close().catch(() => {});
      await browser.close().catch(() => {});
      stopHost();
      process.removeListener('exit', stopHost);
      rmSync(root, { recursive: true, force: true });
    },
  };
  return rig;
}

// The programs come from the test command's environment: TOVRA_TEST_HOST,
// TOVRA_ASSETS_EXPORT and TOVRA_PEERS_DIR (where playwright-core is installed).
export function startRigFromEnvironment(options = {}) {
  const need = (name) => {
    if (!process.env[name]) throw new Error(`${name} is not set`);
    return process.env[name];
  };
  return startRig({
    hostPath: need('TOVRA_TEST_HOST'),
    exportPath: need('TOVRA_ASSETS_EXPORT'),
    peersDir: need('TOVRA_PEERS_DIR'),
    ...options,
  });
}

// A rig for one test's body, stopped whatever the body does.
export async function withRig(options, body) {
  const rig = await startRigFromEnvironment(options);
  try {
    await body(rig);
  } finally {
    await rig.stop();
  }
}

// The texts of the toasts on screen, oldest first.
export function toastTexts(page) {
  return page.locator('#toasts .toast').evaluateAll((items) => items.map((item) => item.firstChild?.textContent ?? ''));
}

// ---- The mail servers: Dovecot (and on request the SMTP capture server) for
// a file's tests, accounts saved on its users, mail delivered into it.

let mailPeers = null;

// Starts the servers for a file's tests; the file stops them with the result.
export async function startMailPeers({ users = 10, smtp = false } = {}) {
  mailPeers = await startPeers({ users, smtp });
  return mailPeers;
}

export const DAY = 86400;
export const MARCH_10 = 1773144000; // 2026-03-10 12:00 UTC
export const utc = (text) => Math.floor(Date.parse(text) / 1000);

// A message whose Date header and server arrival are the same instant.
export function datedMessage(seconds, headers, body) {
  return { raw: rawMessage({ Date: new Date(seconds * 1000).toUTCString(), ...headers }, body), arrived: seconds };
}

// One message into user n's folder of the file's servers: {from, subject, at
// (seconds), seen, flagged, folder, html, body}.
export function deliver(n, { from = 'Bob <bob@example.test>', subject, at = MARCH_10, seen = false, flagged = false,
                      folder = '', html, body = 'Hello.' }) {
  const user = mailPeers.user(n).name;
  const message = datedMessage(at, { From: from, To: user, Subject: subject }, html === undefined ? body : html);
  if (html !== undefined) message.raw = message.raw.replace('Content-Type: text/plain', 'Content-Type: text/html');
  return mailPeers.deliver(user, { ...message, folder, flags: (seen ? 'S' : '') + (flagged ? 'F' : '') });
}

// Saves an account record ({account, password}) through the back end; its id.
export async function saveAccount(rig, record) {
  const saved = await rig.invoke('save_account', record);
  assert.equal(saved.ok, true, JSON.stringify(saved.value));
  return saved.value.id;
}

// A rig over the file's servers with accounts on `users` (named by `names`).
export async function withMail(users, names, body, rigOptions = {}) {
  await withRig({ peers: mailPeers, ...rigOptions }, async (rig) => {
    const ids = [];
    for (let i = 0; i < users.length; i++) ids.push(await saveAccount(rig, mailAccount(mailPeers, users[i], names[i])));
    await body(rig, ids);
  });
}

// Servers of their own for one test, a rig over them and a folder for the
// files the test writes; all gone afterwards.
export async function withMailServers(users, body) {
  const peers = await startMailPeers({ users });
  const dir = mkdtempSync(path.join(tmpdir(), 'tovra-tools-'));
  try {
    await withMail([], [], (rig) => body({ rig, peers, dir }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await peers.stop();
  }
}

// A main window kept open over the servers for a file's tests, with user 0's
// account (as `account` may change it) saved as Ann; stop() checks that the
// page met no script error or policy refusal on the way, then ends it all.
export async function startMailRig({ users = 3, settings, account = () => {} } = {}) {
  const peers = await startMailPeers({ users, smtp: true });
  const rig = await startRigFromEnvironment({ peers, settings }).catch(async (failure) => {
    await peers.stop();
    throw failure;
  });
  const ann = mailAccount(peers, 0, 'Ann');
  account(ann.account);
  const accountId = await saveAccount(rig, ann);
  const main = await rig.open();
  return {
    peers,
    rig,
    main,
    accountId,
    user: (n) => peers.user(n).name,
    async stop() {
      try {
        assertClean(main);
      } finally {
        await rig.stop();
        await peers.stop();
      }
    },
  };
}

// The subjects of a folder as the server lists them now.
async function listedOnServer(rig, accountId, folder) {
  const listed = await rig.invoke('list_messages', { accountId, folder, refresh: true });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  return listed.value;
}

export const subjectsIn = async (rig, id, folder) => (await listedOnServer(rig, id, folder)).map((row) => row.subject).sort();
// With a star for flagged and a dot for unread.
export const serverSubjects = async (rig, id, folder) => (await listedOnServer(rig, id, folder))
  .map((row) => `${row.subject}${row.flagged ? ' ★' : ''}${row.seen ? '' : ' •'}`);

// ---- The page as the user sees it, and what it asked of the program.

export const texts = (page, selector) => page.locator(selector).allTextContents();
export const rowSubjects = (page) => texts(page, '#msg-list .msg .msg-subject');
export const folderEntries = (page) => page.locator('#folder-list .folder').evaluateAll((items) => items.map((item) => [
  item.querySelector('.ic').textContent, item.querySelector('.fname').textContent,
  item.querySelector('.fcount')?.textContent ?? '', item.style.paddingLeft, item.classList.contains('active')]));
export const waitForRows = (page, count) =>
  page.waitForFunction((n) => document.querySelectorAll('#msg-list .msg').length === n, count);
// The arguments of every call of cmd the window made, oldest first.
export const callsOf = async (win, cmd) => (await win.calls()).filter((entry) => entry.cmd === cmd).map((entry) => entry.args);
// A click on the application menu's item id, as the shell hands it to this window.
export const menu = (page, id) => page.evaluate((item) => window.__rigDeliver('menu', item), id);
export const event = (page, name) => page.evaluate((item) => window.__rigDeliver(item, null), name);

// Answers for the next file dialogs, in order (a path, or null for Cancel).
export const answerDialogs = (page, ...answers) => page.evaluate((list) => window.__RIG__.answers.push(...list), answers);
export const dialogsShown = (page) => page.evaluate(() => window.__RIG__.dialogs);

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

// Takes the toasts off the screen, so the next ones are read alone.
export const clearToasts = (page) =>
  page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((item) => item.remove()));

// Asks check() every 100 ms until it gives something true, for 30 seconds.
export async function until(what, check) {
  for (let tries = 0; tries < 300; tries++) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`gave up waiting for ${what}`);
}

export function assertClean(win) {
  assert.deepEqual(win.errors, []);
  assert.deepEqual(win.consoleErrors, []);
}
