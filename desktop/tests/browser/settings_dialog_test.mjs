// The settings dialog against the real back end: the form and Done, the tabs
// the menu opens, export and import through the native pickers, the
// command-line and skill panels, and a window whose read failed never saving.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { EMPTY_MAILBOX, accountRecord, callsOf, menu, toastTexts, withRig } from './rig.mjs';


const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');
const stored = async (rig) => (await rig.invoke('get_settings')).value;
const activeTab = (page) => page.locator('#settings-tabs button.active').getAttribute('data-tab');
const options = (page, id) =>
  page.locator(`#${id} option`).evaluateAll((list) => list.map((o) => [o.textContent, o.selected]));
const lastToast = async (page) => (await toastTexts(page)).at(-1);

test('the form shows the stored settings, Done saves them with the keys it does not show, '
  + 'the cross discards, and the menu picks the tab', async () => {
  const settings = { send_interval_mins: 45, receive_interval_mins: 3, theme: 'light', sidebar_width: 300,
                     microsoft_tenant: 'contoso', calendar_sync: 'full' };
  await withRig({ accounts: [ann], settings }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    for (const [item, tab] of [['skills', 'claude'], ['cli', 'cli'], ['settings', 'reading']]) {
      await menu(page, item);
      await page.locator('#settings-modal').waitFor();
      await page.waitForFunction((t) => document.querySelector('#settings-tabs button.active')?.getAttribute('data-tab') === t, tab);
      assert.equal(await page.locator(`#settings-modal [data-panel="${tab}"]`).isHidden(), false);
      assert.equal(await page.locator('#settings-modal [data-panel]:not([hidden])').count(), 1);
    }
    assert.equal(await activeTab(page), 'reading');

    assert.deepEqual(await options(page, 'set-send-every'), [
      ['5 minutes', false], ['10 minutes', false], ['15 minutes', false], ['30 minutes', false],
      ['45 minutes', true], ['1 hour', false], ['2 hours', false], ['4 hours', false]]);
    assert.equal((await options(page, 'set-receive-every')).find(([, selected]) => selected)[0], '5 minutes');
    assert.equal(await page.locator('input[name="calsync"]:checked').getAttribute('value'), 'full');
    assert.equal(await page.locator('#set-ms-tenant').inputValue(), 'contoso');
    assert.equal(await page.locator('#set-unified').isChecked(), true);
    assert.equal(await page.locator('#set-images').isChecked(), false);

    // The cross throws the changes away.
    await page.locator('#set-theme').selectOption('dark');
    await page.locator('#settings-modal [data-close]').click();
    assert.equal((await stored(rig)).theme, 'light');
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');

    await menu(page, 'settings');
    await page.waitForFunction(() => !Dom.$('settings-modal').hidden);
    assert.equal(await page.locator('#set-theme').inputValue(), 'light');
    await page.locator('#settings-tabs [data-tab="writing"]').click();
    await page.locator('#set-send-every').selectOption('120');
    await page.locator('#settings-tabs [data-tab="signin"]').click();
    await page.locator('#set-ms-tenant').fill('   ');
    await page.locator('#set-google-id').fill('  app.apps.googleusercontent.com ');
    await page.locator('#settings-tabs [data-tab="calendar"]').click();
    await page.locator('input[name="calsync"][value="off"]').check();
    await page.locator('#settings-tabs [data-tab="reading"]').click();
    await page.locator('#set-theme').selectOption('dark');
    await page.locator('#settings-save').click();
    await page.locator('#settings-modal').waitFor({ state: 'hidden' });
    assert.equal(await lastToast(page), 'Settings saved');
    const saved = await stored(rig);
    assert.equal(saved.send_interval_mins, 120);
    assert.equal(saved.receive_interval_mins, 5);
    assert.equal(saved.microsoft_tenant, 'common');
    assert.equal(saved.google_client_id, 'app.apps.googleusercontent.com');
    assert.equal(saved.calendar_sync, 'off');
    assert.equal(saved.theme, 'dark');
    assert.equal(saved.sidebar_width, 300);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');

    // A refused save keeps the dialog open with the form as edited.
    await menu(page, 'settings');
    await page.waitForFunction(() => !Dom.$('settings-modal').hidden);
    await page.evaluate(() => { window.__RIG__.failing.set_settings = 'the settings could not be written'; });
    await page.locator('#set-images').check();
    await page.locator('#settings-save').click();
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast.error').length > 0);
    assert.equal(await page.locator('#settings-modal').isHidden(), false);
    assert.equal(await page.locator('#set-images').isChecked(), true);
    assert.equal((await stored(rig)).load_remote_images, false);

    // "Manage accounts and signatures" trades the dialog for the accounts list.
    await page.locator('#settings-tabs [data-tab="writing"]').click();
    await page.locator('#set-open-accounts').click();
    assert.equal(await page.locator('#settings-modal').isHidden(), true);
    assert.deepEqual(await page.locator('#accounts-rows .account-row-name').allTextContents(), ['Ann']);
    assert.deepEqual(win.errors, []);
    assert.deepEqual(win.consoleErrors, []);
  });
});

