// Save as PDF from the main page: the suggested file name, the save picker
// before any back-end work, the PDF the back end writes for a message on
// Dovecot, and every way the flow can stop.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  EMPTY_MAILBOX, accountRecord, answerDialogs, callsOf, datedMessage, dialogsShown, mailAccount, menu,
  saveAccount, toastTexts, utc, withRig
} from './rig.mjs';


const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');

test('the suggested PDF name: local date, then the subject reduced to letters, digits, spaces and dashes', async () => {
  // The rig's clock is 2026-03-14 in New York.
  const cases = [
    { date: utc('2025-03-07T12:00:00Z'), subject: 'Re: Q1 plan / draft #2', name: '2025-03-07 Re Q1 plan draft 2.pdf' },
    { date: utc('2025-03-07T12:00:00Z'), subject: '?!/#: -- ', name: '2025-03-07 --.pdf' },
    { date: utc('2025-03-07T12:00:00Z'), subject: '?!/#:* ', name: '2025-03-07.pdf' },
    { date: utc('2025-03-07T12:00:00Z'), subject: '', name: '2025-03-07.pdf' },
    { date: 0, subject: 'Undated', name: '2026-03-14 Undated.pdf' },
    { date: utc('2025-01-02T03:00:00Z'), subject: 'Late night', name: '2025-01-01 Late night.pdf' },
    { date: utc('2025-03-07T12:00:00Z'), subject: 'Über café – déjà\tvu\n2', name: '2025-03-07 Über café déjà vu 2.pdf' },
    { date: utc('2025-03-07T12:00:00Z'), subject: `${'a'.repeat(59)} tail`, name: `2025-03-07 ${'a'.repeat(59)}.pdf` },
    { date: utc('2025-03-07T12:00:00Z'), subject: `${'é'.repeat(58)}😀xyz`, name: `2025-03-07 ${'é'.repeat(58)} x.pdf` },
    // Cut by characters, not by UTF-16 units.
    { date: utc('2025-03-07T12:00:00Z'), subject: '𝐀'.repeat(61), name: `2025-03-07 ${'𝐀'.repeat(60)}.pdf` },
  ];
  await withRig({ accounts: [ann] }, async (rig) => {
    const { page, errors } = await rig.open();
    for (const { date, subject, name } of cases) {
      assert.equal(await page.evaluate((envelope) => PdfExport.pdfFileName(envelope), { date, subject }), name, subject);
    }
    assert.deepEqual(errors, []);
  });
});

test('a message on the server is saved as PDF where the user chose, and the toast shows it in Files', async () => {
  await withRig({ servers: { users: 1 }, folder: true }, async (rig) => {
    const { peers, dir } = rig;
    const id = await saveAccount(rig, mailAccount(peers, 0, 'Ann'));
    await peers.deliver(peers.user(0).name, datedMessage(utc('2026-03-13T17:00:00Z'),
      { From: 'Bob <bob@example.test>', To: peers.user(0).name, Subject: 'Lunch: Friday?' }, 'See you at noon.'));
    const main = await rig.open();
    const { page } = main;
    const opened = await page.evaluate(async (accountId) => {
      const rows = await Call.call('list_messages', { accountId, folder: 'INBOX', refresh: true });
      await Reader.openMessage({ ...rows[0], seen: true });
      return Reader.shownMessage().uid;
    }, id);

    const target = path.join(dir, 'lunch.pdf');
    await answerDialogs(page, target);
    await page.evaluate(() => document.getElementById('pdf-btn').click());
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 0);
    assert.deepEqual(await dialogsShown(page), [
      { kind: 'save', title: 'Save as PDF', defaultPath: '2026-03-13 Lunch Friday.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    ]);
    const [exported] = await callsOf(main, 'export_pdf');
    assert.deepEqual(exported, { accountId: id, folder: 'INBOX', uid: opened, path: target,
      uidValidity: exported.uidValidity, accountVersion: exported.accountVersion });
    assert.ok(exported.uidValidity > 0 && Number.isInteger(exported.accountVersion), JSON.stringify(exported));
    const written = readFileSync(target, 'utf8');
    assert.match(written, /^%PDF/);
    assert.match(written, /See you at noon\./);
    assert.deepEqual(await toastTexts(page), ['Saved lunch.pdf']);
    assert.equal(await page.locator('#status-text').textContent(), 'Ready');
    await page.click('#toasts .toast button:text-is("Show in Files")');
    await page.waitForFunction(() => window.__RIG__.calls.some((entry) => entry.cmd === 'reveal_file'));
    assert.deepEqual(await callsOf(main, 'reveal_file'), [{ path: target }]);
    assert.deepEqual(await toastTexts(page), []);

    // The menu item runs the same flow; cancelling the picker does nothing.
    await answerDialogs(page, null);
    await menu(page, 'export-pdf');
    await page.waitForFunction(() => window.__RIG__.dialogs.length === 2);
    await page.waitForTimeout(200);
    assert.equal((await callsOf(main, 'export_pdf')).length, 1);
    assert.deepEqual(await toastTexts(page), []);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('Save as PDF stops with one sentence: nothing open, no account, a refused picker or a failed export', async () => {
  const message = { account_id: 'acct-ann', folder: 'INBOX', uid: 7, subject: 'Plan', date: utc('2026-03-01T12:00:00Z') };
  const cases = [
    { selected: null, toast: 'Open a message first', picker: false },
    { selected: { ...message, account_id: '' }, toast: "This message can't be exported — reopen it and try again", picker: false },
    { selected: message, failing: { export_pdf: 'could not write /nowhere/plan.pdf: Permission denied' },
      toast: 'could not write /nowhere/plan.pdf: Permission denied', picker: true },
    { selected: message, failing: { export_pdf: '   ' }, toast: 'Could not save the PDF', picker: true },
  ];
  await withRig({ accounts: [ann] }, async (rig) => {
    for (const { selected, failing = {}, toast, picker } of cases) {
      const main = await rig.open({ failing, answering: { ...EMPTY_MAILBOX, open_message: selected } });
      const { page } = main;
      if (selected) await page.evaluate((msg) => Reader.openMessage({ ...msg, seen: true }), selected);
      await answerDialogs(page, '/tmp/plan.pdf');
      await menu(page, 'export-pdf');
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 0);
      await page.waitForTimeout(100);
      assert.deepEqual(await toastTexts(page), [toast], toast);
      assert.equal((await dialogsShown(page)).length, picker ? 1 : 0, toast);
      assert.equal(await page.locator('#status-text').textContent(), 'Ready', toast);
      assert.equal(existsSync('/tmp/plan.pdf'), false, toast);
      assert.deepEqual(main.errors, [], toast);
      await main.close();
    }
  });
});
