// The one kit of the front end's browser tests: the real back end, the page
// in a real browser, and the mail servers. The embedded pages (as the build
// sealed them, with their content-security policy) are served by the test
// host over its own temporary configuration folder, and Debian's chromium is
// driven by playwright-core; nothing is downloaded. Dovecot (and the SMTP
// capture server) come from peers.mjs.
//
// startRig({accounts, settings, peers, servers, mailAccounts, …}) is the one
// way in: it starts what the test asks for and gives the rig, which carries
// its servers (rig.peers) and the ids of the accounts it saved on them;
// rig.open({label, query, failing, ...}) opens a window's page with the fake
// bridge; rig.restart() starts the program again over the same folders;
// rig.stop() ends everything it started. withRig runs one test's body over a
// rig. The readers below look at the page as the user does.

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

// The programs come from the test command's environment: TOVRA_TEST_HOST,
// TOVRA_ASSETS_EXPORT and TOVRA_PEERS_DIR (where playwright-core is installed).
function fromEnvironment(name) {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
}

// What a test asks for:
//   accounts, settings   the stored file the program starts with;
//   hostArgs             added to the test host's command line (--oauth-origin, --io-timeout-ms);
//   peers                mail servers the caller started (a file's, for all its tests) and stops;
//   servers              {users, smtp}: servers of the rig's own, stopped with it;
//   mailAccounts         [[n, name, changes], …]: accounts saved through the back end on user n
//                        of those servers, their ids in rig.accountIds;
//   folder               true for a folder the test writes files into (rig.dir), removed with it.
// The servers are trusted by the test host.
export async function startRig({ servers, peers, ...options } = {}) {
  const own = servers ? await startPeers({ users: 10, ...servers }) : null;
  try {
    return await startRigOver(own || peers, own, options);
  } catch (failure) {
    await own?.stop();
    throw failure;
  }
}

async function startRigOver(peers, ownPeers, { accounts = [], settings, hostArgs = [], mailAccounts = [], folder = false }) {
  const { chromium } = createRequire(path.join(fromEnvironment('TOVRA_PEERS_DIR'), 'package.json'))('playwright-core');
  const root = mkdtempSync(path.join(tmpdir(), 'tovra-frontend-'));
  const assets = path.join(root, 'assets');
  const configDir = path.join(root, 'config');
  mkdirSync(configDir);
  execFileSync(fromEnvironment('TOVRA_ASSETS_EXPORT'), [assets]);
  const served = JSON.parse(readFileSync(path.join(assets, 'serve.json'), 'utf8'));
  const accountsFile = path.join(configDir, 'accounts.json');
  if (accounts.length || settings) {
    writeFileSync(accountsFile, JSON.stringify({ version: 1, settings: settings || {}, accounts }));
  }
  const hostPath = fromEnvironment('TOVRA_TEST_HOST');
  const hostLine = ['--config-dir', configDir, '--dist', assets, '--content-policy', served.policy, ...hostArgs];
  const hostEnv = peers ? { SSL_CERT_FILE: peers.trust_file } : {};
  let host = await startHost(hostPath, hostLine, hostEnv);
  // A test run that ends early leaves no host behind.
  const stopHost = () => host.child.kill('SIGTERM');
  process.once('exit', stopHost);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' }).catch((failure) => {
    stopHost();
    process.removeListener('exit', stopHost);
    rmSync(root, { recursive: true, force: true });
    throw failure;
  });
  const windows = [];

  const rig = {
    address: host.address,
    browser,
    peers: peers || null,
    accountIds: [],
    dir: folder ? path.join(root, 'files') : null,
    user: (n) => peers.user(n).name,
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
      await ownPeers?.stop();
    },
  };
  try {
    if (rig.dir) mkdirSync(rig.dir);
    for (const [n, name, changes] of mailAccounts) {
      const record = mailAccount(peers, n, name);
      Object.assign(record.account, changes);
      rig.accountIds.push(await saveAccount(rig, record));
    }
  } catch (failure) {
    await rig.stop();
    throw failure;
  }
  return rig;
}

// A rig for one test's body, stopped whatever the body does.
export async function withRig(options, body) {
  const rig = await startRig(options);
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

// ---- Mail on the test servers: accounts on their users, mail delivered
// into them.

export const DAY = 86400;
export const MARCH_10 = 1773144000; // 2026-03-10 12:00 UTC
export const utc = (text) => Math.floor(Date.parse(text) / 1000);

// A message whose Date header and server arrival are the same instant.
export function datedMessage(seconds, headers, body) {
  return { raw: rawMessage({ Date: new Date(seconds * 1000).toUTCString(), ...headers }, body), arrived: seconds };
}

// One message into user n's folder of the servers: {from, subject, at
// (seconds), seen, flagged, folder, html, body}.
export function deliver(peers, n, { from = 'Bob <bob@example.test>', subject, at = MARCH_10, seen = false, flagged = false,
                      folder = '', html, body = 'Hello.' }) {
  const user = peers.user(n).name;
  const message = datedMessage(at, { From: from, To: user, Subject: subject }, html === undefined ? body : html);
  if (html !== undefined) message.raw = message.raw.replace('Content-Type: text/plain', 'Content-Type: text/html');
  return peers.deliver(user, { ...message, folder, flags: (seen ? 'S' : '') + (flagged ? 'F' : '') });
}

// Saves an account record ({account, password}) through the back end; its id.
export async function saveAccount(rig, record) {
  const saved = await rig.invoke('save_account', record);
  assert.equal(saved.ok, true, JSON.stringify(saved.value));
  return saved.value.id;
}

// The subjects of a folder as the server lists them now, in byte order,
// each with a star when flagged and a dot when unread.
// A message window's query as the main window makes it from a row of its
// list (the folder's cached listing): with the mailbox the row was listed from.
export async function messageWindowQuery(rig, accountId, folder, uid) {
  const listed = await rig.invoke('cached_messages', { accountId, folder });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  const row = listed.value.find((one) => one.uid === uid);
  assert.ok(row, `no row with UID ${uid} in ${folder}`);
  return `?view=message&account=${accountId}&folder=${encodeURIComponent(folder)}&uid=${uid}` +
    `&validity=${row.uid_validity}&version=${row.account_version}`;
}

export async function serverSubjects(rig, accountId, folder) {
  const listed = await rig.invoke('list_messages', { accountId, folder, refresh: true });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  return listed.value.map((row) => `${row.subject}${row.flagged ? ' ★' : ''}${row.seen ? '' : ' •'}`).sort();
}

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
export function waitToast(page, pattern) {
  const matches = typeof pattern === 'string' ? (text) => text === pattern : (text) => pattern.test(text);
  return until(`a toast ${pattern}`, async () => {
    const found = (await toastTexts(page)).find(matches);
    return found === undefined ? null : { found };
  }).then(({ found }) => found);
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

// Ends a file's rig after its tests, checking that the window they shared
// met no script error or policy refusal on the way.
export async function stopChecked(rig, win) {
  try {
    if (win) assertClean(win);
  } finally {
    await rig?.stop();
  }
}
