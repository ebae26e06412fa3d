// Layout and appearance against the real back end: the panes from the
// settings, the drag handles and their limits, the theme, and how saves land
// in what is stored (one per drag, merged, never from a window whose
// settings could not be read).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMPTY_MAILBOX, accountRecord, withRig } from './rig.mjs';


const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');

const width = async (page, selector) => Math.round((await page.locator(selector).boundingBox()).width);
const variable = (page, name, id = 'app') =>
  page.evaluate(([n, i]) => getComputedStyle(document.getElementById(i)).getPropertyValue(n), [name, id]);
const saved = (page) => page.evaluate(() => Settings.savesSettled());
const setSettingsCalls = async (win) => (await win.calls()).filter((entry) => entry.cmd === 'set_settings');
const stored = async (rig) => (await rig.invoke('get_settings')).value;
const tip = (page, id) => page.locator(`#${id}`).getAttribute('data-tip');

async function drag(page, selector, dx, dy = 0) {
  const box = await page.locator(selector).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 5; step++) await page.mouse.move(x + (dx * step) / 5, y + (dy * step) / 5);
  const during = await page.evaluate(() => [document.body.className, document.querySelector('.dragging')?.id]);
  await page.mouse.up();
  await saved(page);
  return during;
}

test('sizes and classes follow the settings; a stored 0 is the default; collapsing keeps the width', async () => {
  await withRig({ accounts: [ann], settings: { sidebar_width: 0, list_width: 340, list_height: 260, contacts_width: 280 } },
    async (rig) => {
      const main = await rig.open();
      const page = main.page;
      assert.equal(await width(page, '#sidebar'), 232);
      assert.equal(await width(page, '#list-pane'), 340);
      assert.equal(await variable(page, '--list-h'), '260px');
      assert.equal(await variable(page, '--contacts-w', 'contacts-body'), '280px');
      assert.deepEqual(await page.evaluate(() => document.getElementById('app').className), 'layout-right');
      assert.equal(await tip(page, 'collapse-btn'), 'Collapse the sidebar');

      for (const [collapsed, sidebar, symbol, text] of [
        [true, 58, '›', 'Expand the sidebar'], [false, 232, '‹', 'Collapse the sidebar'],
        [true, 58, '›', 'Expand the sidebar'], [false, 232, '‹', 'Collapse the sidebar']]) {
        await page.locator('#collapse-btn').click({ force: true });
        await saved(page);
        assert.equal(await page.locator('#app.sidebar-collapsed').count(), collapsed ? 1 : 0);
        assert.equal(await width(page, '#sidebar'), sidebar);
        assert.equal(await page.locator('#collapse-btn').textContent(), symbol);
        assert.equal(await tip(page, 'collapse-btn'), text);
        assert.equal((await stored(rig)).sidebar_collapsed, collapsed);
      }
      assert.equal((await stored(rig)).sidebar_width, 0);

      // The menu's item; an unknown one does nothing.
      await page.evaluate(() => window.__rigDeliver('menu', 'no-such-item'));
      await page.evaluate(() => window.__rigDeliver('menu', 'preview-below'));
      await saved(page);
      assert.equal(await page.evaluate(() => document.getElementById('app').className), 'layout-below');
      assert.equal(await page.locator('#split-list').getAttribute('aria-orientation'), 'horizontal');
      assert.equal(Math.round((await page.locator('#list-pane').boundingBox()).height), 260);
      assert.equal((await stored(rig)).preview_position, 'below');
      assert.deepEqual(main.errors, []);
    });
});

