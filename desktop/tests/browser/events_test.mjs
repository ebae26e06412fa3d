// The page's events, menu items and keys against the real back end and
// Dovecot: every item of the application menu clicked the way the program
// hands it over, the keys that must stay quiet, Escape with a composer and a
// dialog open, new mail from a real receive pass, and settings saved by
// another window.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { startPeers } from './peers.mjs';
import {
  DAY, EMPTY_MAILBOX, MARCH_10, accountRecord, assertClean, callsOf, clearToasts, deliver, rowSubjects,
  toastTexts, waitForRows, waitToast, withRig
} from './rig.mjs';


let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });

// What must hold once the page has carried out an item, as a function the
// page runs and its argument: a dialog shown (on a tab), a command called
// since the item was clicked, or anything else.
const dialogShown = (id, group, tab) => [({ id, group, tab }) => !document.getElementById(id).hidden
  && (!group || document.querySelector(`#${group} [data-tab].active`)?.getAttribute('data-tab') === tab), { id, group, tab }];
const called = (cmd) => [(c) => window.__RIG__.calls.slice(window.__mark).some((entry) => entry.cmd === c), cmd];
const holds = (fn, arg = null) => [fn, arg];
const lastArgs = (page, cmd) => page.evaluate((c) => window.__RIG__.calls.filter((entry) => entry.cmd === c).at(-1).args, cmd);
const lastDialog = (page) => page.evaluate(() => window.__RIG__.dialogs.at(-1));
const openSubject = (page) => page.evaluate(() => Reader.shownMessage() && Reader.shownMessage().subject);
const commandsSince = async (win, count) => (await win.commands()).slice(count);

// Back to the mail view with nothing in front and the message of that
// subject open. The reader is emptied first, so the wait is for this opening
// and not met by the same message shown by the last one.
async function openOnly(page, subject) {
  await page.evaluate(() => { Composer.dropComposer(); Dialogs.hideAllModals(); Views.showMailView(); Reader.renderReaderEmpty(); });
  await page.locator('#msg-list .msg', { hasText: subject }).click();
  await page.waitForFunction((s) => Reader.shownMessage()?.subject === s
    && document.querySelector('#reader-content h1')?.textContent === s, subject);
  await page.evaluate(() => Settings.savesSettled());
}

// The commands the single keys lead to; none may run while the user types,
// holds a modifier, or has a composer or a dialog in front.
const KEY_COMMANDS = ['reply_draft', 'forward_draft', 'archive_messages', 'set_flagged', 'set_seen', 'delete_messages',
  'count_from_sender', 'open_message', 'open_message_window'];
const keyCommandsSince = async (win, count) => (await commandsSince(win, count)).filter((cmd) => KEY_COMMANDS.includes(cmd));