test('a window whose settings read failed shows defaults and never saves them', async () => {
  await withRig({ accounts: [ann], settings: { send_interval_mins: 60, theme: 'dark', sidebar_width: 280 } }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    await page.evaluate(() => { window.__RIG__.failing.get_settings = 'the settings file could not be read'; });
    await menu(page, 'settings');
    await page.waitForFunction(() => !Dom.$('settings-modal').hidden);
    assert.equal(await page.locator('#settings-unread').isHidden(), false);
    assert.equal(await page.locator('#settings-save').isDisabled(), true);
    await page.locator('#settings-save').click({ force: true });
    await page.evaluate(() => SettingsDialog.saveSettings());
    assert.deepEqual(await callsOf(win, 'set_settings'), []);
    const kept = await stored(rig);
    assert.deepEqual([kept.send_interval_mins, kept.theme, kept.sidebar_width], [60, 'dark', 280]);
    // The window keeps the settings it had.
    assert.equal(await page.evaluate(() => Settings.currentSettings().theme), 'dark');

    // Once the read works again, the next opening saves normally.
    await page.locator('#settings-modal [data-close]').click();
    await page.evaluate(() => { delete window.__RIG__.failing.get_settings; });
    await menu(page, 'settings');
    await page.waitForFunction(() => !Dom.$('settings-modal').hidden && !Dom.$('settings-save').disabled);
    assert.equal(await page.locator('#settings-unread').isHidden(), true);
    await page.locator('#settings-save').click();
    await page.locator('#settings-modal').waitFor({ state: 'hidden' });
    assert.equal((await stored(rig)).send_interval_mins, 60);
    assert.deepEqual(win.errors, []);
  });
});

