// The splash and About pages in a real browser, under the content-security
// policy the program serves them with.
//
// Usage: node pages_browser_test.mjs EXPORT_TOOL PEERS_DIR
// EXPORT_TOOL writes the embedded assets out; this script serves them on
// 127.0.0.1 with their content types and the policy, and drives Debian's
// chromium through playwright-core (from PEERS_DIR/node_modules; nothing is
// downloaded). Server and browser are started and stopped here.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [exportTool, peersDir] = process.argv.slice(2);
const { chromium } = createRequire(path.join(peersDir, 'package.json'))('playwright-core');

const root = mkdtempSync(path.join(tmpdir(), 'tovra-pages-'));
execFileSync(exportTool, [root]);
const served = JSON.parse(readFileSync(path.join(root, 'serve.json'), 'utf8'));
const embedded = (file) => readFileSync(path.join(root, file), 'utf8');

// Pages only this test serves, under the same policy: what the policy must
// refuse.
const extraPages = {
  // The About page whose build-info.js is not the one the build digested.
  '/tampered/about.html': embedded('about.html'),
  '/tampered/about.js': embedded('about.js'),
  '/tampered/icon.svg': embedded('icon.svg'),
  '/tampered/build-info.js': embedded('build-info.js').replace(/"date":"[^"]*"/, '"date":"1999-01-01"'),
  // An embedded script, but named without its integrity value.
  '/no-integrity.html': '<!doctype html><title>untouched</title><script src="/build-info.js"></script>',
  // Inline script and inline handler.
  '/inline.html':
    '<!doctype html><title>untouched</title><script>document.title = "ran";</script>' +
    '<img src="data:," onerror="document.title = \'handler ran\'">',
};

let server;
let origin;
let browser;

before(async () => {
  server = createServer((request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    const headers = { 'Content-Security-Policy': served.policy, 'Cache-Control': 'no-store' };
    if (pathname in extraPages) {
      const type = pathname.endsWith('.js') ? 'text/javascript' : pathname.endsWith('.svg') ? 'image/svg+xml' : 'text/html';
      response.writeHead(200, { ...headers, 'Content-Type': type });
      response.end(extraPages[pathname]);
    } else if (pathname in served.types) {
      response.writeHead(200, { ...headers, 'Content-Type': served.types[pathname] });
      response.end(readFileSync(path.join(root, pathname)));
    } else {
      response.writeHead(404, headers);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  rmSync(root, { recursive: true, force: true });
});

// A fresh page that records every console error and uncaught exception.
async function open(pathname, initScript) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(String(error)));
  if (initScript) await page.addInitScript(initScript);
  await page.goto(origin + pathname, { waitUntil: 'load' });
  return { page, errors, close: () => context.close() };
}

test('the splash page draws its mark and texts with no errors', async () => {
  const { page, errors, close } = await open('/splashscreen.html');
  assert.equal(await page.title(), 'Tovra Email');
  assert.equal(await page.locator('.name').textContent(), 'Tovra Email');
  assert.equal(await page.locator('.line').textContent(), 'Getting your mailboxes ready…');
  assert.equal(await page.locator('img.mark').evaluate((img) => img.naturalWidth), 256);
  assert.deepEqual(await page.locator('img.mark').boundingBox().then((box) => [box.width, box.height]), [74, 74]);
  assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /^system-ui/);
  assert.deepEqual(errors, []);
  await close();
});

test('the About page shows the version and build date with no errors', async () => {
  const { page, errors, close } = await open('/about.html');
  assert.equal(await page.title(), 'About Tovra Email');
  assert.match(served.date, /^\d{4}-\d{2}-\d{2}$/);
  assert.equal(await page.locator('#ver').textContent(), `version 0.1.0 · ${served.date}`);
  assert.equal(await page.locator('#site').textContent(), 'tovra.email');
  assert.equal(await page.locator('img.mark').evaluate((img) => img.naturalWidth), 256);
  // Without the bridge the link does nothing: the window stays on its page.
  await page.locator('#site').click();
  await page.waitForTimeout(200);
  assert.equal(page.url(), `${origin}/about.html`);
  assert.deepEqual(errors, []);
  await close();
});

test('the About link opens the site through the bridge, and a failure shows nothing', async () => {
  const bridge = () => {
    window.__calls = [];
    window.__TOVRA__ = {
      core: {
        invoke(command, args) {
          window.__calls.push([command, args]);
          return Promise.reject('could not open');
        },
      },
    };
  };
  const { page, errors, close } = await open('/about.html', bridge);
  await page.locator('#site').click();
  await page.waitForTimeout(200);
  assert.deepEqual(await page.evaluate(() => window.__calls), [['open_external', { url: 'https://tovra.email' }]]);
  assert.equal(page.url(), `${origin}/about.html`);
  assert.deepEqual(errors, []);
  await close();
});

