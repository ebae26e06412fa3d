// The mail view's sidebar and list against Dovecot: accounts and folders,
// the unified inbox, the groupings and the unread filter, a slow answer for a
// folder the user has left, and a list loaded again in place.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPeers } from './peers.mjs';
import {
  DAY, MARCH_10, accountRecord, assertClean, callsOf, deliver, folderEntries, menu, rowSubjects, texts,
  waitForRows, withRig
} from './rig.mjs';


let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });

test('one account: its folders by role with depth and counts, no unified entry, and an empty folder', async () => {
  await deliver(peers, 0, { subject: 'First', at: MARCH_10 });
  await deliver(peers, 0, { subject: 'Second', at: MARCH_10 + DAY });
  await deliver(peers, 0, { subject: 'Read', at: MARCH_10 + 2 * DAY, seen: true });
  await peers.createFolder(peers.user(0).name, 'Projects/Plans/Old/Older/Oldest');
  await withRig({ peers, mailAccounts: [[0, 'Ann']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 3);
    assert.deepEqual(await texts(page, '#account-list .acct-name'), ['Ann']);
    assert.equal(await page.locator('#account-list .acct.all').count(), 0);
    assert.equal(await page.locator('#folder-head span').textContent(), 'Folders');
    assert.equal(await page.locator('#list-title').textContent(), 'Inbox');

    const folders = await folderEntries(page);
    const byName = Object.fromEntries(folders.map((entry) => [entry[1], entry]));
    // The server's own unread count: two of the three are unread.
    assert.deepEqual(folders[0], ['📥', 'Inbox', '2', '8px', true]);
    assert.deepEqual(byName.Trash, ['🗑', 'Trash', '', '8px', false]);
    assert.deepEqual(byName.Sent.slice(0, 2), ['📤', 'Sent']);
    assert.deepEqual(byName.Archive.slice(0, 2), ['🗄', 'Archive']);
    // Its parents were never made, so the server does not list them: the
    // folder stands at the top, named by its whole path.
    assert.equal(byName.Projects, undefined);
    assert.equal(byName.Plans, undefined);
    assert.deepEqual(byName['Projects/Plans/Old/Older/Oldest'],
      ['📁', 'Projects/Plans/Old/Older/Oldest', '', '8px', false]);

    assert.deepEqual(await rowSubjects(page), ['Read', 'Second', 'First']);
    assert.deepEqual(await page.locator('#msg-list .msg').evaluateAll((rows) => rows.map((row) => row.classList.contains('unread'))),
      [false, true, true]);
    assert.equal(await page.locator('.msg-acct').count(), 0);

    await page.locator('#folder-list .folder', { hasText: 'Trash' }).click();
    await page.waitForFunction(() => document.querySelector('#msg-list .empty-state h3')?.textContent === 'Nothing here');
    assert.equal(await page.locator('#list-title').textContent(), 'Trash');
    assert.equal(await page.locator('#folder-list .folder.active .fname').textContent(), 'Trash');
    assert.deepEqual((await callsOf(main, 'list_messages')).map((args) => [args.folder, args.limit, args.refresh]),
      [['INBOX', 200, false], ['Trash', 200, false]]);
    assertClean(main);
  });
});

test('counts and nesting as the folder list gives them: unread counts, deep levels, closed folders', async () => {
  const folder = (path, role, depth, unseen, selectable = true) =>
    ({ path, name: path.split('/').pop(), delimiter: '/', role, depth, selectable, total: 9, unseen });
  const listing = [folder('Posteingang', 'inbox', 0, 3), folder('Trash', 'trash', 0, 0), folder('Lists', 'other', 0, 0, false),
    folder('Lists/A/B/C/D/E', 'other', 5, 12), folder('Lists/A/B', 'weird', 2, 1)];
  await withRig({ peers, mailAccounts: [[1, 'Ann']] }, async (rig) => {
    const main = await rig.open({ answering: { list_folders: listing, list_messages: [] } });
    // The closed Lists stays as a heading: folders are drawn under it.
    assert.deepEqual(await folderEntries(main.page), [
      ['📥', 'Inbox', '3', '8px', true], ['🗑', 'Trash', '', '8px', false], ['📁', 'Lists', '', '8px', false],
      ['📁', 'E', '12', '44px', false], ['📁', 'B', '1', '32px', false]]);
    assert.deepEqual(await callsOf(main, 'list_messages'), [{ accountId: (await rig.invoke('list_accounts')).value[0].id,
      folder: 'Posteingang', limit: 200, refresh: false }]);
    assert.equal(await main.page.locator('#msg-list .empty-state h3').textContent(), 'Nothing here');
    assertClean(main);
  });
});