// Each item of the menu, what must hold once the page has carried it out,
// and what is checked after; answer is the path the next native picker
// gives. Each starts from the mail view with "Second" open and nothing else
// shown.
const MENU_CASES = [
  { id: 'compose', done: holds(() => !document.getElementById('composer').hidden && Composer.currentDraft() !== null),
    check: async ({ page }) => assert.equal(await page.locator('#composer-title').textContent(), 'New Message') },
  { id: 'settings', done: dialogShown('settings-modal', 'settings-tabs', 'reading') },
  { id: 'cli', done: dialogShown('settings-modal', 'settings-tabs', 'cli') },
  { id: 'skills', done: dialogShown('settings-modal', 'settings-tabs', 'claude') },
  { id: 'accounts', done: dialogShown('accounts-modal'),
    check: async ({ page }) => assert.match(await page.locator('#accounts-rows').textContent(), /Ann/) },
  { id: 'signatures', done: dialogShown('account-modal', 'account-tabs', 'signature'),
    check: async ({ page }) => assert.equal(await page.locator('#acct-name').inputValue(), 'Ann') },
  { id: 'export', answer: 'settings.json', done: called('export_settings'),
    check: async ({ page, answer }) => {
      assert.equal((await lastDialog(page)).title, 'Export Tovra Email settings');
      await waitToast(page, 'Exported to settings.json');
      assert.equal(existsSync(answer), true);
    } },
  // The file just exported holds the one account this installation has.
  { id: 'import', answer: 'settings.json', done: called('import_settings'),
    check: async ({ page, answer }) => {
      assert.equal((await lastDialog(page)).title, 'Import Tovra Email settings');
      assert.deepEqual(await lastArgs(page, 'import_settings'), { path: answer, replaceSettings: false });
      await waitToast(page, '1 already here');
    } },
  { id: 'contacts', done: holds(() => Views.currentView() === 'contacts' && !document.getElementById('contacts-pane').hidden) },
  { id: 'calendar', done: holds(() => Views.currentView() === 'calendar' && !document.getElementById('calendar-pane').hidden) },
  { id: 'preview-below', done: holds(() => document.getElementById('app').className === 'layout-below'),
    stored: { preview_position: 'below' } },
  { id: 'preview-right', done: holds(() => document.getElementById('app').className === 'layout-right'),
    stored: { preview_position: 'right' } },
  { id: 'group-sender', done: holds(() => MessageList.currentGrouping() === 'sender'), stored: { grouping: 'sender' } },
  { id: 'group-conversation', done: holds(() => MessageList.currentGrouping() === 'conversation'), stored: { grouping: 'conversation' } },
  { id: 'group-none', done: holds(() => MessageList.currentGrouping() === 'none'), stored: { grouping: 'none' } },
  { id: 'search', done: holds(() => !document.getElementById('search-row').hidden
    && document.activeElement.id === 'search-input') },
  // In the mail view: receive, then send, then the list again.
  { id: 'refresh', done: holds(() => window.__RIG__.calls.slice(window.__mark).map((entry) => entry.cmd)
    .filter((cmd) => ['receive_all', 'send_all', 'list_messages'].includes(cmd)).join() === 'receive_all,send_all,list_messages') },
  { id: 'outbox', done: dialogShown('outbox-modal') },
  { id: 'cleanup', done: dialogShown('cleanup-modal'),
    check: async ({ page }) => assert.equal(await page.locator('#cleanup-where').textContent(), 'INBOX · Ann') },
  { id: 'archive-year', done: dialogShown('archive-modal') },
  { id: 'browse-archive', done: dialogShown('browse-modal'),
    check: async ({ page }) => assert.equal(await page.locator('#browse-title').textContent(), 'Archived mail') },
  { id: 'export-pdf', answer: 'message.pdf', done: called('export_pdf'),
    check: async ({ page, answer }) => {
      const asked = await lastDialog(page);
      assert.deepEqual([asked.kind, asked.title], ['save', 'Save as PDF']);
      const exported = await lastArgs(page, 'export_pdf');
      assert.deepEqual([exported.folder, exported.uid, exported.path], ['INBOX', 2, answer]);
    } },
  { id: 'theme-dark', done: holds(() => document.documentElement.dataset.theme === 'dark'), stored: { theme: 'dark' } },
  { id: 'theme-light', done: holds(() => document.documentElement.dataset.theme === 'light'), stored: { theme: 'light' } },
  // The rig's page prefers light.
  { id: 'theme-system', done: holds(() => document.documentElement.dataset.theme === 'light' && Settings.currentSettings().theme === 'system'),
    stored: { theme: 'system' } },
];

