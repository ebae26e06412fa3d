// The contacts view against the real back end and its address book file:
// the list and its search, the empty states, the card with its form, saving,
// removing, pulling in everyone from the cached mail (real Dovecot) and
// moving the book through the recorded save picker.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

import { rawMessage } from './peers.mjs';
import { EMPTY_MAILBOX, FIXED_NOW, accountRecord, mailAccount, texts, toastTexts, until, withRig } from './rig.mjs';

const needles = async (win) =>
  (await win.calls()).filter((entry) => entry.cmd === 'list_contacts').map((entry) => entry.args.needle);
const rowNames = (page) => texts(page, '#contacts-list .contact-row-name');
// The back end answers in its own time, slower on a busy machine: wait
// for what the list should show rather than for a fixed pause.
const listShows = (page, names) => until(`the rows ${names.join(', ')}`,
  async () => JSON.stringify(await rowNames(page)) === JSON.stringify(names));
const emptyShown = (page) => page.locator('#contacts-list h2').waitFor();
const viewShown = (page, view) => until(`the ${view} view`, () => page.evaluate((name) => Views.currentView() === name, view));

async function seed(rig, contacts) {
  for (const contact of contacts) {
    const saved = await rig.invoke('save_contact', { contact: { id: '', ...contact } });
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
  }
}

const PEOPLE = [
  { name: 'Ann Lee', email: 'ann@example.test', company: 'Acme', favorite: true },
  { name: '', email: 'bob@example.test' },
  { name: 'Cat Park', email: 'cat@example.test', phone: '555 0100', notes: 'Met at the <b>fair</b>' },
];

test('the list: rows, initials, search after a pause in typing, and the empty state', async () => {
  await withRig({}, async (rig) => {
    await seed(rig, PEOPLE);
    const main = await rig.open({ clock: 'installed' });
    const page = main.page;
    await page.locator('#contacts-btn').click();
    await listShows(page, ['Ann Lee', 'bob@example.test', 'Cat Park']);
    assert.equal(await page.evaluate(() => Views.currentView()), 'contacts');
    assert.equal(await page.locator('#contacts-pane').isVisible(), true);
    assert.equal(await page.locator('#reader-scroll').isHidden(), true);
    assert.deepEqual(await needles(main), [null]);
    // The favourite first; an address alone stands for the name.
    assert.deepEqual(await rowNames(page), ['Ann Lee', 'bob@example.test', 'Cat Park']);
    assert.deepEqual(await texts(page, '.contact-row-sub'), ['ann@example.test · Acme', 'bob@example.test', 'cat@example.test']);
    assert.deepEqual(await texts(page, '#contacts-list .contact-avatar'), ['AL', 'B', 'CP']);
    assert.equal(await page.locator('.contact-row .contact-star').count(), 1);
    assert.deepEqual(await page.locator('.contact-remove').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label'))),
      ['Remove Ann Lee', 'Remove bob@example.test', 'Remove Cat Park']);
    assert.equal(await page.evaluate(() => ContactsCard.avatarColor('abc')), '#10b981');
    // The card is empty until someone is picked.
    assert.equal(await page.locator('#contact-detail').evaluate((card) => card.childElementCount), 0);

    // Typing quickly: one search, with the whole word, 220 ms after the last key.
    await page.clock.pauseAt(new Date(FIXED_NOW.getTime() + 60_000));
    await page.locator('#contacts-search').pressSequentially('cat');
    await page.clock.runFor(219);
    assert.deepEqual(await needles(main), [null]);
    await page.clock.runFor(1);
    await listShows(page, ['Cat Park']);
    assert.deepEqual(await needles(main), [null, 'cat']);
    assert.deepEqual(await rowNames(page), ['Cat Park']);

    // Nobody matches: the empty state offers to pull everyone in.
    await page.locator('#contacts-search').fill('nobody-here');
    await page.clock.runFor(220);
    await emptyShown(page);
    assert.deepEqual(await texts(page, '#contacts-list h2'), ['No contacts yet']);
    assert.deepEqual(await texts(page, '#contacts-list p'), [
      'One address book for every account. It fills itself as you send and receive mail, or you can pull in everyone already in your mailboxes.']);
    assert.deepEqual(await texts(page, '#contacts-list button.primary'), ['Add from my mail']);

    // A cleared box lists everyone again.
    await page.locator('#contacts-search').fill('');
    await page.clock.runFor(220);
    await listShows(page, ['Ann Lee', 'bob@example.test', 'Cat Park']);
    assert.deepEqual((await needles(main)).slice(-1), [null]);
    assert.equal((await rowNames(page)).length, 3);

    // Leaving by the cross, by the sidebar's button and coming back by the menu.
    await page.locator('#contacts-close').click();
    assert.deepEqual(await page.evaluate(() => [Views.currentView(), document.getElementById('contacts-pane').hidden]), ['mail', true]);
    await page.evaluate(() => window.__rigDeliver('menu', 'contacts'));
    await viewShown(page, 'contacts');
    assert.equal(await page.evaluate(() => Views.currentView()), 'contacts');
    await page.locator('#contacts-btn').click();
    assert.equal(await page.evaluate(() => Views.currentView()), 'mail');
    assert.equal(await page.locator('#reader-scroll').isVisible(), true);
    assert.deepEqual([...main.errors, ...main.consoleErrors], []);
  });
});

