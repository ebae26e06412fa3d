// "Archived mail" over a year archive the back end wrote from Dovecot: the
// list and its search in the page, reading a message read-only, saving it as
// a message file and as a PDF, and putting it back on the server.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  answerConfirm, answerDialogs, callsOf, datedMessage, dialogsShown, mailAccount, menu, saveAccount,
  serverSubjects, toastTexts, utc, waitToast, withRig
} from './rig.mjs';


const rows = (page) => page.locator('#browse-list .archive-row').evaluateAll((items) =>
  items.map((row) => [row.querySelector('.archive-row-subject').textContent, row.querySelector('.archive-row-sub').textContent]));

async function chooseArchiveFile(page, file) {
  await answerDialogs(page, file);
  await page.click('#browse-open');
  await page.waitForFunction(() => !document.getElementById('browse-meta').hidden ||
    document.getElementById('browse-status').textContent !== '');
}

async function search(page, text) {
  await page.fill('#browse-search', text);
  await page.waitForTimeout(400);
}

function row(page, subject) {
  return page.locator('#browse-list .archive-row').filter({ has: page.locator(`.archive-row-subject:text-is("${subject}")`) });
}

async function press(page, subject, button) {
  await row(page, subject).hover();
  await row(page, subject).locator(`.archive-row-btns button:text-is("${button}")`).click();
}

const SERVER_BUTTONS = ['star-btn', 'unread-btn', 'archive-btn', 'delete-btn'];
const disabledButtons = (page) => page.evaluate((ids) => ids.map((id) => document.getElementById(id).disabled), SERVER_BUTTONS);