test('a drag stays within its limits and saves once; arrow keys move 10 px, 40 px with Shift', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;

    // Preview on the right: the sidebar stops at 1240 - 620 and at 170.
    const during = await drag(page, '#split-sidebar', 900);
    assert.deepEqual(during, ['resizing', 'split-sidebar']);
    assert.equal(await page.evaluate(() => document.body.className), '');
    assert.equal(await width(page, '#sidebar'), 620);
    assert.equal((await setSettingsCalls(main)).length, 1);
    assert.equal((await stored(rig)).sidebar_width, 620);
    await drag(page, '#split-sidebar', -900);
    assert.equal(await width(page, '#sidebar'), 170);
    assert.equal((await setSettingsCalls(main)).length, 2);
    assert.equal((await stored(rig)).sidebar_width, 170);

    // The list beside the reader: at most 1240 - 170 - 360.
    await drag(page, '#split-list', 2000);
    assert.equal(await width(page, '#list-pane'), 1240 - 170 - 360);
    assert.equal((await stored(rig)).list_width, 710);

    // Preview below: the sidebar may grow to 1240 - 380, the list to 820 - 240.
    await page.evaluate(() => Layout.setPreviewPosition('below'));
    await drag(page, '#split-sidebar', 2000);
    assert.equal(await width(page, '#sidebar'), 860);
    const row = await drag(page, '#split-list', 0, 2000);
    assert.deepEqual(row, ['resizing row', 'split-list']);
    assert.equal(await variable(page, '--list-h'), '580px');
    assert.equal((await stored(rig)).list_height, 580);
    assert.equal((await stored(rig)).list_width, 710);

    // Keys along the handle's axis only, within the same limits; each press
    // is saved. Back on the right, 860 px is beyond the sidebar's limit.
    await page.evaluate(() => Layout.setPreviewPosition('right'));
    await page.locator('#split-sidebar').focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await width(page, '#sidebar'), 620);
    await page.keyboard.press('ArrowLeft');
    await saved(page);
    assert.equal(await width(page, '#sidebar'), 610);
    assert.equal((await stored(rig)).sidebar_width, 610);
    // The list may now be at most 1240 - 610 - 360 = 270 px.
    const before = (await setSettingsCalls(main)).length;
    await page.locator('#split-list').focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await variable(page, '--list-w'), '270px');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('ArrowDown');
    await saved(page);
    assert.equal(await variable(page, '--list-w'), '230px');
    assert.equal(await variable(page, '--list-h'), '580px');
    assert.equal((await stored(rig)).list_width, 230);
    assert.equal((await setSettingsCalls(main)).length, before + 2);

    // Below and back: the list handle drives --list-w again, 10 px a key.
    await page.evaluate(() => Layout.setPreviewPosition('below'));
    await page.locator('#split-list').focus();
    await page.keyboard.press('ArrowUp');
    await saved(page);
    assert.equal(await variable(page, '--list-h'), '570px');
    await page.evaluate(() => Layout.setPreviewPosition('right'));
    await page.locator('#split-list').focus();
    await page.keyboard.press('ArrowRight');
    await saved(page);
    assert.deepEqual([await variable(page, '--list-w'), await variable(page, '--list-h')], ['240px', '570px']);
    assert.deepEqual(main.errors, []);
  });
});

test('the theme follows the system until the button pins one; other windows follow at once', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const main = await rig.open();
    const other = await rig.open();
    const page = main.page;
    const theme = (p) => p.evaluate(() => document.documentElement.dataset.theme);
    const button = async (p) => [await tip(p, 'theme-btn'), await p.locator('#theme-btn').getAttribute('aria-label'),
      await p.locator('#theme-btn .ic').textContent(), await p.locator('#theme-btn .label').textContent()];

    assert.equal(await theme(page), 'light');
    const followingLight = 'Switch to the dark theme (now following the system)';
    assert.deepEqual(await button(page), [followingLight, followingLight, '🌙', 'Dark']);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    const followingDark = 'Switch to the light theme (now following the system)';
    assert.deepEqual(await button(page), [followingDark, followingDark, '☀️', 'Light']);

    // The tooltip under the resting pointer is redrawn with the new text.
    await page.locator('#theme-btn').hover();
    assert.equal(await page.locator('#tooltip').textContent(), followingDark);
    await page.locator('#theme-btn').click();
    await saved(page);
    assert.equal(await theme(page), 'light');
    assert.deepEqual(await button(page), ['Switch to the dark theme', 'Switch to the dark theme', '🌙', 'Dark']);
    assert.equal(await page.locator('#tooltip').textContent(), 'Switch to the dark theme');
    assert.equal((await stored(rig)).theme, 'light');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await theme(page), 'light');

    // Another window switches to dark and moves its sidebar: this one turns
    // dark and keeps its layout.
    await drag(other.page, '#split-sidebar', 100);
    await other.page.locator('#theme-btn').click();
    await saved(other.page);
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal(await width(page, '#sidebar'), 232);
    assert.deepEqual(await stored(rig).then((s) => [s.theme, s.sidebar_width]), ['dark', 332]);

    // Back to following the system, from the menu.
    await page.evaluate(() => window.__rigDeliver('menu', 'theme-system'));
    await saved(page);
    assert.equal(await theme(page), 'dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.equal((await stored(rig)).theme, 'system');
    assert.deepEqual([...main.errors, ...other.errors], []);
  });
});