test('a failed load shows the empty state without a toast', async () => {
  await withRig({}, async (rig) => {
    await seed(rig, PEOPLE);
    const main = await rig.open({ failing: { list_contacts: 'the address book cannot be read' } });
    await main.page.locator('#contacts-btn').click();
    await emptyShown(main.page);
    assert.deepEqual(await texts(main.page, '#contacts-list h2'), ['No contacts yet']);
    assert.deepEqual(await toastTexts(main.page), []);
    assert.deepEqual(main.errors, []);
  });
});

const field = (page, key) => page.locator(`#contact-detail [data-key="${key}"]`);
const button = (page, text) => page.locator('#contact-detail .contact-actions button', { hasText: text });
const stored = async (rig) => (await rig.invoke('list_contacts', { needle: null })).value;

test('the card: its form, saving other addresses, a new contact, removing with a question, writing to someone', async () => {
  // One account, so that writing to someone has an account to write from.
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    await seed(rig, PEOPLE);
    const main = await rig.open({ answering: EMPTY_MAILBOX });
    const page = main.page;
    await page.locator('#contacts-btn').click();
    await page.locator('.contact-row', { hasText: 'Cat Park' }).click();
    assert.deepEqual(await page.locator('.contact-row.active .contact-row-name').allTextContents(), ['Cat Park']);
    assert.equal(await page.locator('#contact-detail h2').textContent(), 'Cat Park');
    assert.deepEqual(await page.locator('#contact-detail label').allTextContents(), [
      'Name', 'Email', 'Other addresses (comma separated)', 'Company', 'Phone', 'Notes',
      'Favourite — keep at the top of the list']);
    assert.equal(await field(page, 'notes').inputValue(), 'Met at the <b>fair</b>');
    assert.equal(await page.locator('#contact-detail b').count(), 0);
    assert.deepEqual(await texts(page, '#contact-detail .contact-actions button'), ['Save', 'New message', 'Delete']);

    // Other addresses with an empty item and blanks around them.
    await field(page, 'other_emails').fill('  cat@work.test , ,cat@home.test  ');
    await field(page, 'favorite').check();
    await button(page, 'Save').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Contact saved'));
    const cat = (await stored(rig)).find((contact) => contact.email === 'cat@example.test');
    assert.deepEqual([cat.other_emails, cat.favorite, cat.phone, cat.notes],
      [['cat@work.test', 'cat@home.test'], true, '555 0100', 'Met at the <b>fair</b>']);
    assert.equal(await field(page, 'other_emails').inputValue(), 'cat@work.test, cat@home.test');
    assert.equal((await texts(page, '.contact-row .contact-star')).length, 2);

    // A new contact: nothing to remove yet; the back end's refusal is a toast
    // and the card stays as typed.
    await page.locator('#contact-new').click();
    assert.equal(await page.locator('#contact-detail h2').textContent(), 'New contact');
    assert.deepEqual(await texts(page, '#contact-detail .contact-actions button'), ['Save', 'New message']);
    await field(page, 'phone').fill('555 0199');
    await button(page, 'Save').click();
    await page.waitForFunction(() => document.querySelector('#toasts .toast.error'));
    assert.deepEqual(await texts(page, '#toasts .toast.error'), ['a contact needs at least a name or an address']);
    assert.equal(await field(page, 'phone').inputValue(), '555 0199');
    await field(page, 'name').fill('Dan');
    await button(page, 'Save').click();
    await page.waitForFunction(() => document.querySelector('#contact-detail h2').textContent === 'Dan');
    assert.match(await page.evaluate(() => Contacts.editingContact().id), /^con_/);
    assert.deepEqual(await texts(page, '#contact-detail .contact-actions button'), ['Save', 'New message', 'Delete']);
    assert.deepEqual(await page.locator('.contact-row.active .contact-row-name').allTextContents(), ['Dan']);

    // Removing asks first; a cancelled question changes nothing.
    await button(page, 'Delete').click();
    assert.equal(await page.locator('#confirm-title').textContent(), 'Remove this contact?');
    assert.equal(await page.locator('#confirm-text').textContent(),
      'Dan will be removed from your address book. No mail is deleted.');
    assert.equal(await page.locator('#confirm-ok').textContent(), 'Remove');
    await page.locator('#confirm-cancel').click();
    assert.equal((await stored(rig)).length, 4);
    await button(page, 'Delete').click();
    await page.locator('#confirm-ok').click();
    await page.waitForFunction(() => document.querySelector('#contact-detail h2')?.textContent === 'Nobody selected');
    assert.deepEqual(await texts(page, '#contact-detail p'), ['Pick someone, or add a new contact.']);
    assert.equal((await stored(rig)).some((contact) => contact.name === 'Dan'), false);
    assert.ok((await toastTexts(page)).includes('Contact removed'));

    // A row's bin removes without opening the card.
    await page.locator('.contact-row', { hasText: 'Ann Lee' }).click();
    const bob = page.locator('.contact-row', { hasText: 'bob@example.test' });
    await bob.hover();
    await bob.locator('.contact-remove').click();
    assert.equal(await page.locator('#confirm-text').textContent(),
      'bob@example.test will be removed from your address book. No mail is deleted.');
    await page.locator('#confirm-ok').click();
    await page.waitForFunction(() => document.querySelectorAll('#contacts-list .contact-row').length === 2);
    assert.equal(await page.locator('#contact-detail h2').textContent(), 'Ann Lee');

    // Writing to someone goes back to mail with them as the one recipient.
    await field(page, 'name').fill('Changed but not saved');
    await button(page, 'New message').click();
    await page.locator('#composer').waitFor({ state: 'visible' });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('contacts-pane').hidden,
      document.getElementById('to-input').value, document.getElementById('cc-input').value]),
    [true, 'Ann Lee <ann@example.test>', '']);
    assert.deepEqual([...main.errors, ...main.consoleErrors], []);
  });
});