test('an archive of over 500 messages is listed, searched, read, exported and restored', async () => {
  await withRig({ servers: { users: 1 }, folder: true }, async (rig) => {
    const { peers, dir } = rig;
    const id = await saveAccount(rig, mailAccount(peers, 0, 'Ann'));
    const me = peers.user(0).name;
    const start = utc('2022-01-03T12:00:00Z');
    for (let n = 0; n < 505; n++) {
      await peers.deliver(me, datedMessage(start + n * 3600, { From: 'Bulk <bulk@shop.test>', To: me, Subject: `Offer ${n}` }));
    }
    await peers.deliver(me, datedMessage(utc('2022-06-01T12:00:00Z'),
      { From: 'Carol Jones <carol@example.test>', To: me, Subject: 'Quarterly report' }, 'Numbers are up.'));
    await peers.deliver(me, datedMessage(utc('2022-06-02T12:00:00Z'), { From: 'dave@example.test', To: me, Subject: '' }));
    await peers.deliver(me, datedMessage(utc('2022-06-03T12:00:00Z'), { To: me, Subject: 'Anonymous' }));
    await peers.deliver(me, datedMessage(utc('2021-04-01T12:00:00Z'), { From: 'Eve <eve@example.test>', To: me, Subject: 'Other year' }));
    const big = path.join(dir, 'big.zip');
    const small = path.join(dir, 'small.zip');
    for (const [year, file] of [[2022, big], [2021, small]]) {
      const made = await rig.invoke('archive_year', { accountId: id, folder: 'INBOX', year, path: file, deleteAfter: false });
      assert.equal(made.ok, true, JSON.stringify(made.value));
    }
    const index = (await rig.invoke('open_archive', { path: big })).value;

    const main = await rig.open();
    const { page } = main;
    await menu(page, 'browse-archive');
    assert.equal(await page.locator('#browse-title').textContent(), 'Archived mail');
    assert.equal(await page.locator('#browse-search').isHidden(), true);
    assert.equal(await page.locator('#browse-meta').isHidden(), true);

    await chooseArchiveFile(page, big);
    assert.deepEqual((await dialogsShown(page))[0], { kind: 'open', title: 'Open an archive', filters: [{ name: 'Zip archive', extensions: ['zip'] }] });
    assert.equal(await page.locator('#browse-title').textContent(), '2022 · INBOX');
    assert.match(await page.locator('#browse-meta').textContent(),
      new RegExp(`^508 messages from ${me.replace('.', '\\.')}, \\d+\\.\\d KB, archived ${index.created_iso.slice(0, 10)}\\.$`));
    assert.equal((await rows(page)).length, 500);
    assert.equal(await page.locator('#browse-list .loading-row').textContent(), 'Showing the first 500 of 508. Search to narrow it down.');

    // The search is the page's own: capitals match, and sender names count.
    const searches = [
      ['JONES', [['Quarterly report', 'Carol Jones · 2022-06-01 · ']]],
      ['dave', [['(no subject)', 'dave@example.test · 2022-06-02 · ']]],
      ['anonym', [['Anonymous', '(unknown) · 2022-06-03 · ']]],
      ['nobody at all', []],
    ];
    for (const [text, expected] of searches) {
      await search(page, text);
      const found = (await rows(page)).map(([subject, sub]) => [subject, sub.replace(/\d+(\.\d)? (B|KB)$/, '')]);
      assert.deepEqual(found, expected, text);
    }
    assert.equal(await page.locator('#browse-list .empty-state').textContent(), 'Nothing matches.');
    assert.equal((await callsOf(main, 'open_archive')).length, 1);
    await search(page, 'offer 1');
    assert.equal((await rows(page)).length, 1 + 10 + 100);
    assert.equal(await page.locator('#browse-list .loading-row').count(), 0);

    // Saved as a message file: the bytes the server held.
    await search(page, 'quarterly');
    const eml = path.join(dir, 'q.eml');
    await answerDialogs(page, eml);
    await press(page, 'Quarterly report', '.eml');
    await waitToast(page, 'Saved q.eml');
    const entry = index.messages.find((message) => message.subject === 'Quarterly report');
    const base = entry.file.split('/').pop();
    assert.deepEqual((await dialogsShown(page))[1], { kind: 'save', title: 'Save this message', defaultPath: base, filters: [{ name: 'Email message', extensions: ['eml'] }] });
    assert.match(readFileSync(eml, 'utf8'), /Subject: Quarterly report\r\n[\s\S]*Numbers are up\./);

    // Saved as PDF from its row.
    const pdf = path.join(dir, 'q.pdf');
    await answerDialogs(page, pdf);
    await press(page, 'Quarterly report', 'PDF');
    await waitToast(page, 'Saved q.pdf');
    assert.equal((await dialogsShown(page))[2].defaultPath, base.replace(/\.eml$/, '.pdf'));
    assert.deepEqual(await callsOf(main, 'export_archived_pdf'), [{ archivePath: big, file: entry.file, path: pdf }]);
    assert.match(readFileSync(pdf, 'utf8'), /^%PDF[\s\S]*Numbers are up\./);

    // Read in the reading pane, read-only.
    await press(page, 'Quarterly report', 'Open');
    await page.locator('#browse-modal').waitFor({ state: 'hidden' });
    assert.deepEqual(await page.evaluate(() => [Reader.shownMessage().subject, ArchiveBrowser.openedArchive().entry.file, document.querySelector('#msg-list .msg.active')]),
      ['Quarterly report', entry.file, null]);
    assert.deepEqual(await disabledButtons(page), [true, true, true, true]);
    await waitToast(page, 'Opened from the archive — read-only');
    assert.equal(await page.locator('#toasts .toast:has-text("Opened from the archive") button').textContent(), 'Save as PDF');

    // Another archive opened since: the reading pane's PDF still comes
    // from the archive the message was read from.
    await menu(page, 'browse-archive');
    assert.equal((await rows(page)).length, 0);
    await chooseArchiveFile(page, small);
    assert.deepEqual((await rows(page)).map((r) => r[0]), ['Other year']);
    const again = path.join(dir, 'again.pdf');
    await answerDialogs(page, again);
    await page.evaluate(() => document.getElementById('pdf-btn').click());
    await page.waitForFunction(() => window.__RIG__.calls.filter((c) => c.cmd === 'export_archived_pdf').length === 2);
    assert.deepEqual((await callsOf(main, 'export_archived_pdf'))[1], { archivePath: big, file: entry.file, path: again });

    // Put back into the folder the main window shows, not the archive's.
    await page.evaluate(() => Mailbox.selectFolder({ path: 'Archive', name: 'Archive', role: 'archive' }));
    await chooseArchiveFile(page, big);
    await search(page, 'dave');
    await press(page, '(no subject)', 'Restore');
    const asked = await answerConfirm(page, true);
    assert.deepEqual(asked, { title: 'Put this back on the server?',
      text: '"(no subject)" will be uploaded into Archive (Ann). It stays in the archive as well.', ok: 'Restore' });
    await waitToast(page, 'Restored to Archive');
    assert.deepEqual(await serverSubjects(rig, id, 'Archive'), ['']);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('a file that is no archive is reported in the browser, which keeps the archive opened before', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'tovra-browse-'));
  try {
    const notZip = path.join(dir, 'notes.zip');
    writeFileSync(notZip, 'plain text');
    await withRig({}, async (rig) => {
      const main = await rig.open();
      const { page } = main;
      await menu(page, 'browse-archive');
      await chooseArchiveFile(page, notZip);
      assert.equal(await page.locator('#browse-status').getAttribute('class'), 'status error');
      assert.match(await page.locator('#browse-status').textContent(), /is not a readable archive/);
      assert.equal(await page.locator('#browse-meta').isHidden(), true);
      assert.deepEqual(await page.evaluate(() => [ArchiveBrowser.openedArchive().file, ArchiveBrowser.openedArchive().index]), [null, null]);
      assert.deepEqual(await toastTexts(page), []);

      // Cancelling the picker does nothing at all.
      await answerDialogs(page, null);
      await page.click('#browse-open');
      await page.waitForTimeout(200);
      assert.equal((await callsOf(main, 'open_archive')).length, 1);
      assert.deepEqual(main.errors, []);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
