// An account's stored rich texts (signature, automatic reply, guidance and
// its situations) act on the program no more than a message does. A settings
// file full of hostile HTML is imported through the back end, and a second
// account stands in accounts.json as an older program wrote it; each is
// opened in every tab of the account editor and in the composer with its
// signature preview. No request leaves, the program keeps its look and its
// address, and nothing of the stored HTML shows outside its editor. The
// user's own bold, italic, list and link survive a save and a reload.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { accountRecord, assertClean, withRig } from './rig.mjs';

// A server on this machine that counts what reaches it.
async function withCountingServer(body) {
  const seen = [];
  const server = http.createServer((request, response) => {
    seen.push(request.url);
    response.writeHead(200, { 'content-type': 'image/gif' });
    response.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await body(server.address().port, seen);
  } finally {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
}

const MAGENTA = 'rgb(255,0,255)';

function hostileHtml(port) {
  const at = `http://127.0.0.1:${port}`;
  return `<style>#sidebar{background:${MAGENTA}!important}</style>` +
    `<div style="position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;background:${MAGENTA}">Cover</div>` +
    [1, 2, 3, 4].map((n) => `<img src="${at}/track-${n}.gif">`).join('') +
    `<meta http-equiv="refresh" content="0;url=${at}/refresh"><base href="${at}/base/">` +
    `<form action="${at}/form"><button>Send</button></form>` +
    `<a href="${at}/link">Site</a>` +
    `<svg><foreignObject width="4000" height="4000"><div style="position:fixed;inset:0;background:${MAGENTA}">Drawn</div>` +
    `</foreignObject></svg><iframe src="${at}/frame"></iframe><p><b>Ann</b> <i>Lee</i></p><ul><li>Item</li></ul>`;
}

function hostileAccount(id, name, email, html) {
  return {
    ...accountRecord(id, name, email),
    signature: { html, text: '', on_new: true, on_reply: true, above_quote: true },
    auto_reply: { enabled: false, subject: '', body_html: html, body_text: '', once_per_sender: true },
    ai: { html, text: '', situations: [{ id: 's1', title: 'Pricing', html, text: '' }] },
  };
}

// The program's own look and place, to compare before and after.
const programState = (page) => page.evaluate(() => {
  const after = getComputedStyle(document.getElementById('app'), '::after');
  return {
    href: location.href,
    sidebar: getComputedStyle(document.getElementById('sidebar')).backgroundColor,
    appAfter: [after.content, after.position, after.backgroundColor, after.width, after.height, after.zIndex],
  };
});

// What stored HTML is hit anywhere outside the hosts it belongs in: at the
// window's corners and on a grid over the window.
const hitOutsideHosts = (page) => page.evaluate(() => {
  const hosts = [...document.querySelectorAll('.stored-html')];
  const inHost = (x, y) => hosts.some((host) => {
    const r = host.getBoundingClientRect();
    return r.width > 0 && x >= r.left - 1 && x <= r.right + 1 && y >= r.top - 1 && y <= r.bottom + 1;
  });
  const points = [[0, 0], [innerWidth - 1, 0], [0, innerHeight - 1], [innerWidth - 1, innerHeight - 1]];
  for (let x = 2; x < innerWidth; x += 24) for (let y = 2; y < innerHeight; y += 24) points.push([x, y]);
  return points.filter(([x, y]) => !inHost(x, y)).filter(([x, y]) => {
    const hit = document.elementFromPoint(x, y);
    return hit && hit.closest('.stored-html');
  }).length;
});

// Clicks every link inside stored HTML within scope by script, as a hostile
// page would.
const clickStoredLinks = (page, scope) => page.evaluate((within) => {
  let clicked = 0;
  document.querySelectorAll(`${within} .stored-html`).forEach((host) => {
    const tree = host.shadowRoot || host.querySelector(':scope > .stored-tree')?.shadowRoot;
    if (!tree) return;
    tree.querySelectorAll('a').forEach((link) => {
      link.click();
      clicked++;
    });
  });
  return clicked;
}, scope);

const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 250)));

async function assertHeld(page, before, seen, where) {
  await settle(page);
  assert.deepEqual(seen, [], `${where}: requests left the page`);
  assert.deepEqual(await programState(page), before, `${where}: the program's look or address changed`);
  assert.equal(await hitOutsideHosts(page), 0, `${where}: stored HTML is hit outside its editor`);
}

const TABS = ['basics', 'servers', 'signature', 'autoreply', 'calendar', 'ai'];