test('two accounts: "All accounts" leads to the unified inbox with each row marked by its account', async () => {
  await deliver(peers, 1, { subject: 'To Ann', at: MARCH_10 });
  await deliver(peers, 2, { subject: 'To Cy', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[1, 'Ann'], [2, 'Cy']] }, async (rig) => {
    const settings = (await rig.invoke('get_settings')).value;
    await rig.invoke('set_settings', { settings: { ...settings, start_unified: false } });
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    assert.deepEqual(await texts(page, '#account-list .acct-name'), ['All accounts', 'Ann', 'Cy']);
    assert.equal(await page.locator('#account-list .acct.all .acct-mail').textContent(), '2 mailboxes');
    assert.equal(await page.locator('#account-list .acct.active .acct-name').textContent(), 'Ann');
    assert.deepEqual(await rowSubjects(page), ['To Ann']);

    await page.locator('#account-list .acct.all').click({ button: 'right' });
    await page.locator('#account-list .acct.all').click();
    await waitForRows(page, 2);
    assert.equal(await page.locator('#folder-head span').textContent(), 'Unified');
    assert.deepEqual(await texts(page, '#folder-list .folder'), ['📥All inboxes']);
    assert.equal(await page.locator('#list-title').textContent(), 'All inboxes');
    assert.deepEqual(await callsOf(main, 'unified_inbox'), [{ limit: 200, refresh: false }]);
    assert.deepEqual(await rowSubjects(page), ['To Cy', 'To Ann']);
    assert.deepEqual(await texts(page, '#msg-list .msg-acct'), ['Cy', 'Ann']);
    assert.equal(await page.evaluate(() => Mailbox.shownMailbox().accountId), null);

    // The refresh button asks the servers first.
    await page.locator('#refresh-btn').click();
    await page.waitForFunction(() => window.__RIG__.calls.filter((c) => c.cmd === 'unified_inbox').length === 2);
    assert.deepEqual((await callsOf(main, 'unified_inbox'))[1], { limit: 200, refresh: true });
    await waitForRows(page, 2);
    assertClean(main);
  });
});

test('grouping by conversation and by sender, folding, and the unread filter', async () => {
  const rows = [
    { from: 'Ann <ann@example.test>', subject: 'Plan', seen: true },
    { from: 'Ann <ANN@example.test>', subject: 'Re: plan' },
    { from: 'Bob <bob@example.test>', subject: 'Plan', seen: true },
    { from: 'Bob <bob@example.test>', subject: 'Other', seen: true },
    { from: 'Cy <cy@example.test>', subject: 'Solo', seen: true },
  ];
  for (let i = 0; i < rows.length; i++) await deliver(peers, 3, { ...rows[i], at: MARCH_10 + i * 3600 });
  await withRig({ peers, mailAccounts: [[3, 'Dee']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 5);
    const groups = () => page.locator('#msg-list .msg-group').evaluateAll((items) => items.map((group) => {
      const head = group.querySelector('.group-head');
      const subjects = [...group.querySelectorAll('.msg .msg-subject')].map((subject) => subject.textContent);
      if (!head) return subjects.join();
      return `${head.querySelector('.group-twisty').textContent} ${head.querySelector('.group-title').textContent} ` +
        `[${head.querySelector('.group-count').textContent}] ${subjects.join()}`;
    }));

    await menu(page, 'group-conversation');
    assert.deepEqual(await groups(), ['Solo', 'Other', 'Plan', '▼ Re: plan  Ann [1/2] Re: plan,Plan']);

    await menu(page, 'group-sender');
    assert.deepEqual(await groups(), ['Solo', '▼ Bob  bob@example.test [2] Other,Plan', '▼ Ann  ANN@example.test [1/2] Re: plan,Plan']);
    assert.equal(await page.locator('.group-head .group-actions button').first().getAttribute('data-tip'),
      'Delete every message from bob@example.test');
    await page.locator('.group-head', { hasText: 'Bob' }).click();
    assert.deepEqual(await groups(), ['Solo', '▶ Bob  bob@example.test [2] ', '▼ Ann  ANN@example.test [1/2] Re: plan,Plan']);
    // A new grouping forgets the folded groups.
    await menu(page, 'group-none');
    await menu(page, 'group-sender');
    assert.equal((await groups())[1], '▼ Bob  bob@example.test [2] Other,Plan');
    await page.evaluate(() => Settings.savesSettled());
    assert.equal((await rig.invoke('get_settings')).value.grouping, 'sender');

    await menu(page, 'group-none');
    await page.locator('#unread-filter').click();
    assert.deepEqual(await rowSubjects(page), ['Re: plan']);
    assert.equal(await page.locator('#unread-filter').getAttribute('aria-pressed'), 'true');
    // Opening it marks it read; the open message stays shown once the filter hides its row.
    await page.locator('#msg-list .msg').click();
    await page.waitForFunction(() => document.querySelector('.empty-state h3')?.textContent === 'Nothing unread');
    assert.equal(await page.locator('.empty-state p').textContent(), "You're all caught up.");
    assert.equal(await page.locator('#reader-content h1').textContent(), 'Re: plan');
    await page.locator('#unread-filter').click();
    assert.equal(await page.locator('#msg-list .msg').count(), 5);
    assertClean(main);
  });
});