test('pulling everyone in from the cached mail, and moving the book', async () => {
  await withRig({ servers: { users: 1 } }, async (rig) => {
    const { peers } = rig;
    const saved = await rig.invoke('save_account', mailAccount(peers, 0, 'Ann'));
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    await peers.deliver(peers.user(0).name, {
      raw: rawMessage({ From: 'Eve Stone <eve@example.test>', To: peers.user(0).name, Subject: 'Hello',
                        Date: 'Fri, 13 Mar 2026 12:00:00 +0000' }),
    });
    const listed = await rig.invoke('list_messages', { accountId: saved.value.id, folder: 'INBOX', refresh: true });
    assert.equal(listed.ok, true, JSON.stringify(listed.value));
    // Receiving may already have noted the sender: start from an empty book,
    // with the sender still in the cached mail.
    for (const contact of await stored(rig)) await rig.invoke('delete_contact', { id: contact.id });

    const main = await rig.open();
    const page = main.page;
    await page.locator('#contacts-btn').click();
    await page.locator('#contacts-list button.primary', { hasText: 'Add from my mail' }).click();
    await page.waitForFunction(() => document.querySelectorAll('#contacts-list .contact-row').length === 1);
    assert.deepEqual(await rowNames(page), ['Eve Stone']);
    await page.locator('#contacts-harvest').click();
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length === 2);
    assert.deepEqual(await toastTexts(page), ['Added 1 contact from your mail', 'Everyone in your mail is already here']);
    await page.locator('.contact-row').click();
    assert.equal(await page.locator('#contact-detail .contact-count').textContent(), '2 messages exchanged');

    // The save picker is asked where; a cancelled picker moves nothing.
    const folder = path.join(rig.configDir, 'synced');
    mkdirSync(folder);
    const target = path.join(folder, 'book.json');
    await page.evaluate(() => window.__RIG__.answers.push(null));
    assert.equal(await page.evaluate(() => SettingsDialogPanels.moveContacts()), null);
    await page.evaluate((answer) => window.__RIG__.answers.push(answer), target);
    assert.equal(await page.evaluate(() => SettingsDialogPanels.moveContacts()), target);
    const dialogs = await page.evaluate(() => window.__RIG__.dialogs);
    assert.deepEqual(dialogs[1], { kind: 'save', title: 'Where should your contacts live?', defaultPath: 'contacts.json',
                                   filters: [{ name: 'Tovra Email contacts', extensions: ['json'] }] });
    assert.equal((await main.commands()).filter((cmd) => cmd === 'move_contacts').length, 1);
    assert.ok((await toastTexts(page)).includes('Contacts now live at book.json'));
    assert.equal(await page.evaluate(() => Settings.currentSettings().contacts_path), target);
    assert.equal((await rig.invoke('contacts_file_path')).value, target);

    // The view now reads the book from its new place.
    await seed(rig, [{ name: 'Fay', email: 'fay@example.test' }]);
    await page.locator('#contacts-close').click();
    await page.locator('#contacts-btn').click();
    await page.waitForFunction(() => document.querySelectorAll('#contacts-list .contact-row').length === 2);
    assert.deepEqual(await rowNames(page), ['Eve Stone', 'Fay']);
    assert.deepEqual([...main.errors, ...main.consoleErrors], []);
  });
});