test('a script whose digest does not match is refused', async () => {
  const { page, errors, close } = await open('/tampered/about.html');
  // about.js still runs; the altered build-info.js never does.
  assert.equal(await page.locator('#ver').textContent(), 'version 0.1.0 · ');
  assert.equal(await page.evaluate(() => typeof window.__BUILD__), 'undefined');
  assert.ok(errors.some((text) => /build-info\.js/.test(text)), errors.join('\n'));
  await close();
});

test('scripts without the build digest, inline scripts and inline handlers are refused', async () => {
  for (const pathname of ['/no-integrity.html', '/inline.html']) {
    const { page, errors, close } = await open(pathname);
    await page.waitForTimeout(100);
    assert.equal(await page.title(), 'untouched', pathname);
    assert.equal(await page.evaluate(() => typeof window.__BUILD__), 'undefined', pathname);
    assert.ok(errors.some((text) => /Content Security Policy/.test(text)), `${pathname}: ${errors.join('\n')}`);
    await close();
  }
});

test('an unknown asset is not found', async () => {
  const response = await fetch(`${origin}/missing.html`);
  assert.equal(response.status, 404);
});

// The stylesheet against a skeleton of the main window (the page itself comes
// with the main window's script); classes and variables are set the way the
// script sets them.
extraPages['/skeleton.html'] = `<!doctype html><html><head><link rel="stylesheet" href="/styles.css"></head><body>
<div id="app" class="layout-right" style="--sidebar-w: 400px">
  <aside id="sidebar"><div class="brand"><img src="/icon.svg" alt=""><span class="brand-name">Tovra Email</span></div></aside>
  <div id="split-sidebar" tabindex="0"></div>
  <section id="list-pane"><div id="msg-list"></div></section>
  <div id="split-list" tabindex="0"></div>
  <main id="reader"><div id="reader-bar" class="reader-bar" hidden></div><div id="reader-scroll">
    <div id="paper" class="paper"><p>Hello</p></div>
  </div></main>
  <footer id="status-bar">ready</footer>
</div></body></html>`;

test('the stylesheet: themes, paper, layouts, collapsed sidebar and narrow windows', async () => {
  const { page, errors, close } = await open('/skeleton.html');
  const style = (selector, property) =>
    page.locator(selector).evaluate((element, name) => getComputedStyle(element)[name], property);
  const width = async (selector) => (await page.locator(selector).boundingBox())?.width ?? 0;
  await page.setViewportSize({ width: 1240, height: 820 });

  // The dark theme turns the chrome dark; the paper stays black on white.
  assert.equal(await style('body', 'backgroundColor'), 'rgb(247, 251, 255)');
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  assert.equal(await style('body', 'backgroundColor'), 'rgb(11, 18, 32)');
  assert.equal(await style('#paper', 'backgroundColor'), 'rgb(255, 255, 255)');
  assert.equal(await style('#paper', 'color'), 'rgb(31, 41, 55)');
  // The body's own rules (quotes, signature, images) live in its own tree and
  // are checked on real bodies in the front end's mail-body test.
  assert.ok((await width('#paper')) <= 860);

  // hidden always wins.
  assert.equal(await style('#reader-bar', 'display'), 'none');

  // Collapsed, the sidebar is 58 px whatever width is saved; expanded, the saved width is back.
  assert.equal(await width('#sidebar'), 400);
  await page.evaluate(() => document.getElementById('app').classList.add('sidebar-collapsed'));
  assert.equal(await width('#sidebar'), 58);
  await page.evaluate(() => document.getElementById('app').classList.remove('sidebar-collapsed'));
  assert.equal(await width('#sidebar'), 400);

  // Beside, the list handle is vertical; below, horizontal; the calendar takes the list away in both.
  assert.equal(await style('#split-list', 'cursor'), 'col-resize');
  await page.evaluate(() => document.getElementById('app').className = 'layout-below');
  assert.equal(await style('#split-list', 'cursor'), 'row-resize');
  assert.equal(await page.locator('#split-list').evaluate((element) => element.getBoundingClientRect().height), 7);
  for (const layout of ['layout-right', 'layout-below']) {
    await page.evaluate((name) => document.getElementById('app').className = `${name} calendar-open`, layout);
    assert.equal(await style('#list-pane', 'display'), 'none', layout);
    assert.equal(await style('#split-list', 'display'), 'none', layout);
    assert.ok((await width('#reader')) > 700, layout);
  }

  // At 1120 px or less the reader pads less.
  assert.equal(await style('#reader-scroll', 'paddingLeft'), '18px');
  await page.setViewportSize({ width: 1100, height: 820 });
  assert.equal(await style('#reader-scroll', 'paddingLeft'), '14px');
  assert.equal(await style('#reader-scroll', 'paddingBottom'), '32px');

  assert.deepEqual(errors, []);
  await close();
});