test('every item of the menu does its action in the page; an unknown item does nothing', async () => {
  await deliver(peers, 0, { subject: 'First', at: MARCH_10 });
  await deliver(peers, 0, { subject: 'Second', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[0, 'Ann']] }, async (rig) => {
    const win = await rig.open();
    const { page } = win;
    await waitForRows(page, 2);
    // The table holds each of the 25 items the program hands to the page.
    assert.equal(new Set(MENU_CASES.map((entry) => entry.id)).size, 25);

    for (const { id, done, check, answer, stored } of MENU_CASES) {
      await openOnly(page, 'Second');
      await page.evaluate(() => { window.__mark = window.__RIG__.calls.length; });
      const answered = answer && path.join(rig.configDir, '..', answer);
      if (answered) await page.evaluate((given) => window.__RIG__.answers.push(given), answered);

      await rig.menu(id);
      await page.waitForFunction(done[0], done[1], { timeout: 10000 }).catch(() => {
        throw new Error(`the menu item ${id} did not do its action`);
      });
      if (check) await check({ page, answer: answered });
      if (stored) {
        await page.evaluate(() => Settings.savesSettled());
        const saved = (await rig.invoke('get_settings')).value;
        for (const [key, value] of Object.entries(stored)) assert.equal(saved[key], value, id);
      }
    }

    // What the shell never hands over, and what a page must shrug off if it
    // ever came: no action, no error, no call.
    await page.evaluate(() => { Composer.dropComposer(); Dialogs.hideAllModals(); Views.showMailView(); });
    const before = (await win.commands()).length;
    await rig.menu('no-such-item');
    await rig.menu('about');
    for (const payload of ['no-such-item', 'toString', '__proto__', 'constructor', 'hasOwnProperty', '', null, 7,
      { id: 'compose' }, ['compose']]) {
      await page.evaluate((given) => window.__rigDeliver('menu', given), payload);
    }
    // The next real item comes after them on the same stream.
    await rig.menu('outbox');
    await page.waitForFunction(() => !document.getElementById('outbox-modal').hidden);
    assert.equal(await page.locator('.modal-backdrop:not([hidden])').count(), 1);
    assert.deepEqual(await page.evaluate(() => [Views.currentView(), Composer.currentDraft()]), ['mail', null]);
    const outboxOwn = ['list_outbox', 'outbox_damaged'];
    assert.deepEqual((await commandsSince(win, before)).filter((cmd) => !outboxOwn.includes(cmd)), []);
    assertClean(win);
  });
});

// Presses the key, waits until it has asked for a message (again) and says
// which row it chose.
async function stepped(win, key) {
  const opens = (await callsOf(win, 'open_message')).length;
  await win.page.keyboard.press(key);
  await win.page.waitForFunction((n) => window.__RIG__.calls.filter((entry) => entry.cmd === 'open_message').length > n,
    opens, { timeout: 5000 });
  return win.page.evaluate(() => document.querySelector('#msg-list .msg.active .msg-subject').textContent);
}

