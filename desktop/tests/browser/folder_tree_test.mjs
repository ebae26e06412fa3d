// The sidebar's folders as the back end arranges them from Dovecot: each
// under its parent at its depth, whatever sorts between them by role or name;
// names Dovecot keeps in modified UTF-7 shown decoded and opened by the
// server's own name; a folder that holds no mail drawn as a plain heading
// only where folders under it are shown.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { startPeers } from './peers.mjs';
import { MARCH_10, assertClean, callsOf, deliver, folderEntries, rowSubjects, waitForRows, withRig } from './rig.mjs';

let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });

test('folders under their parents, at their depth, with decoded names that open by the server name', async () => {
  const user = peers.user(0).name;
  for (const folder of ['Archive/2024', 'Archive/2023', 'Work', 'Work/Projects', 'Work/Projects/Q1',
    'Work/Projects/Q1/Notes', 'Lists/debian-devel', 'Entw&APw-rfe']) {
    await peers.createFolder(user, folder);
  }
  await deliver(peers, 0, { subject: 'Inbox row', at: MARCH_10 });
  await deliver(peers, 0, { subject: 'Ein Entwurf', at: MARCH_10, folder: 'Entw&APw-rfe' });
  await withRig({ peers, mailAccounts: [[0, 'Ann']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    // [icon, name, unread, indent, active], top to bottom.
    assert.deepEqual(await folderEntries(page), [
      ['📥', 'Inbox', '1', '8px', true],
      ['📝', 'Drafts', '', '8px', false],
      ['📤', 'Sent', '', '8px', false],
      ['🗄', 'Archive', '', '8px', false],
      ['📁', '2023', '', '20px', false],
      ['📁', '2024', '', '20px', false],
      ['⚠︎', 'Junk', '', '8px', false],
      ['🗑', 'Trash', '', '8px', false],
      ['📁', 'Entwürfe', '1', '8px', false],
      ['📁', 'Lists/debian-devel', '', '8px', false],
      ['📁', 'Work', '', '8px', false],
      ['📁', 'Projects', '', '20px', false],
      ['📁', 'Q1', '', '32px', false],
      ['📁', 'Notes', '', '44px', false],
    ]);

    await page.locator('#folder-list .folder', { hasText: 'Entwürfe' }).click();
    await page.waitForFunction(() => document.querySelector('#msg-list .msg .msg-subject')?.textContent === 'Ein Entwurf');
    assert.deepEqual(await rowSubjects(page), ['Ein Entwurf']);
    assert.equal(await page.locator('#list-title').textContent(), 'Entwürfe');
    assert.equal(await page.locator('#folder-list .folder.active .fname').textContent(), 'Entwürfe');
    assert.deepEqual((await callsOf(main, 'list_messages')).map((args) => args.folder), ['INBOX', 'Entw&APw-rfe']);
    assertClean(main);
  });
});

test('a folder that holds no mail is a heading above its folders and is left out without them', async () => {
  const folder = (path, role, depth, selectable = true) =>
    ({ path, name: path.split('/').pop(), delimiter: '/', role, depth, selectable, total: 0, unseen: 0 });
  const listing = [folder('INBOX', 'inbox', 0), folder('[Gmail]', 'other', 0, false), folder('[Gmail]/Drafts', 'drafts', 1),
    folder('[Gmail]/Empty', 'other', 1, false), folder('[Gmail]/Empty/Closed', 'other', 2, false),
    folder('[Gmail]/Sent Mail', 'sent', 1), folder('Shared', 'other', 0, false), folder('Label', 'other', 0)];
  await withRig({ peers, mailAccounts: [[1, 'Bo']] }, async (rig) => {
    const main = await rig.open({ answering: { list_folders: listing, list_messages: [] } });
    const page = main.page;
    await page.waitForFunction(() => document.querySelectorAll('#folder-list .folder').length === 5);
    assert.deepEqual(await folderEntries(page), [
      ['📥', 'Inbox', '', '8px', true],
      ['📁', '[Gmail]', '', '8px', false],
      ['📝', 'Drafts', '', '20px', false],
      ['📤', 'Sent Mail', '', '20px', false],
      ['📁', 'Label', '', '8px', false],
    ]);
    const heading = page.locator('#folder-list .folder.heading');
    assert.deepEqual(await heading.evaluateAll((rows) => rows.map((row) => [row.tagName, row.textContent])),
      [['DIV', '📁[Gmail]']]);
    await heading.click();
    assert.deepEqual((await callsOf(main, 'list_messages')).map((args) => args.folder), ['INBOX']);
    assert.equal(await page.locator('#list-title').textContent(), 'Inbox');
    assertClean(main);
  });
});