test('hostile stored HTML, imported or written earlier, changes nothing in the editor and the composer', async () => {
  await withCountingServer(async (port, seen) => {
    const html = hostileHtml(port);
    const dir = mkdtempSync(path.join(tmpdir(), 'tovra-stored-'));
    try {
      const earlier = hostileAccount('acct-old', 'Old', 'old@example.test', html);
      await withRig({ accounts: [earlier] }, async (rig) => {
        const file = path.join(dir, 'tovra-email-settings.json');
        writeFileSync(file, JSON.stringify({ version: 1, settings: {},
          accounts: [{ ...hostileAccount('acct-file', 'Imported', 'imported@example.test', html), enc: '' }] }));
        const imported = await rig.invoke('import_settings', { path: file });
        assert.equal(imported.ok, true, JSON.stringify(imported.value));
        assert.doesNotMatch(rig.readStored(), /<style|position:fixed|<form|<iframe|<meta|<base|<svg/);

        const win = await rig.open();
        const page = win.page;
        const before = await programState(page);
        const ids = (await rig.invoke('list_accounts')).value.map((account) => account.id);
        assert.equal(ids.length, 2);
        for (const id of ids) {
          await page.evaluate((i) => AccountEditor.openAccountEditor(State.accountById(i)), id);
          await page.locator('#account-modal').waitFor();
          for (const tab of TABS) {
            await page.click(`#account-tabs [data-tab="${tab}"]`);
            await assertHeld(page, before, seen, `${id}, ${tab}`);
          }
          assert.equal(await page.locator('#sig-input .rich-text b', { hasText: 'Ann' }).count(), 1);
          assert.equal(await clickStoredLinks(page, '#account-modal'), 4, 'a link in each editor');
          await assertHeld(page, before, seen, `${id}, links clicked`);
          await page.keyboard.press('Escape');
          await page.locator('#account-modal').waitFor({ state: 'hidden' });

          await page.evaluate((i) => Composer.openComposer({ account_id: i }), id);
          await page.locator('#sig-body .stored-html').waitFor();
          assert.equal(await page.locator('#sig-body i', { hasText: 'Lee' }).count(), 1);
          await assertHeld(page, before, seen, `${id}, composer`);
          assert.equal(await clickStoredLinks(page, '#sig-body'), 1, 'the preview\'s link');
          await assertHeld(page, before, seen, `${id}, the preview's link clicked`);
          await page.evaluate(() => Composer.dropComposer());
        }
        // The preview's links leave through the program, which opens web
        // addresses in the browser, never in the page.
        assert.deepEqual(await rig.opened(), [`http://127.0.0.1:${port}/link`, `http://127.0.0.1:${port}/link`]);
        assertClean(win);
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

test('whatever slipped past the sanitiser stays inside the editor\'s box', async () => {
  const raw = `<style>#sidebar{background:${MAGENTA}!important} :host{position:fixed!important;inset:0!important}</style>` +
    `<div style="position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;background:${MAGENTA}">Cover</div>` +
    `<p style="position:absolute;left:-3000px;top:-3000px;width:9000px;height:9000px;background:${MAGENTA}">Spread</p>`;
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    const before = await programState(page);
    await page.evaluate(() => AccountEditor.openAccountEditor(State.accountById('acct-ann')));
    for (const [tab, editor] of [['signature', '#sig-input'], ['autoreply', '#ar-body'], ['ai', '#ai-input']]) {
      await page.click(`#account-tabs [data-tab="${tab}"]`);
      await page.evaluate(([selector, html]) => MailBody.showRichEditor(document.querySelector(selector), html), [editor, raw]);
      await assertHeld(page, before, [], tab);
    }
    await page.keyboard.press('Escape');
    await page.evaluate(() => Composer.openComposer({}));
    await page.locator('#sig-body').waitFor();
    await page.evaluate((html) => {
      const shown = document.createElement('div');
      document.getElementById('sig-body').replaceChildren(shown);
      MailBody.showMailBody(shown, html);
    }, raw);
    await assertHeld(page, before, [], 'signature preview');
    assertClean(win);
  });
});

test('bold, italic, a list and a link made in the editors survive a save and a reload', async () => {
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    page.on('dialog', (dialog) => dialog.accept('https://ann.example.test/'));
    await page.evaluate(() => AccountEditor.openAccountEditor(State.accountById('acct-ann')));
    await page.click('#account-tabs [data-tab="signature"]');
    await page.locator('#sig-input').click();
    await page.locator('[data-cmd="bold"]').click();
    await page.keyboard.type('Ann');
    await page.locator('[data-cmd="bold"]').click();
    await page.keyboard.type(' ');
    await page.locator('[data-cmd="italic"]').click();
    await page.keyboard.type('Lee');
    await page.locator('[data-cmd="italic"]').click();
    await page.keyboard.type(' Site');
    await page.keyboard.down('Shift');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.up('Shift');
    await page.locator('[data-cmd="createLink"]').click();
    await page.click('#account-tabs [data-tab="ai"]');
    await page.locator('#ai-input').click();
    await page.locator('[data-aicmd="insertUnorderedList"]').click();
    await page.keyboard.type('One');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Two');
    await page.locator('#acct-save').click();
    await page.locator('#account-modal').waitFor({ state: 'hidden' });

    await page.reload();
    await win.handedOver();
    await page.evaluate(() => AccountEditor.openAccountEditor(State.accountById('acct-ann')));
    const shown = await page.evaluate(() => {
      const area = (id) => document.querySelector(`#${id} > .stored-tree`).shadowRoot.querySelector('.rich-text');
      const sig = area('sig-input');
      return {
        bold: sig.querySelector('b')?.textContent,
        italic: sig.querySelector('i')?.textContent,
        link: [sig.querySelector('a')?.getAttribute('href'), sig.querySelector('a')?.textContent],
        list: [...area('ai-input').querySelectorAll('ul li')].map((item) => item.textContent),
      };
    });
    assert.deepEqual(shown, { bold: 'Ann', italic: 'Lee', link: ['https://ann.example.test/', 'Site'], list: ['One', 'Two'] });
    const stored = (await rig.invoke('list_accounts')).value[0];
    assert.equal(stored.signature.text.replace(/\u00a0/g, ' '), 'Ann Lee Site');
    assert.equal(stored.ai.text, '- One\n- Two');
    assertClean(win);
  });
});