test('export and import go through the pickers and toast what happened', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tovra-settings-'));
  const file = path.join(folder, 'tovra-email-settings.json');
  try {
    await withRig({ accounts: [ann], settings: { theme: 'dark' } }, async (rig) => {
      const win = await rig.open({ answering: EMPTY_MAILBOX });
      const page = win.page;
      // Cancelled pickers do nothing.
      await page.evaluate(() => { window.__RIG__.answers.push(null, null); });
      await menu(page, 'export');
      await menu(page, 'import');
      await page.waitForFunction(() => window.__RIG__.dialogs.length === 2);
      const [exportPicker, importPicker] = await page.evaluate(() => window.__RIG__.dialogs);
      assert.equal(exportPicker.kind, 'save');
      assert.equal(exportPicker.title, 'Export Tovra Email settings');
      assert.equal(exportPicker.defaultPath, 'tovra-email-settings.json');
      assert.equal(importPicker.kind, 'open');
      assert.equal(importPicker.title, 'Import Tovra Email settings');
      assert.deepEqual(await callsOf(win, 'export_settings'), []);
      assert.deepEqual(await callsOf(win, 'import_settings'), []);

      await page.evaluate((p) => { window.__RIG__.answers.push(p); }, file);
      await menu(page, 'settings');
      await page.waitForFunction(() => !Dom.$('settings-modal').hidden);
      await page.locator('#settings-tabs [data-tab="storage"]').click();
      await page.waitForFunction(() => Dom.$('storage-path').textContent !== '—');
      assert.equal(await page.locator('#storage-path').textContent(), path.join(rig.configDir, 'accounts.json'));
      assert.equal(await page.locator('#storage-reveal').textContent(), 'Show in Files');
      await page.locator('#storage-export').click();
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 0);
      assert.equal(await lastToast(page), 'Exported to tovra-email-settings.json');
      assert.ok(existsSync(file));

      // The same accounts are skipped; a removed one comes back, with the preferences when asked.
      await page.evaluate((p) => { window.__RIG__.answers.push(p); }, file);
      await page.locator('#storage-import').click();
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 1);
      assert.equal(await lastToast(page), '1 already here');

      assert.equal((await rig.invoke('delete_account', { id: 'acct-ann' })).ok, true);
      await rig.invoke('set_settings', { settings: { theme: 'light' } });
      await page.locator('#import-replace-settings').check();
      await page.locator('#settings-modal [data-close]').click();
      await page.evaluate((p) => { window.__RIG__.answers.push(p); }, file);
      await menu(page, 'import');
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 2);
      assert.equal(await lastToast(page), '1 account added, preferences replaced');
      assert.equal((await stored(rig)).theme, 'dark');
      assert.deepEqual(await page.evaluate(() => Sidebar.listedAccounts().map((a) => a.email)), ['ann@example.test']);
      assert.equal(await page.evaluate(() => Settings.currentSettings().theme), 'dark');
      const imported = (await callsOf(win, 'import_settings')).at(-1);
      assert.equal(imported.replaceSettings, true);

      // The back end's refusal is the toast.
      await page.evaluate((p) => { window.__RIG__.answers.push(p); }, path.join(folder, 'missing.json'));
      await menu(page, 'import');
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast.error').length > 0);
      assert.deepEqual(win.errors, []);
      assert.deepEqual(win.consoleErrors, []);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('command line, skills and log panels fill from their reads and act through their commands', async () => {
  const skills = [
    { name: 'tovra-mail', title: 'Mail triage', description: 'Reads <b>mail</b>', installed: false, path: '/home/x/.claude/skills/tovra-mail' },
  ];
  const answering = {
    cli_status: { bundled_path: '', installed: false, link_path: '', on_path: false, needs_move: false, note: 'Not installed.' },
    list_skills: skills,
    read_skill: '# Mail triage\n<script>alert(1)</script>',
    install_skill: null,
  };
  await withRig({ accounts: [ann] }, async (rig) => {
    const win = await rig.open({ answering });
    const page = win.page;
    await menu(page, 'cli');
    await page.waitForFunction(() => Dom.$('cli-note').textContent !== 'Checking…');
    assert.equal(await page.locator('#cli-note').textContent(), 'Not installed.');
    assert.equal(await page.locator('#cli-note').getAttribute('class'), 'hint-box');
    assert.equal(await page.locator('#cli-path').textContent(), 'not found in this build');
    assert.equal(await page.locator('#cli-install').isDisabled(), true);
    assert.equal(await page.locator('#cli-uninstall').isHidden(), true);

    await page.locator('#settings-tabs [data-tab="claude"]').click();
    const card = page.locator('#skills-list .skill-card');
    assert.equal(await card.count(), 1);
    assert.equal(await card.locator('.skill-desc').textContent(), 'Reads <b>mail</b>');
    assert.equal(await card.locator('.skill-badge').textContent(), 'Not installed');
    await card.getByRole('button', { name: 'View' }).click();
    await card.locator('.skill-md').waitFor();
    assert.equal(await card.locator('.skill-md').textContent(), '# Mail triage\n<script>alert(1)</script>');
    await card.getByRole('button', { name: 'View' }).click();
    await card.locator('.skill-md').waitFor({ state: 'detached' });
    // Installed by keyboard: the cards drawn afresh keep the focus on the
    // same button, not on nothing.
    await card.getByRole('button', { name: 'Install' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__RIG__.calls.filter((c) => c.cmd === 'list_skills').length >= 2);
    assert.deepEqual((await callsOf(win, 'install_skill'))[0], { name: 'tovra-mail' });
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 0);
    assert.equal(await lastToast(page), 'Skill installed — restart Claude Code to pick it up');
    await page.waitForFunction(() => document.activeElement?.closest('#skills-list') !== null
      && document.activeElement.tagName === 'BUTTON', null, { timeout: 5000 });

    // The log: the real file's path and text, then cleared.
    await page.locator('#settings-tabs [data-tab="advanced"]').click();
    await page.waitForFunction(() => Dom.$('log-path').textContent !== '—');
    await page.locator('#clear-log').click();
    await page.waitForFunction(() => Dom.$('log-box').textContent === 'Nothing logged yet.');

    // The console links open what the back end names, through open_external.
    await page.locator('#settings-tabs [data-tab="signin"]').click();
    await page.locator('[data-open-console="google"]').click();
    await page.waitForFunction(() => window.__RIG__.calls.some((c) => c.cmd === 'open_external'));
    const console = (await callsOf(win, 'open_external'))[0].url;
    assert.equal(console, (await rig.invoke('oauth_console', { vendor: 'google' })).value);
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.deepEqual(win.errors, []);
    assert.deepEqual(win.consoleErrors, []);
  });
});

test('the command-line note shows its back-quoted command names as code, its words unchanged', async () => {
  const cases = [
    ['Install the `tovramail` command so Claude and your terminal can use your accounts.',
      'Install the <code>tovramail</code> command so Claude and your terminal can use your accounts.'],
    ['Ready — open a new terminal and run `tovramail` (installed at /usr/local/bin/tovramail).',
      'Ready — open a new terminal and run <code>tovramail</code> (installed at /usr/local/bin/tovramail).'],
    ['`a` and `<b>b</b>`, then a lone ` stays', '<code>a</code> and <code>&lt;b&gt;b&lt;/b&gt;</code>, then a lone ` stays'],
    ['No marks at all.', 'No marks at all.'],
  ];
  await withRig({ accounts: [ann] }, async (rig) => {
    const win = await rig.open({ answering: EMPTY_MAILBOX });
    const page = win.page;
    for (const [note, html] of cases) {
      await page.evaluate((text) => {
        window.__RIG__.answering.cli_status = { bundled_path: '/opt/tovra/tovramail', installed: false, link_path: '',
                                                on_path: false, needs_move: false, note: text };
        document.getElementById('cli-note').textContent = 'Checking…';
      }, note);
      await menu(page, 'cli');
      await page.waitForFunction(() => Dom.$('cli-note').textContent !== 'Checking…');
      assert.equal(await page.locator('#cli-note').innerHTML(), html);
      await page.evaluate(() => Dialogs.hideAllModals());
    }
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});
