// The clean-up dialog against Dovecot: the groups a scan finds in dated mail,
// a message matched by two groups counted and deleted once, the wording where
// a delete goes to Trash and where it is for good, and scans that fail.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  EMPTY_MAILBOX, accountRecord, answerConfirm, callsOf, datedMessage, mailAccount, menu, saveAccount,
  serverSubjects, toastTexts, utc, waitToast, withRig
} from './rig.mjs';



function cards(page) {
  return page.locator('#cleanup-results .cleanup-group').evaluateAll((items) => items.map((card) => {
    const box = card.querySelector('input');
    return {
      id: box.value,
      checked: box.checked,
      disabled: box.disabled,
      empty: card.classList.contains('empty'),
      count: card.querySelector('.cleanup-count').firstChild.textContent,
      examples: [...card.querySelectorAll('.cleanup-example')].map((line) => line.textContent),
    };
  }));
}

const footer = (page) => page.evaluate(() => ({
  button: document.getElementById('cleanup-delete').textContent,
  disabled: document.getElementById('cleanup-delete').disabled,
  hidden: document.getElementById('cleanup-delete').hidden,
  status: document.getElementById('cleanup-status').textContent,
  statusClass: document.getElementById('cleanup-status').className,
}));

async function scan(page) {
  await page.click('#cleanup-scan');
  await page.waitForFunction(() => !document.getElementById('cleanup-scan').disabled);
}

async function setTick(page, id, on) {
  const box = page.locator(`#cleanup-results input[value="${id}"]`);
  if ((await box.isChecked()) !== on) await box.click();
}

