// "Archive a year" against Dovecot: the years that hold mail, the zip written
// where the user chose, the removal asked after the save dialog and said as
// it really happens, and the dialog's failures.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import {
  EMPTY_MAILBOX, accountRecord, answerConfirm, answerDialogs, callsOf, datedMessage, dialogsShown, folderEntries,
  mailAccount, menu, saveAccount, serverSubjects, toastTexts, until, utc, waitToast, withRig
} from './rig.mjs';


const unreadIn = async (page, name) => (await folderEntries(page)).find((entry) => entry[1] === name)[2];

const years = (page) => page.locator('#archive-years .archive-year').evaluateAll((rows) =>
  rows.map((row) => [row.querySelector('.yr').textContent, row.querySelector('.n').textContent, row.classList.contains('active')]));

async function openArchiveDialog(page) {
  await menu(page, 'archive-year');
  await page.waitForFunction(() => document.getElementById('archive-status').textContent === '' ||
    /error/.test(document.getElementById('archive-status').className));
}

test('a year is archived to the chosen zip, and removed from the server only after the save dialog and a yes', async () => {
  await withRig({ servers: { users: 1 }, folder: true }, async (rig) => {
    const { peers, dir } = rig;
    const id = await saveAccount(rig, mailAccount(peers, 0, 'Work & Home'));
    const me = peers.user(0).name;
    for (const [day, subject] of [['2023-02-01', 'Old one'], ['2023-05-01', 'Old two'], ['2024-07-01', 'Middle'], ['2026-03-01', 'Current']]) {
      await peers.deliver(me, datedMessage(utc(`${day}T12:00:00Z`), { From: 'Ann <ann@example.test>', To: me, Subject: subject }));
    }
    const main = await rig.open();
    const { page } = main;
    await until('the Inbox count', async () => (await unreadIn(page, 'Inbox')) === '4');
    await openArchiveDialog(page);
    assert.deepEqual(await years(page), [
      ['2026', '1 message — this year, still in progress', false], ['2024', '1 message', false], ['2023', '2 messages', false],
    ]);
    assert.equal(await page.locator('#archive-go').isDisabled(), true);
    assert.equal(await page.locator('#archive-delete').isChecked(), false);
    assert.match(await page.locator('#archive-delete-note').textContent(), /go to Trash/);

    // Anywhere on a row chooses it.
    await page.click('#archive-years .archive-year:nth-child(3) .n');
    assert.deepEqual((await years(page)).map((row) => row[2]), [false, false, true]);
    assert.equal(await page.locator('#archive-go').isEnabled(), true);

    const zip = path.join(dir, 'work-2023.zip');
    await page.check('#archive-delete');
    await answerDialogs(page, zip);
    await page.click('#archive-go');
    const declined = await answerConfirm(page, false);
    assert.deepEqual(await dialogsShown(page), [
      { kind: 'save', title: 'Save the 2023 archive', defaultPath: 'tovra-email-work-home-2023.zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }] },
    ]);
    assert.equal(declined.title, 'Archive 2023 and remove it from the server?');
    assert.equal(declined.text, 'Everything from 2023 in INBOX will be saved to the zip and then moved to Trash in Work & Home. ' +
      'The zip is written and checked first, so nothing is removed unless it saved — once Trash is emptied, the file is the only copy.');
    assert.equal(declined.ok, 'Archive and remove');
    assert.deepEqual(await callsOf(main, 'archive_year'), []);
    assert.equal(existsSync(zip), false);

    await answerDialogs(page, zip);
    await page.click('#archive-go');
    await answerConfirm(page, true);
    await waitToast(page, /^Archived 2 messages \(\d+(\.\d)? (B|KB)\), 2 removed from the server$/);
    assert.equal(await page.locator('#archive-modal').isHidden(), true);
    assert.deepEqual(await callsOf(main, 'archive_year'), [{ accountId: id, folder: 'INBOX', year: 2023, path: zip, deleteAfter: true }]);
    assert.equal(existsSync(zip), true);
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['Current •', 'Middle •']);
    assert.deepEqual(await serverSubjects(rig, id, 'Trash'), ['Old one •', 'Old two •']);
    // The sidebar's counts are the server's again, without choosing the account anew.
    await until('the counts after the removal', async () =>
      (await unreadIn(page, 'Inbox')) === '2' && (await unreadIn(page, 'Trash')) === '2');

    // Kept as a backup: no question, nothing removed, no removal in the toast.
    await openArchiveDialog(page);
    assert.deepEqual((await years(page)).map((row) => row[0]), ['2026', '2024']);
    assert.equal(await page.locator('#archive-delete').isChecked(), true);
    await page.uncheck('#archive-delete');
    await page.click('#archive-years .archive-year:nth-child(2)');
    await answerDialogs(page, path.join(dir, 'work-2024.zip'));
    await page.click('#archive-go');
    await waitToast(page, /^Archived 1 message \(\d+(\.\d)? (B|KB)\)$/);
    assert.equal(await page.locator('#confirm-modal').isHidden(), true);
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['Current •', 'Middle •']);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('an empty folder has nothing to archive; a failed name suggestion and a failed archive are handled in the dialog', async () => {
  await withRig({ servers: { users: 1 } }, async (rig) => {
    const { peers } = rig;
    const me = peers.user(0).name;
    const id = await saveAccount(rig, mailAccount(peers, 0, 'Ann'));
    await peers.deliver(me, datedMessage(utc('2023-02-01T12:00:00Z'), { From: 'Bob <bob@example.test>', To: me, Subject: 'Hi' }));
    const main = await rig.open({
      failing: { suggested_archive_name: 'no account with id x', archive_year: 'could not write /nowhere/a.zip: Permission denied' },
    });
    const { page } = main;
    await page.evaluate(() => Mailbox.selectFolder({ path: 'Junk', name: 'Junk', role: 'junk' }));
    await openArchiveDialog(page);
    assert.equal(await page.locator('#archive-years h3').textContent(), 'Nothing to archive');
    assert.equal(await page.locator('#archive-years p').textContent(), 'Junk has no mail older than this year.');
    assert.equal(await page.locator('#archive-go').isDisabled(), true);

    await page.evaluate(() => Mailbox.selectFolder({ path: 'INBOX', name: 'INBOX', role: 'inbox' }));
    await openArchiveDialog(page);
    await page.click('#archive-years .archive-year');
    await answerDialogs(page, '/nowhere/a.zip');
    await page.click('#archive-go');
    await page.waitForFunction(() => document.getElementById('archive-status').className === 'status error');
    assert.equal((await dialogsShown(page))[0].defaultPath, 'tovra-email-2023.zip');
    assert.equal(await page.locator('#archive-status').textContent(), 'could not write /nowhere/a.zip: Permission denied');
    assert.equal(await page.locator('#archive-modal').isVisible(), true);
    assert.equal(await page.locator('#archive-go').isEnabled(), true);
    assert.deepEqual(await toastTexts(page), []);
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['Hi •']);
    assert.deepEqual(main.errors, []);
  });
});

test('the archive report: removals in the toast, each problem a toast of its own, the list reloaded only after removals', async () => {
  const reports = [
    { report: { path: '/a/2023.zip', archived: 8, deleted: 0, total_bytes: 2048, problems: ['message 4: gone', 'message 9: gone'] },
      toasts: [['Archived 8 messages (2.0 KB)', false], ['message 4: gone', true], ['message 9: gone', true]], reloads: [] },
    { report: { path: '/a/2023.zip', archived: 1, deleted: 1, total_bytes: 300, problems: [] },
      toasts: [['Archived 1 message (300 B), 1 removed from the server', false]], reloads: [true] },
  ];
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    for (const { report, toasts, reloads } of reports) {
      const main = await rig.open({
        answering: { ...EMPTY_MAILBOX, list_folders: [], archivable_years: [{ year: 2023, count: 8 }], suggested_archive_name: 'tovra-email-ann-2023.zip', archive_year: report },
      });
      const { page } = main;
      await openArchiveDialog(page);
      await page.click('#archive-years .archive-year');
      await answerDialogs(page, '/a/2023.zip');
      const before = (await main.calls()).length;
      await page.click('#archive-go');
      await page.locator('#archive-modal').waitFor({ state: 'hidden' });
      // The list's reloads, by the refresh each asked for.
      const listed = (await main.calls()).slice(before).filter((entry) => entry.cmd === 'list_messages');
      const shown = await page.locator('#toasts .toast').evaluateAll((items) =>
        items.map((item) => [item.firstChild.textContent, item.classList.contains('error')]));
      assert.deepEqual(shown, toasts);
      assert.deepEqual(listed.map((entry) => entry.args.refresh), reloads);
      assert.deepEqual(main.errors, []);
      await main.close();
    }
  });
});