test('stepping stops at both ends of the list, and an empty list steps nowhere', async () => {
  await deliver(peers, 1, { subject: 'Oldest', at: MARCH_10 });
  await deliver(peers, 1, { subject: 'Middle', at: MARCH_10 + DAY });
  await deliver(peers, 1, { subject: 'Newest', at: MARCH_10 + 2 * DAY });
  await withRig({ peers, mailAccounts: [[1, 'Ann'], [2, 'Empty']] }, async (rig) => {
    const [, emptyId] = rig.accountIds;
    const win = await rig.open();
    const { page } = win;
    await page.locator('#account-list .acct', { hasText: 'Ann' }).click();
    await waitForRows(page, 3);

    // Nothing open: either direction opens the first row. At an end the same
    // row is opened again.
    const steps = [['k', 'Newest'], ['k', 'Newest'], ['ArrowUp', 'Newest'], ['j', 'Middle'], ['ArrowDown', 'Oldest'],
      ['j', 'Oldest'], ['ArrowDown', 'Oldest'], ['ArrowUp', 'Middle']];
    for (const [key, subject] of steps) assert.equal(await stepped(win, key), subject, `${key} to ${subject}`);

    await page.locator('#account-list .acct', { hasText: 'Empty' }).click();
    await page.waitForFunction((id) => Mailbox.shownMailbox().accountId === id && MessageList.listedRows().length === 0, emptyId);
    await page.locator('#list-title').click();
    const before = (await win.commands()).length;
    for (const key of ['j', 'k', 'ArrowDown', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    await page.waitForTimeout(300);
    assert.deepEqual(await keyCommandsSince(win, before), []);
    assertClean(win);
  });
});

// Where the user types: a field, and how to get the focus into it. Each is
// read back with value, or innerText for the editor.
const TYPING_FIELDS = [
  { field: 'search-input', reach: (page) => page.locator('#search-btn').click() },
  { field: 'contacts-search', reach: (page) => page.evaluate(() => Contacts.showContacts()) },
  { field: 'to-input', reach: (page) => page.evaluate(() => Composer.openComposer()) },
  { field: 'subject-input', reach: (page) => page.evaluate(() => Composer.openComposer()) },
  { field: 'body-editor', reach: (page) => page.evaluate(() => Composer.openComposer()) },
  { field: 'acct-name', reach: (page) => page.evaluate(() => AccountEditor.openAccountEditor(null)) },
  { field: 'set-google-id', reach: (page) => page.evaluate(() => SettingsDialog.openSettings('signin')) },
  { field: 'link-url', reach: (page) => page.evaluate(async () => { await Composer.openComposer(); ComposerFormat.openLinkEditor(); }) },
];

// Single keys of the table with Ctrl, Alt or Meta held, and capitals (Shift
// makes another letter): with a message open and the focus on no field, none
// of them acts.
const HELD_KEYS = ['Control+r', 'Alt+r', 'Meta+r', 'Alt+a', 'Meta+f', 'Control+e', 'Alt+e', 'Alt+s', 'Meta+s',
  'Control+u', 'Alt+u', 'Control+c', 'Alt+c', 'Meta+c', 'Control+Delete', 'Alt+Delete', 'Meta+Backspace', 'Alt+#',
  'Control+j', 'Alt+j', 'Meta+k', 'Alt+ArrowDown', 'Control+ArrowUp', 'Alt+Enter', 'Meta+Enter', 'Shift+R', 'Shift+J'];

test('keys stay quiet while the user types, holds a modifier, or has a composer or a dialog in front', async () => {
  await deliver(peers, 3, { subject: 'Older', at: MARCH_10 });
  await deliver(peers, 3, { subject: 'Open me', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[3, 'Ann']] }, async (rig) => {
    const win = await rig.open();
    const { page } = win;
    await waitForRows(page, 2);
    const openFirst = () => openOnly(page, 'Open me');

    const typed = 'rafesucjk#';
    for (const { field, reach } of TYPING_FIELDS) {
      await openFirst();
      await reach(page);
      await page.locator(`#${field}`).waitFor({ state: 'visible' });
      await page.locator(`#${field}`).click();
      const before = (await win.commands()).length;
      await page.keyboard.type(typed);
      for (const key of ['ArrowUp', 'ArrowDown', 'Delete', 'Backspace']) await page.keyboard.press(key);
      await page.waitForTimeout(450);
      const value = await page.evaluate((id) => {
        const element = document.getElementById(id);
        return element.isContentEditable ? element.innerText : element.value;
      }, field);
      assert.equal(value, typed.slice(0, -1), field);
      assert.deepEqual(await keyCommandsSince(win, before), [], field);
      assert.equal(await openSubject(page), 'Open me', field);
      assert.equal(await page.locator('#confirm-modal').isHidden(), true, field);
      if (field === 'search-input') await page.locator('#search-input').fill('');
    }

    await openFirst();
    await page.locator('#list-title').click();
    let before = (await win.commands()).length;
    for (const chord of HELD_KEYS) await page.keyboard.press(chord);
    await page.waitForTimeout(300);
    assert.deepEqual(await commandsSince(win, before), []);
    assert.equal(await page.evaluate(() => Composer.currentDraft()), null);
    assert.equal(await openSubject(page), 'Open me');

    // Behind an empty composer and behind a dialog, with the focus on no field.
    for (const front of ['compose', 'outbox']) {
      await openFirst();
      await rig.menu(front);
      await page.waitForFunction(() => !document.getElementById('composer').hidden
        || !document.getElementById('outbox-modal').hidden);
      await page.evaluate(() => document.activeElement.blur());
      before = (await win.commands()).length;
      for (const key of ['c', 'r', 's', 'u', 'e', 'j', 'k', 'Delete', '#', 'Enter']) await page.keyboard.press(key);
      await page.waitForTimeout(300);
      assert.deepEqual(await keyCommandsSince(win, before), [], front);
      assert.equal(await openSubject(page), 'Open me', front);
    }
    // Out of the way again, a single key acts: the checks above were not blind.
    await openFirst();
    await page.locator('#list-title').click();
    await page.keyboard.press('s');
    await page.waitForFunction(() => document.getElementById('star-btn').textContent === '★');
    assertClean(win);
  });
});

// Escape closes the front-most thing: what is drawn above the composer (the
// link editor, a question), then the composer, asking when it holds text, and
// only then the dialog that was open behind it. A composer docked out of the
// way leaves the dialog in front.
test('Escape closes what is in front: the link editor, the composer, then the dialog behind it', async () => {
  await withRig({ peers, mailAccounts: [[4, 'Ann']] }, async (rig) => {
    const win = await rig.open();
    const { page } = win;
    const visible = () => page.evaluate(() => [...document.querySelectorAll('.modal-backdrop:not([hidden]), #composer:not([hidden])')]
      .map((element) => element.id));
    const escape = async (label, expected) => {
      await page.keyboard.press('Escape');
      assert.deepEqual(await visible(), expected, label);
    };
    for (const dialog of ['settings', 'outbox', 'accounts']) {
      for (const text of ['', 'Half a thought']) {
        const label = `${dialog} behind a composer holding "${text}"`;
        const modal = `${dialog}-modal`;
        await rig.menu(dialog);
        await page.locator(`#${modal}`).waitFor({ state: 'visible' });
        await rig.menu('compose');
        await page.locator('#composer').waitFor({ state: 'visible' });
        await page.locator('#subject-input').fill(text);
        await page.locator('#body-editor').click();
        await page.keyboard.press('Control+k');
        await page.locator('#link-modal').waitFor({ state: 'visible' });
        assert.deepEqual(await visible(), ['composer', modal, 'link-modal'], label);

        await escape(label, ['composer', modal]);
        await page.keyboard.press('Escape');
        if (text) {
          await page.locator('#confirm-modal').waitFor({ state: 'visible' });
          assert.equal(await page.locator('#confirm-title').textContent(), 'Discard this message?', label);
          // A second Escape answers the question with no: the composer stays.
          await page.keyboard.press('Escape');
          await page.locator('#confirm-modal').waitFor({ state: 'hidden' });
          assert.equal(await page.inputValue('#subject-input'), text, label);
          await page.keyboard.press('Escape');
          await page.locator('#confirm-ok').click();
        }
        await page.locator('#composer').waitFor({ state: 'hidden' });
        assert.deepEqual(await visible(), [modal], label);
        await escape(label, []);
      }
    }

    // Docked, the composer is out of the dialog's way: the dialog goes first.
    await rig.menu('compose');
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.locator('#composer-minimize').click();
    await rig.menu('settings');
    await page.locator('#settings-modal').waitFor({ state: 'visible' });
    await escape('a docked composer', ['composer']);
    await escape('a docked composer', []);
    assertClean(win);
  });
});

// Counts the events of a name this window has heard; the page's own handler
// subscribed first, so it has run by the time the count moves.
const countEvents = (page, name) => page.evaluate((n) => {
  window.__heard = window.__heard || {};
  window.__heard[n] = 0;
  window.__TOVRA__.event.listen(n, () => { window.__heard[n] += 1; });
}, name);
const heard = (page, name, count) => page.waitForFunction(([n, c]) => window.__heard[n] >= c, [name, count]);

test('new mail found by a receive pass reloads the shown list, but not behind the address book or the calendar', async () => {
  await deliver(peers, 5, { subject: 'Already here', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[5, 'Ann']] }, async (rig) => {
    const win = await rig.open();
    const { page } = win;
    await waitForRows(page, 1);
    await countEvents(page, 'mail-arrived');

    // The pass runs in the back end, not in this window.
    await deliver(peers, 5, { subject: 'Fresh', at: MARCH_10 + DAY });
    assert.equal((await rig.invoke('receive_all')).ok, true);
    await heard(page, 'mail-arrived', 1);
    await waitForRows(page, 2);
    assert.deepEqual(await rowSubjects(page), ['Fresh', 'Already here']);

    for (const [view, arrived, button] of [['showContacts', 2, '#contacts-btn'], ['showCalendar', 3, '#calendar-btn']]) {
      await page.click(button);
      await deliver(peers, 5, { subject: `While in ${view}`, at: MARCH_10 + arrived * DAY });
      const loads = (await callsOf(win, 'list_messages')).length;
      assert.equal((await rig.invoke('receive_all')).ok, true);
      await heard(page, 'mail-arrived', arrived);
      await page.waitForTimeout(200);
      assert.equal((await callsOf(win, 'list_messages')).length, loads, view);
    }
    assertClean(win);
  });
});