test('a scan lists the groups; a message in two ticked groups counts once; the delete goes to Trash and says so', async () => {
  await withRig({ servers: { users: 1 } }, async (rig) => {
    const { peers } = rig;
    const id = await saveAccount(rig, mailAccount(peers, 0, 'Ann'));
    const me = peers.user(0).name;
    const mail = [
      ['2024-06-01', { From: 'Shop <news@shop.test>', Subject: 'Summer sale', 'List-Id': '<sale.shop.test>' }, 'S'],
      ['2024-06-02', { From: 'Bank <noreply@bank.test>', Subject: 'Statement ready', 'List-Unsubscribe': '<mailto:u@bank.test>' }, ''],
      ['2024-06-03', { From: 'no-reply@alerts.test', Subject: '' }, ''],
    ];
    for (const [day, headers, flags] of mail) {
      await peers.deliver(me, { ...datedMessage(utc(`${day}T12:00:00Z`), { To: me, ...headers }), flags });
    }
    // Recent by the server's own clock, whenever the test runs.
    const lastMonth = Math.floor(Date.now() / 1000) - 30 * 86400;
    await peers.deliver(me, datedMessage(lastMonth,
      { From: 'Shop <news@shop.test>', To: me, Subject: 'Spring sale', 'List-Id': '<sale.shop.test>' }));

    const main = await rig.open();
    const { page } = main;
    await menu(page, 'cleanup');
    await page.locator('#cleanup-modal').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#cleanup-modal-title').textContent(), 'Clean up INBOX · Ann');
    await page.waitForFunction(() => /goes to Trash first/.test(document.getElementById('cleanup-info').textContent));
    assert.deepEqual(await page.evaluate(() => [document.getElementById('cleanup-age').value, document.getElementById('cleanup-size').value]),
      ['365', '5']);
    assert.deepEqual(await footer(page), { button: 'Delete selected', disabled: false, hidden: true, status: '', statusClass: 'status' });

    await scan(page);
    assert.deepEqual((await callsOf(main, 'cleanup_scan'))[0], { accountId: id, folder: 'INBOX', options: { older_than_days: 365, larger_than_mb: 5 } });
    const shop = 'Shop — Summer sale · Jun 1, 2024';
    const bank = 'Bank — Statement ready · Jun 2, 2024';
    const alert = 'no-reply@alerts.test — (no subject) · Jun 3, 2024';
    assert.deepEqual(await cards(page), [
      { id: 'old-newsletters', checked: true, disabled: false, empty: false, count: '2', examples: [bank, shop] },
      { id: 'noreply', checked: true, disabled: false, empty: false, count: '2', examples: [alert, bank] },
      { id: 'large', checked: false, disabled: true, empty: true, count: 'none', examples: [] },
      { id: 'unanswered', checked: false, disabled: false, empty: false, count: '1', examples: [shop] },
      { id: 'never-opened', checked: false, disabled: false, empty: false, count: '2', examples: [alert, bank] },
      { id: 'junk', checked: false, disabled: true, empty: true, count: 'none', examples: [] },
    ]);
    // The statement matches both ticked groups: three messages, not four.
    assert.match((await footer(page)).button, /^Delete 3 messages$/);
    assert.match((await footer(page)).status, /^About \d+(\.\d)? (B|KB) freed$/);

    // Nothing ticked: nothing to delete, nothing freed.
    await setTick(page, 'old-newsletters', false);
    await setTick(page, 'noreply', false);
    assert.deepEqual(await footer(page), { button: 'Delete selected', disabled: true, hidden: false, status: '', statusClass: 'status' });
    await setTick(page, 'old-newsletters', true);
    await setTick(page, 'noreply', true);

    // Declined: nothing leaves the server.
    await page.click('#cleanup-delete');
    const asked = await answerConfirm(page, false);
    assert.equal(asked.title, 'Delete 3 messages?');
    assert.match(asked.text, /^They'll be moved to Trash, freeing about .+ in INBOX \(Ann\)\. You can get them back from Trash\.$/);
    assert.equal(asked.ok, 'Delete 3');
    assert.equal((await callsOf(main, 'cleanup_delete')).length, 0);

    await page.click('#cleanup-delete');
    await answerConfirm(page, true);
    await page.locator('#cleanup-modal').waitFor({ state: 'hidden' });
    await waitToast(page, 'Moved 3 messages to Trash');
    const sent = (await callsOf(main, 'cleanup_delete'))[0];
    assert.equal(sent.uids.length, 3);
    assert.equal(new Set(sent.uids).size, 3);
    // The mailbox the groups were found in goes back with their UIDs.
    assert.ok(Number.isInteger(sent.uidValidity) && sent.uidValidity > 0, JSON.stringify(sent));
    assert.ok(Number.isInteger(sent.accountVersion), JSON.stringify(sent));
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['Spring sale •']);
    assert.deepEqual(await serverSubjects(rig, id, 'Trash'), [' •', 'Statement ready •', 'Summer sale']);

    // In the Trash folder a delete is for good, and the texts say so.
    await page.evaluate(() => Mailbox.selectFolder({ path: 'Trash', name: 'Trash', role: 'trash' }));
    await menu(page, 'cleanup');
    assert.equal(await page.locator('#cleanup-modal-title').textContent(), 'Clean up Trash · Ann');
    assert.match(await page.locator('#cleanup-info').textContent(), /deleted for good/);
    assert.equal(await page.locator('#cleanup-results').textContent(), '');
    await scan(page);
    for (const group of ['old-newsletters', 'noreply']) await setTick(page, group, false);
    await setTick(page, 'unanswered', true);
    assert.equal((await footer(page)).button, 'Delete 1 message');
    await page.click('#cleanup-delete');
    const last = await answerConfirm(page, true);
    assert.equal(last.title, 'Delete 1 message?');
    assert.match(last.text, /^They'll be removed from the server for good, freeing about .+ in Trash \(Ann\)\. This can't be undone\.$/);
    assert.equal(last.ok, 'Delete 1');
    await page.locator('#cleanup-modal').waitFor({ state: 'hidden' });
    await waitToast(page, 'Deleted 1 message for good');
    assert.deepEqual(await serverSubjects(rig, id, 'Trash'), [' •', 'Statement ready •']);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('an account whose folders hold no Trash is told its delete is for good', async () => {
  const noTrash = [{ path: 'INBOX', name: 'INBOX', role: 'inbox' }, { path: 'Sent', name: 'Sent', role: 'sent' }];
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const main = await rig.open({
      answering: {
        ...EMPTY_MAILBOX,
        list_folders: noTrash,
        cleanup_scan: [{ id: 'noreply', label: 'No-reply', description: 'd', default_on: true, count: 2, bytes: 2048, uids: [4, 9],
                         examples: [] }],
        cleanup_delete: 2,
      },
    });
    const { page } = main;
    await menu(page, 'cleanup');
    await scan(page);
    await page.click('#cleanup-delete');
    const asked = await answerConfirm(page, true);
    assert.match(asked.text, /^They'll be removed from the server for good, freeing about 2\.0 KB in INBOX \(Ann\)\./);
    await page.locator('#cleanup-modal').waitFor({ state: 'hidden' });
    assert.deepEqual(await toastTexts(page), ['Deleted 2 messages for good']);
    assert.match(await page.locator('#cleanup-info').textContent(), /deleted for good/);
  });
});

test('the freed size shares each group out over the messages it adds; examples end with how many more', async () => {
  const groups = [
    { id: 'a', label: 'Group A', description: 'First', default_on: true, count: 4, bytes: 4000, uids: [1, 2, 3, 4],
      examples: [{ from: 'Ann', subject: 'One', date: 0, bytes: 1000 }] },
    { id: 'b', label: 'Group B', description: 'Second', default_on: true, count: 2, bytes: 3000, uids: [3, 5], examples: [] },
    { id: 'c', label: 'Group C', description: 'Third', default_on: false, count: 3, bytes: 0, uids: [1, 6, 7], examples: [] },
  ];
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const main = await rig.open({ answering: { cleanup_scan: groups, list_folders: [] } });
    const { page } = main;
    await menu(page, 'cleanup');
    await scan(page);
    // A: 4000; B adds only uid 5, half of its 3000.
    assert.deepEqual(await footer(page), { button: 'Delete 5 messages', disabled: false, hidden: false, status: 'About 5.4 KB freed', statusClass: 'status' });
    assert.deepEqual((await cards(page))[0].examples, ['Ann — One · ', '…and 3 more']);
    assert.equal(await page.locator('#cleanup-results .cleanup-group').nth(0).locator('.cleanup-size').textContent(), '3.9 KB');
    assert.equal(await page.locator('#cleanup-results .cleanup-group').nth(2).locator('.cleanup-size').count(), 0);
    await setTick(page, 'c', true);
    assert.deepEqual(await footer(page), { button: 'Delete 7 messages', disabled: false, hidden: false, status: 'About 5.4 KB freed', statusClass: 'status' });
    await page.click('#cleanup-delete');
    await answerConfirm(page, false);
    assert.deepEqual(await callsOf(main, 'cleanup_delete'), []);

    // A scan that finds nothing says so and offers no delete.
    await page.evaluate(() => { window.__RIG__.answering.cleanup_scan = [{ id: 'a', label: 'A', description: '', default_on: true, count: 0, bytes: 0, uids: [], examples: [] }]; });
    await scan(page);
    assert.equal(await page.locator('#cleanup-results h3').textContent(), 'Nothing to clean up');
    assert.equal(await page.locator('#cleanup-results p').textContent(), 'No messages matched. Try a shorter age, or a smaller size.');
    assert.equal((await footer(page)).hidden, true);
    assert.deepEqual(main.errors, []);
  });
});

test('a scan that fails shows its sentence in the dialog, never "Nothing to clean up"', async () => {
  await withRig({ servers: { users: 2 } }, async (rig) => {
    const { peers } = rig;
    const paused = mailAccount(peers, 0, 'Paused Ann');
    paused.account.paused = true;
    const pop = mailAccount(peers, 1, 'Pop Bob');
    pop.account.incoming = { ...pop.account.incoming, kind: 'pop3', port: peers.pop3_port };
    const cases = [
      { id: await saveAccount(rig, paused), sentence: 'Paused Ann is paused' },
      { id: await saveAccount(rig, pop), sentence: "clean-up needs server-side search, which POP3 doesn't have" },
    ];
    const main = await rig.open();
    const { page } = main;
    for (const { id, sentence } of cases) {
      await page.evaluate((accountId) => Mailbox.selectAccount(accountId), id);
      // What choosing the account said is not the scan's.
      await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((item) => item.remove()));
      await menu(page, 'cleanup');
      await scan(page);
      assert.deepEqual(await footer(page), { button: 'Delete selected', disabled: false, hidden: true, status: sentence, statusClass: 'status error' }, sentence);
      assert.equal(await page.locator('#cleanup-results').textContent(), '', sentence);
      assert.deepEqual(await toastTexts(page), [], sentence);
    }
    assert.deepEqual(main.errors, []);
  });
});

test('without accounts the clean-up and archive dialogs ask for one and stay closed', async () => {
  await withRig({}, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    for (const item of ['cleanup', 'archive-year']) {
      await menu(page, item);
    }
    assert.deepEqual(await toastTexts(page), ['Add an account first', 'Add an account first']);
    assert.equal(await page.locator('.modal-backdrop:not([hidden])').count(), 0);
    assert.deepEqual(main.errors, []);
  });
});
