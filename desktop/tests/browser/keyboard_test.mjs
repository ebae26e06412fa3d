// The window from the keyboard and as a screen reader reads it: every dialog
// keeps the focus while it is in front (Tab goes round inside it, the page
// behind is inert, no key or menu accelerator reaches what is behind), Escape
// closes it and the focus goes back; every control has a name in words;
// message rows are options of a list, one in the tab order, moved by the
// arrows; chosen tabs and choices say so; no line cut with "…" and no input
// field clips its glyphs, in the page's fonts and in each font Debian
// resolves them to.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ACCOUNTS, ANSWERS, SCREENS, backToMail, openFirstMessage, saveContacts } from './screens.mjs';
import { callsOf, menu, withRig } from './rig.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const LINE_ROOM = readFileSync(path.join(HERE, '../../assets/tests/glyphs/line_room.js'), 'utf8');

// Where the focus is: the id or classes of the element, whether it lies in
// the layer in front, and whether the page behind is inert.
const focusState = (page) => page.evaluate(() => {
  const active = document.activeElement;
  const front = FocusTrap.front();
  return {
    at: active ? (active.id || active.className || active.tagName) : null,
    front: front ? front.id : null,
    inside: !!front && front.contains(active),
    appInert: document.getElementById('app').inert,
  };
});

const pressTimes = async (page, key, times) => {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(key);
    seen.push(await focusState(page));
  }
  return seen;
};