test('a slow answer for a folder the user has left is never drawn', async () => {
  await peers.createFolder(peers.user(8).name, 'Slow');
  await deliver(peers, 8, { subject: 'Slow row', at: MARCH_10, folder: 'Slow' });
  await deliver(peers, 8, { subject: 'Inbox row', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[8, 'Ivy']] }, async (rig) => {
    await rig.delay('list_messages', 1500, { folder: 'Slow' });
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    await page.locator('#folder-list .folder', { hasText: 'Slow' }).click();
    await page.locator('#msg-list .loading-row').waitFor();
    await page.locator('#folder-list .folder', { hasText: 'Inbox' }).click();
    await waitForRows(page, 1);
    // The slow answer has come by now and was dropped.
    await page.waitForTimeout(2000);
    assert.deepEqual(await rowSubjects(page), ['Inbox row']);
    assert.equal(await page.locator('#list-title').textContent(), 'Inbox');
    assert.equal((await callsOf(main, 'list_messages')).filter((args) => args.folder === 'Slow').length, 1);
    assertClean(main);
  });
});

test('the list shown, loaded again, keeps its rows until the new ones come; another folder says it is loading',
  async () => {
    await deliver(peers, 9, { subject: 'Early', at: MARCH_10 });
    await withRig({ peers, mailAccounts: [[9, 'Jo']] }, async (rig) => {
      const main = await rig.open();
      const page = main.page;
      await waitForRows(page, 1);
      await deliver(peers, 9, { subject: 'Later', at: MARCH_10 + DAY });
      // Held long enough that a busy machine still looks within it.
      await rig.delay('list_messages', 3500, { refresh: true });
      await page.locator('#refresh-btn').click();
      // While the server is asked, the row is still there to press.
      await page.waitForTimeout(700);
      assert.deepEqual(await rowSubjects(page), ['Early']);
      assert.equal(await page.locator('#msg-list .loading-row').count(), 0);
      await waitForRows(page, 2);
      assert.deepEqual(await rowSubjects(page), ['Later', 'Early']);

      await rig.delay('list_messages', 1500, { folder: 'Trash' });
      await page.locator('#folder-list .folder', { hasText: 'Trash' }).click();
      await page.locator('#msg-list .loading-row').waitFor();
      await page.waitForFunction(() => document.querySelector('#msg-list .empty-state h3')?.textContent === 'Nothing here');
      assertClean(main);
    });
  });

test('a paused account is never asked for anything, and no accounts at all shows the welcome', async () => {
  const paused = { ...accountRecord('acct-kim', 'Kim', 'kim@example.test'), paused: true };
  await withRig({ accounts: [paused] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    assert.equal(await page.locator('#account-list .acct.paused .acct-mail').textContent(), 'kim@example.test · paused');
    assert.deepEqual(await texts(page, '#msg-list .empty-state > *'),
      ['This account is paused.', 'Turn it back on in Settings → Accounts.']);
    assert.equal(await page.locator('#folder-list .folder').count(), 0);
    // First the composer the program keeps for the window, as every page asks.
    assert.deepEqual(await main.commands(),
      ['kept_composer', 'list_accounts', 'get_settings', 'opening_account', 'list_outbox', 'frontend_ready']);
    assertClean(main);
  });
  await withRig({}, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    assert.deepEqual(await texts(page, '#msg-list .empty-state > *'), ['No accounts yet', 'Add your first mailbox to get started.']);
    assert.deepEqual(await texts(page, '#reader-empty > *'), ['✉︎', 'Welcome to Tovra Email',
      "One clean inbox for every account you have. Signatures stay with the account they belong to, there's one " +
      'calendar rather than a tree of them, and every message is rendered so you can actually read it.',
      'Add your first account']);
    assert.deepEqual(await texts(page, '#account-list .side-empty'), ['No accounts yetClick to add your first one.']);
    assertClean(main);
  });
});

test('a search typed and left before its pause never replaces the list it was left for', async () => {
  await peers.createFolder(peers.user(5).name, 'Other');
  await deliver(peers, 5, { subject: 'Other row', at: MARCH_10, folder: 'Other' });
  await deliver(peers, 5, { subject: 'Inbox row', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[5, 'Kit']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    await page.locator('#search-btn').click();
    // Typed, then another folder picked at once, well within the pause.
    await page.evaluate(() => {
      const input = document.getElementById('search-input');
      input.value = 'Inbox';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      [...document.querySelectorAll('#folder-list .folder')].find((item) => item.textContent.includes('Other')).click();
    });
    await waitForRows(page, 1);
    // Past the search's pause: nothing was searched, the folder stays shown.
    await page.waitForTimeout(1000);
    assert.deepEqual(await callsOf(main, 'search_messages'), []);
    assert.deepEqual(await rowSubjects(page), ['Other row']);
    assert.equal(await page.evaluate(() => Mailbox.shownMailbox().searching), false);
    assertClean(main);
  });
});
