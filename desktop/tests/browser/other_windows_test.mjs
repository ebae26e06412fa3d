// What one window does reaches the others, and nothing says done when
// nothing was done, against Dovecot: a message starred and deleted in its
// own window leaves the main window's list and counts as the server has
// them; an archive, star or delete of a message another program moved away
// says it is no longer there; and a call a save of its account stopped
// still settles, so the dialogs waiting on it take their buttons back.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPeers } from './peers.mjs';
import {
  DAY, EMPTY_MAILBOX, MARCH_10, accountRecord, assertClean, deliver, folderEntries, menu, messageWindowQuery, rowSubjects,
  serverSubjects, toastTexts, until, waitForRows, waitToast, withRig
} from './rig.mjs';

let peers;
before(async () => { peers = await startPeers({ users: 4 }); });
after(async () => { await peers.stop(); });

const inboxCount = async (page) => (await folderEntries(page)).find((entry) => entry[1] === 'Inbox')[2];
const starredRows = (page) => page.locator('#msg-list .msg', { has: page.locator('.star') })
  .locator('.msg-subject').allTextContents();
const marks = (page) => page.locator('#account-list .acct-problem').evaluateAll((items) =>
  items.map((item) => item.getAttribute('aria-label')));

test('a message read, starred and deleted in its own window: the main window\'s row and Inbox count follow', async () => {
  await deliver(peers, 0, { subject: 'Inbox one', at: MARCH_10 });
  await deliver(peers, 0, { subject: 'Inbox two', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[0, 'Ann']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    await waitForRows(main.page, 2);
    assert.equal(await inboxCount(main.page), '2');

    const win = await rig.open({ label: 'msg-1', query: await messageWindowQuery(rig, id, 'INBOX', 1) });
    await win.page.waitForFunction(() => document.querySelector('#reader-content h1') !== null);
    // Shown is read: the main window's count follows.
    await until('the Inbox count after reading', async () => (await inboxCount(main.page)) === '1');

    await win.page.click('#star-btn');
    await until('the star in the main list', async () => (await starredRows(main.page)).includes('Inbox one'));

    await win.page.click('#delete-btn');
    await waitToast(win.page, 'Moved to Trash');
    await waitForRows(main.page, 1);
    assert.deepEqual(await rowSubjects(main.page), ['Inbox two']);
    assert.equal(await inboxCount(main.page), '1');
    assert.deepEqual(await serverSubjects(rig, id, 'Trash'), ['Inbox one ★']);
    assertClean(main);
    assertClean(win);
  });
});

test('an archive, a star or a delete of a message another program moved away says it is no longer there, '
  + 'and nothing says done', async () => {
  for (const [subject, at] of [['Archive me', MARCH_10], ['Star me', MARCH_10 + DAY], ['Delete me', MARCH_10 + 2 * DAY]]) {
    await deliver(peers, 1, { subject, at });
  }
  // The other program: the same mailbox through an account of its own.
  await withRig({ peers, mailAccounts: [[1, 'Home'], [1, 'Elsewhere', { in_unified: false }]] }, async (rig) => {
    const [home, elsewhere] = rig.accountIds;
    const main = await rig.open();
    const { page } = main;
    await page.locator('#account-list .acct', { hasText: 'Home' }).click();
    await waitForRows(page, 3);
    const listed = await rig.invoke('list_messages', { accountId: elsewhere, folder: 'INBOX', refresh: true });
    const rowOf = (subject) => listed.value.find((row) => row.subject === subject);

    for (const [subject, button] of [['Archive me', '#archive-btn'], ['Star me', '#star-btn'], ['Delete me', '#delete-btn']]) {
      await page.locator('#msg-list .msg', { hasText: subject }).click();
      await page.locator('#reader-content h1', { hasText: subject }).waitFor();
      // Opened, it is marked read on the server after it is shown; the other
      // program moves it only once that is done, as these letters expect.
      await until(`${subject} read on the server`, async () => {
        const now = await rig.invoke('list_messages', { accountId: elsewhere, folder: 'INBOX', refresh: true });
        return now.value.some((row) => row.subject === subject && row.seen);
      });
      const row = rowOf(subject);
      const moved = await rig.invoke('move_messages', { accountId: elsewhere, folder: 'INBOX', uids: [row.uid], dest: 'Junk',
        uidValidity: row.uid_validity, accountVersion: row.account_version });
      assert.equal(moved.ok, true, JSON.stringify(moved.value));
      await page.click(button);
      await waitToast(page, 'that message is no longer in INBOX');
      await until(`${subject} out of the list`, async () => !(await rowSubjects(page)).includes(subject));
      assert.deepEqual(await marks(page), [], `${subject}: the account is not the one at fault`);
    }
    const said = await toastTexts(page);
    for (const done of ['Archived', 'Moved to Trash', 'Deleted']) assert.equal(said.includes(done), false, done);
    assert.deepEqual(await serverSubjects(rig, home, 'Junk'), ['Archive me', 'Delete me', 'Star me']);
    assert.deepEqual(await serverSubjects(rig, home, 'Archive'), []);
    assert.deepEqual(await serverSubjects(rig, home, 'Trash'), []);
    assertClean(main);
  });
});

test('a call a save of its account stopped settles without a failure: the dialogs take their buttons back', async () => {
  const stopped = { stopped: true, message: 'the work was stopped because the account changed' };
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const main = await rig.open({
      answering: { ...EMPTY_MAILBOX, list_folders: [], archivable_years: [{ year: 2023, count: 8 }],
        suggested_archive_name: 'tovra-email-ann-2023.zip' },
      failing: { cleanup_scan: stopped, archive_year: stopped },
    });
    const { page } = main;
    await menu(page, 'cleanup');
    await page.locator('#cleanup-modal').waitFor();
    await page.click('#cleanup-scan');
    await page.waitForFunction(() => !document.getElementById('cleanup-scan').disabled);
    assert.equal(await page.locator('#cleanup-status').textContent(), stopped.message);
    await page.evaluate(() => Dialogs.hideModal('cleanup-modal'));

    await menu(page, 'archive-year');
    await page.click('#archive-years .archive-year');
    await page.evaluate(() => window.__RIG__.answers.push('/a/2023.zip'));
    await page.click('#archive-go');
    await page.waitForFunction((text) => document.getElementById('archive-status').textContent === text, stopped.message);
    assert.equal(await page.locator('#archive-go').isEnabled(), true);
    assert.equal(await page.locator('#archive-modal').isVisible(), true);
    assert.deepEqual(await toastTexts(page), []);
    assert.deepEqual(await marks(page), []);
    assertClean(main);
  });
});