test('every dialog keeps the focus while Tab goes round, the page behind is inert, and Escape closes it', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    await saveContacts(rig);
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    const checked = new Set();
    for (const [name, reach] of SCREENS) {
      await backToMail(page);
      await reach(page);
      const before = await focusState(page);
      if (!before.front) continue;
      checked.add(before.front);
      assert.ok(before.inside, `${name}: the focus is on ${before.at}, outside ${before.front}`);
      assert.ok(before.appInert, `${name}: the page behind ${before.front} is not inert`);
      for (const [key, focus] of [...await pressTimes(page, 'Tab', 25), ...await pressTimes(page, 'Shift+Tab', 25)]
        .map((focus, i) => [i < 25 ? 'Tab' : 'Shift+Tab', focus])) {
        assert.ok(focus.inside, `${name}: ${key} took the focus to ${focus.at}, outside ${before.front}`);
      }
      if (before.front === 'composer') continue;
      await page.keyboard.press('Escape');
      const after = await focusState(page);
      assert.equal(await page.locator(`#${before.front}`).isHidden(), true, `${name}: Escape left ${before.front} open`);
      assert.notEqual(after.front, before.front);
      if (after.front) assert.ok(after.inside, `${name}: after Escape the focus is on ${after.at}, outside ${after.front}`);
      else assert.equal(after.appInert, false, `${name}: the page stays inert after Escape`);
    }
    for (const id of ['settings-modal', 'account-modal', 'accounts-modal', 'confirm-modal', 'link-modal', 'event-modal',
      'outbox-modal', 'cleanup-modal', 'archive-modal', 'browse-modal', 'composer']) {
      assert.ok(checked.has(id), `${id} was never in front`);
    }
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('no key reaches the letter behind the settings, and Escape gives the focus back to its row', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    await openFirstMessage(page);
    // The row shown (its read mark follows the opening in its own time).
    const onShownRow = () => page.evaluate(() => document.activeElement.matches('#msg-list .msg.active'));
    assert.equal(await onShownRow(), true);
    await menu(page, 'settings');
    await page.locator('#settings-modal').waitFor({ state: 'visible' });
    // As the user did: Shift+Tab five times and Return, then the page's own
    // keys for delete, archive, a new message and the next row.
    await pressTimes(page, 'Shift+Tab', 5);
    await page.keyboard.press('Enter');
    await page.locator('#settings-tabs [data-tab="reading"]').focus();
    for (const key of ['Delete', '#', 'e', 'c', 'j', 'Control+Enter']) await page.keyboard.press(key);
    assert.deepEqual(await callsOf(win, 'delete_messages'), []);
    assert.deepEqual(await callsOf(win, 'archive_messages'), []);
    assert.equal(await page.locator('#composer').isHidden(), true);
    assert.equal(await page.locator('#settings-modal').isVisible(), true);
    // The list drawn again behind the dialog (a read mark coming in): the
    // focus still goes back to the shown row, now another element.
    await page.evaluate(() => MessageList.renderMessages());
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#settings-modal').isHidden(), true);
    assert.equal(await onShownRow(), true);
    assert.equal((await focusState(page)).appInert, false);
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('while "Discard this message?" is asked the composer takes no key; Escape answers no and the focus goes back', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    await menu(page, 'compose');
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.locator('#body-editor').click();
    await page.keyboard.type('Half a thought');
    await page.keyboard.press('Escape');
    await page.locator('#confirm-modal').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#confirm-title').textContent(), 'Discard this message?');
    const asked = await focusState(page);
    assert.deepEqual([asked.front, asked.at], ['confirm-modal', 'confirm-cancel']);
    await page.keyboard.type('xyz');
    await page.keyboard.press('Control+Enter');
    await page.keyboard.press('Control+k');
    assert.equal(await page.locator('#body-editor').innerText(), 'Half a thought');
    assert.deepEqual(await callsOf(win, 'send_message'), []);
    assert.equal(await page.locator('#link-modal').isHidden(), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#confirm-modal').isHidden(), true);
    assert.equal(await page.locator('#composer').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'body-editor');
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

// Chromium's own accessibility tree: every control a screen reader lands on
// has a name with a word in it.
async function unnamedControls(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const CONTROLS = new Set(['button', 'tab', 'option', 'checkbox', 'radio', 'textbox', 'combobox', 'searchbox',
    'listbox', 'link', 'menuitem', 'switch', 'slider', 'spinbutton']);
  return nodes.filter((node) => !node.ignored && CONTROLS.has(node.role?.value))
    .filter((node) => !/\p{L}[\p{L}\p{N}]/u.test(node.name?.value || ''))
    .map((node) => `${node.role.value} "${node.name?.value || ''}"`);
}

test('every control of every screen has a name in words', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    await saveContacts(rig);
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    const unnamed = [];
    for (const [name, reach] of SCREENS) {
      await backToMail(page);
      await reach(page);
      unnamed.push(...(await unnamedControls(page)).map((control) => `${name}: ${control}`));
    }
    assert.deepEqual(unnamed, []);
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('message rows are options of a list with their state, one in the tab order, moved by the arrows', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    const rows = () => page.locator('#msg-list .msg').evaluateAll((items) => items.map((row) => [
      row.getAttribute('role'), row.getAttribute('aria-label'), row.getAttribute('aria-selected'), row.tabIndex]));
    // The unified inbox first.
    await page.locator('#msg-list .msg').first().waitFor();
    assert.equal(await page.locator('#msg-list').getAttribute('role'), 'listbox');
    assert.deepEqual(await rows(), [
      ['option', 'Carol Jones, Quarterly report, unread, starred', 'false', 0],
      ['option', 'dave@example.test, Lunch on Friday?, read', 'false', -1],
      ['option', 'Carol Jones, Re: Quarterly report, read', 'false', -1],
      ['option', 'Carol Jones, From the other account, read', 'false', -1],
    ]);
    // Into the list with Tab from the button before it, then down and up.
    await page.locator('#refresh-btn').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
      'Carol Jones, Quarterly report, unread, starred');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-selected') === 'true');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-label')?.startsWith('dave@'));
    const now = await rows();
    assert.deepEqual(now.map(([, , selected, tab]) => [selected, tab]),
      [['false', -1], ['true', 0], ['false', -1], ['false', -1]]);
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-label')?.startsWith('Carol Jones, Quarterly'));
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('the chosen tab, kind, colour, mode and toggle are said', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    const states = (selector, attribute) => page.locator(selector).evaluateAll((items, name) =>
      items.map((item) => `${item.getAttribute('aria-label') || item.textContent.trim()}=${item.getAttribute(name)}`), attribute);
    await menu(page, 'settings');
    await page.click('#settings-tabs [data-tab="writing"]');
    assert.equal(await page.locator('#settings-tabs').getAttribute('role'), 'tablist');
    assert.deepEqual((await states('#settings-tabs [data-tab]', 'aria-selected')).filter((s) => s.endsWith('=true')),
      ['Writing=true']);
    await page.keyboard.press('Escape');
    await page.click('#add-account-btn');
    await page.locator('#account-modal').waitFor({ state: 'visible' });
    await page.locator('#acct-swatches .swatch').nth(2).click();
    assert.deepEqual((await states('#acct-swatches .swatch', 'aria-pressed')).slice(0, 4),
      ['Sky blue=false', 'Indigo=false', 'Green=true', 'Amber=false']);
    assert.equal((await states('#acct-kinds .kind', 'aria-pressed')).filter((s) => s.endsWith('=true')).length, 1);
    await page.keyboard.press('Escape');
    await openFirstMessage(page);
    assert.equal(await page.locator('#star-btn').getAttribute('aria-pressed'), 'true');
    await backToMail(page);
    const folders = await page.locator('#folder-list .folder[aria-pressed]').evaluateAll((items) =>
      items.map((item) => [item.classList.contains('active'), item.getAttribute('aria-pressed')]));
    assert.ok(folders.length > 1);
    for (const [active, pressed] of folders) assert.equal(pressed, String(active));
    assert.equal(folders.filter(([active]) => active).length, 1);
    await page.click('#calendar-btn');
    await page.click('#cal-modes [data-mode="day"]');
    assert.deepEqual((await states('#cal-modes .cal-mode', 'aria-pressed')).filter((s) => s.endsWith('=true')), ['Day=true']);
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('no line cut with "…" and no input field clips the accents or descenders of "Ångström Überprüfung"', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const found = await win.page.evaluate(`(async () => {${LINE_ROOM}})()`);
    assert.deepEqual(found.missing, [], 'fonts-urw-base35 and fonts-liberation are installed');
    for (const selector of ['.msg-from', '.msg-subject', '.folder .fname']) assert.ok(found.checked.includes(selector), selector);
    for (const field of ['input#subject-input', 'input#to-input', 'input#search-input']) {
      assert.ok(found.fields.some((name) => name.startsWith(field)), field);
    }
    assert.deepEqual(found.problems, []);
  });
});

test('with a message open, Enter presses the focused button; on the message row it opens the message window', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS });
    const { page } = win;
    await openFirstMessage(page);
    await page.locator('#add-account-btn').focus();
    await page.keyboard.press('Enter');
    await page.locator('#account-modal').waitFor({ state: 'visible' });
    assert.deepEqual(await callsOf(win, 'open_message_window'), []);
    await page.keyboard.press('Escape');
    await page.locator('#account-modal').waitFor({ state: 'hidden' });
    await page.locator('#msg-list .msg.active').focus();
    await page.keyboard.press('Enter');
    assert.equal((await callsOf(win, 'open_message_window')).length, 1);
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});