test('saves merge into what is stored, so a window with stale settings keeps the others\' changes', async () => {
  await withRig({ accounts: [ann], settings: { theme: 'dark', grouping: 'sender' } }, async (rig) => {
    // Outside the grant: it never hears that the settings changed.
    const stale = await rig.open({ label: 'stray' });
    const main = await rig.open();
    await drag(main.page, '#split-sidebar', 150);
    assert.equal((await stored(rig)).sidebar_width, 382);
    await stale.page.locator('#collapse-btn').click();
    await saved(stale.page);
    const after = await stored(rig);
    assert.deepEqual([after.sidebar_width, after.sidebar_collapsed, after.theme, after.grouping], [382, true, 'dark', 'sender']);
  });
});

test('a window whose settings could not be read never saves them; its changes go with the first save that can read', async () => {
  await withRig({ accounts: [ann], settings: { theme: 'dark', sidebar_width: 300, grouping: 'sender' } }, async (rig) => {
    const before = rig.readStored();
    const main = await rig.open({ failing: { get_settings: 'the program is not reachable' } });
    const page = main.page;
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    await drag(page, '#split-sidebar', 60);
    await page.locator('#theme-btn').click();
    await saved(page);
    await page.locator('#split-sidebar').focus();
    await page.keyboard.press('ArrowRight');
    await saved(page);

    // On screen the changes hold; nothing was written.
    assert.equal(await width(page, '#sidebar'), 302);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.deepEqual(await setSettingsCalls(main), []);
    assert.equal(rig.readStored(), before);

    // Once the settings can be read, the next save carries this window's
    // changes on top of what is stored.
    await page.evaluate(() => { delete window.__RIG__.failing.get_settings; });
    await page.keyboard.press('ArrowRight');
    await saved(page);
    const after = await stored(rig);
    assert.deepEqual([after.sidebar_width, after.theme, after.grouping], [312, 'dark', 'sender']);
    assert.equal((await setSettingsCalls(main)).length, 1);
  });
});

// A receive pass that could not reach the account, as its end reaches the
// page: the status text takes the room the sentence needs, and is cut (with
// the whole sentence as its tooltip) only when the bar has no more room.
test('the status bar shows a failure\'s whole sentence while it fits, and cuts it only when the bar is full', async () => {
  const sentence = 'could not reach imap.example.test:993 — the server did not answer within 60 seconds; '
    + 'check the server address and your connection';
  await withRig({ accounts: [ann] }, async (rig) => {
    for (const [width, fits] of [[1240, true], [560, false]]) {
      const main = await rig.open({ answering: EMPTY_MAILBOX, viewport: { width, height: 700 } });
      const { page } = main;
      await page.evaluate((problem) => window.__rigDeliver('activity',
        { kind: 'receive', running: false, outbox: 0, account_problems: { 'acct-ann': problem } }), sentence);
      const seen = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const text = document.getElementById('status-text');
        return { text: text.textContent, shown: text.clientWidth, needs: text.scrollWidth, tip: text.getAttribute('data-tip'),
          right: box('status-text').right, bar: box('status-bar').width, button: box('send-receive-btn').left,
          spacer: document.querySelector('#status-bar .spacer').getBoundingClientRect().width };
      });
      const label = `${width}px: ${JSON.stringify(seen)}`;
      assert.equal(seen.text, `Ann: ${sentence}`, label);
      assert.ok(seen.right <= seen.button, label);
      if (fits) {
        assert.ok(seen.needs <= seen.shown, label);
        assert.ok(seen.shown > seen.bar / 2, label);
        assert.equal(seen.tip, null, label);
      } else {
        assert.ok(seen.needs > seen.shown, label);
        assert.equal(seen.spacer, 0, label);
        assert.equal(seen.tip, seen.text, label);
      }
      assert.deepEqual([...main.errors, ...main.consoleErrors], [], label);
      await main.close();
    }
  });
});
