// The front end in a real browser against the real back end: the embedded
// pages (as the build sealed them, with their content-security policy) served
// by the test host over its own temporary configuration folder, and Debian's
// chromium driven by playwright-core. Nothing is downloaded.
//
// startRig({hostPath, exportPath, peersDir, accounts, settings}) starts it;
// rig.open({label, query, failing, ...}) opens a window's page with the fake
// bridge; rig.stop() ends everything it started.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { installFakeBridge } from './fake_bridge.mjs';

// Dates on screen are checked against this instant and zone.
export const FIXED_NOW = new Date('2026-03-14T15:30:00Z');
export const TIME_ZONE = 'America/New_York';

// Answers for the mail view's lists, for tests of other views whose accounts
// point at no real server: an Inbox with nothing in it.
export const EMPTY_MAILBOX = {
  list_folders: [{ path: 'INBOX', name: 'INBOX', delimiter: '/', role: 'inbox', depth: 0, selectable: true, total: 0, unseen: 0 }],
  list_messages: [],
  unified_inbox: [],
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
  const host = await startHost(hostPath, ['--config-dir', configDir, '--dist', assets, '--content-policy', served.policy, ...hostArgs],
    peers ? { SSL_CERT_FILE: peers.trust_file } : {});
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