const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');
const stored = async (rig) => (await rig.invoke('get_settings')).value;
const layoutOf = (page) => page.evaluate(() => document.getElementById('app').className);

test('settings saved by another window: the theme follows, this window\'s own layout and its toggles stay its own', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const here = await rig.open({ answering: EMPTY_MAILBOX });
    const there = await rig.open({ answering: EMPTY_MAILBOX });
    await countEvents(here.page, 'settings-changed');

    // There: the sidebar collapsed, the preview below, the theme dark.
    await there.page.locator('#collapse-btn').click({ force: true });
    await there.page.evaluate(() => Layout.setPreviewPosition('below'));
    await there.page.evaluate(() => Theme.setTheme('dark'));
    await there.page.evaluate(() => Settings.savesSettled());
    await here.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await heard(here.page, 'settings-changed', 3);
    assert.equal(await layoutOf(here.page), 'layout-right');
    assert.equal(await here.page.evaluate(() => Settings.currentSettings().theme), 'dark');

    // Nor does the settings dialog bring it here; Done keeps what is stored.
    await here.page.evaluate(() => SettingsDialog.openSettings());
    await here.page.locator('#settings-save').click();
    await here.page.locator('#settings-modal').waitFor({ state: 'hidden' });
    await heard(here.page, 'settings-changed', 4);
    assert.equal(await layoutOf(here.page), 'layout-right');
    assert.equal(await here.page.locator('#split-list').getAttribute('aria-orientation'), 'vertical');
    assert.deepEqual(await stored(rig).then((s) => [s.sidebar_collapsed, s.preview_position]), [true, 'below']);

    // Here, the sidebar button collapses what is shown here, and nothing else
    // of the other window's layout comes with it.
    await here.page.locator('#collapse-btn').click({ force: true });
    await here.page.evaluate(() => Settings.savesSettled());
    assert.equal(await layoutOf(here.page), 'layout-right sidebar-collapsed');
    assert.equal(await here.page.locator('#collapse-btn').textContent(), '›');
    await here.page.locator('#split-list').focus();
    await here.page.keyboard.press('ArrowRight');
    await here.page.locator('#collapse-btn').click({ force: true });
    await here.page.evaluate(() => Settings.savesSettled());
    assert.equal(await layoutOf(here.page), 'layout-right');
    const saved = await stored(rig);
    assert.deepEqual([saved.sidebar_collapsed, saved.preview_position, saved.theme, saved.list_width],
      [false, 'below', 'dark', 310]);

    // A read that fails leaves this window as it was, without a word.
    await clearToasts(here.page);
    await here.page.evaluate(() => { window.__RIG__.failing.get_settings = 'the program is not reachable'; });
    await there.page.locator('#theme-btn').click();
    await there.page.evaluate(() => Settings.savesSettled());
    await heard(here.page, 'settings-changed', 8);
    assert.equal(await here.page.evaluate(() => [document.documentElement.dataset.theme, Settings.currentSettings().theme]).then(String),
      'dark,dark');
    assert.deepEqual(await toastTexts(here.page), []);
    await here.page.evaluate(() => { delete window.__RIG__.failing.get_settings; });

    // A menu item reaches every window, and each carries it out.
    await rig.menu('theme-system');
    for (const { page } of [here, there]) {
      await page.waitForFunction(() => Settings.currentSettings().theme === 'system' && document.documentElement.dataset.theme === 'light');
    }
    for (const win of [here, there]) assertClean(win);
  });
});
