// Boot of the main page and of a message window against the real back end:
// which commands it calls (first the composer the program keeps for the
// window), the start view it picks and the hand-over.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accountRecord, toastTexts, withRig } from './rig.mjs';


const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');
const bob = accountRecord('acct-bob', 'Bob', 'bob@example.test');

const accountId = (win) => win.page.evaluate(() => Mailbox.shownMailbox().accountId);

test('boot with no accounts reads accounts, settings and the outbox, then hands over', async () => {
  await withRig({}, async (rig) => {
    const main = await rig.open();
    // The outbox is read quietly: a failure there shows no toast.
    assert.deepEqual(await main.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'list_outbox', 'frontend_ready']);
    assert.equal(await accountId(main), null);
    assert.deepEqual(await main.page.evaluate(() => [Sidebar.listedAccounts(), MessageList.currentGrouping(), CalendarRange.calendarMode()]), [[], 'none', 'week']);
    assert.deepEqual(await toastTexts(main.page), []);
    assert.equal(await main.page.locator('#outbox-btn').isHidden(), true);
    assert.equal(await main.page.locator('body.standalone').count(), 0);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('boot opens the first account, or the unified inbox only with two accounts and start_unified', async () => {
  const cases = [
    // These servers cannot be reached: the folders and the Inbox come from
    // the cache instead, without asking the server again.
    { accounts: [ann], start_unified: true, expected: 'acct-ann', start: ['list_folders', 'cached_folders', 'cached_messages'] },
    { accounts: [bob, ann], start_unified: false, expected: 'acct-bob',
      start: ['list_folders', 'cached_folders', 'cached_messages'] },
    // The unified inbox could read no account: the marks the program kept
    // for them are shown, and the servers just asked are not asked again.
    { accounts: [ann, bob], start_unified: true, expected: null, start: ['unified_inbox', 'list_accounts'] },
  ];
  for (const { accounts, start_unified, expected, start } of cases) {
    await withRig({ accounts, settings: { start_unified, grouping: 'sender', calendar_mode: 'month' } }, async (rig) => {
      const main = await rig.open();
      const label = `${accounts.length} accounts, start_unified ${start_unified}`;
      assert.equal(await accountId(main), expected, label);
      assert.deepEqual(await main.page.evaluate(() => Sidebar.listedAccounts().map((account) => account.id)),
        accounts.map((account) => account.id), label);
      assert.deepEqual(await main.page.evaluate(() => [MessageList.currentGrouping(), CalendarRange.calendarMode()]), ['sender', 'month'], label);
      assert.deepEqual(await main.commands(),
        ['kept_composer', 'list_accounts', 'get_settings', 'opening_account', ...start, 'list_outbox', 'frontend_ready'], label);
      assert.deepEqual(main.errors, [], label);
    });
  }
});

test('the page opens on the account the program names, not one it picks itself', async () => {
  await withRig({ accounts: [bob, ann], settings: { start_unified: false } }, async (rig) => {
    const main = await rig.open({ answering: { opening_account: 'acct-ann' } });
    assert.equal(await accountId(main), 'acct-ann');
    const unified = await rig.open({ answering: { opening_account: null } });
    assert.equal(await accountId(unified), null);
    assert.deepEqual(await unified.commands(),
      ['kept_composer', 'list_accounts', 'get_settings', 'opening_account', 'unified_inbox', 'list_accounts', 'list_outbox',
        'frontend_ready']);
    assert.deepEqual([main.errors, unified.errors], [[], []]);
  });
});

test('reads that fail at boot give the welcome state and defaults, and the hand-over still comes', async () => {
  await withRig({ accounts: [ann], settings: { theme: 'dark', sidebar_width: 400 } }, async (rig) => {
    const main = await rig.open({
      failing: { list_accounts: 'the program is not reachable', get_settings: 'the program is not reachable' },
    });
    assert.equal(await accountId(main), null);
    assert.deepEqual(await main.page.evaluate(() => [Sidebar.listedAccounts(), Settings.currentSettings()]), [[], {}]);
    assert.equal(await main.page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.equal(await main.page.evaluate(() => getComputedStyle(document.getElementById('app')).getPropertyValue('--sidebar-w')), '232px');
    assert.deepEqual(await toastTexts(main.page), []);
    assert.deepEqual(await main.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'list_outbox', 'frontend_ready']);
  });
});

test('a step that throws is logged, the later steps stay undone, and the hand-over still comes', async () => {
  await withRig({}, async (rig) => {
    // A reply the page cannot use: the start view cannot be chosen.
    const main = await rig.open({ answering: { list_accounts: [null] } });
    assert.equal(main.consoleErrors.length, 1);
    assert.match(main.consoleErrors[0], /TypeError/);
    assert.deepEqual(await main.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'frontend_ready']);
    // The events were never wired: Escape leaves a dialog open.
    await main.page.evaluate(() => Dialogs.showModal('confirm-modal'));
    await main.page.keyboard.press('Escape');
    assert.equal(await main.page.locator('#confirm-modal').isVisible(), true);
  });
});

test('a message window shows the one message its address names, alone, and hands over', async () => {
  await withRig({ accounts: [ann, bob] }, async (rig) => {
    const cases = [
      ['?view=message&account=acct-bob&folder=Archive%2F2025&uid=42', { account_id: 'acct-bob', folder: 'Archive/2025', uid: 42 }],
      ['?view=message&account=acct-ann&uid=', { account_id: 'acct-ann', folder: 'INBOX', uid: 0 }],
      ['?view=message&uid=12abc', { account_id: '', folder: 'INBOX', uid: 0 }],
    ];
    for (const [query, record] of cases) {
      const win = await rig.open({ label: 'msg-acct-bob-42', query });
      assert.deepEqual(await win.page.evaluate(() => Boot.messageWindow()), record, query);
      assert.equal(await win.page.locator('body.standalone').count(), 1, query);
      for (const region of ['#sidebar', '#list-pane', '#status-bar', '#split-sidebar', '#split-list']) {
        assert.equal(await win.page.locator(region).isHidden(), true, `${query} ${region}`);
      }
      assert.equal(await win.page.locator('#reader').isVisible(), true, query);
      // No start view and no outbox: the window is about its message.
      assert.deepEqual(await win.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'open_message', 'frontend_ready'], query);
      assert.equal(await accountId(win), null, query);
      assert.deepEqual(win.errors, [], query);
      await win.close();
    }
    // Any other query boots the whole window (two accounts, start_unified
    // on by default: the unified inbox).
    const other = await rig.open({ query: '?window=compose-1' });
    assert.equal(await other.page.locator('body.standalone').count(), 0);
    assert.equal(await other.page.locator('#sidebar').isVisible(), true);
    assert.deepEqual(await other.commands(),
      ['kept_composer', 'list_accounts', 'get_settings', 'opening_account', 'unified_inbox', 'list_accounts', 'list_outbox',
        'frontend_ready']);
  });
});

test('a window outside the grant gets no events and says so, but its commands work', async () => {
  await withRig({}, async (rig) => {
    const stray = await rig.open({ label: 'stray' });
    assert.deepEqual(stray.consoleErrors.sort(), [
      'could not subscribe to "activity": event.listen not allowed for window stray',
      'could not subscribe to "close-requested": event.listen not allowed for window stray',
      'could not subscribe to "mail-arrived": event.listen not allowed for window stray',
      'could not subscribe to "mail-changed": event.listen not allowed for window stray',
      'could not subscribe to "menu": event.listen not allowed for window stray',
      'could not subscribe to "settings-changed": event.listen not allowed for window stray',
    ]);
    assert.deepEqual(await stray.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'list_outbox', 'frontend_ready']);
    assert.deepEqual(stray.errors, []);
  });
});
