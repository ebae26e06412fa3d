// The mail view while Dovecot is away or refuses the password: Send & Receive
// says which account failed and why (status bar, log, the account's mark),
// cached mail stays readable (also in a program started while the server is
// away, and after a refresh that fails), a folder that cannot be loaded
// offers "Try again", unread counts follow the user, and the first account's
// mail shows without waiting for a pass.

import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPeers } from './peers.mjs';
import {
  DAY, MARCH_10, assertClean, clearToasts, deliver, fillServers, folderEntries, rowSubjects, texts, toastTexts,
  waitForRows, waitToast, withRig
} from './rig.mjs';


let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });
// Whatever a test did, the next one finds Dovecot serving.
afterEach(async () => { await peers.startImap(); });

const listedAccount = async (rig) => (await rig.invoke('list_accounts')).value[0];
const statusText = (page) => page.locator('#status-text').textContent();
const marks = (page) => page.locator('#account-list .acct .acct-problem')
  .evaluateAll((items) => items.map((item) => item.getAttribute('data-tip')));
const logText = async (rig) => (await rig.invoke('read_log')).value;
const countOf = async (page, name) => (await folderEntries(page)).find((entry) => entry[1] === name)?.[2];
const errorToasts = (page) => page.locator('#toasts .toast.error')
  .evaluateAll((items) => items.map((item) => item.firstChild?.textContent ?? ''));

// Send & Receive as the button runs it, until both passes have answered and
// the end of the send pass has reached the status bar; its last text.
async function sendAndReceive(page) {
  await page.evaluate(() => {
    window.__RIG__.calls.length = 0;
    window.__statuses = [];
    new MutationObserver(() => window.__statuses.push(document.getElementById('status-text').textContent))
      .observe(document.getElementById('status-text'), { childList: true, characterData: true, subtree: true });
  });
  await page.click('#send-receive-btn');
  await page.waitForFunction(() => window.__RIG__.calls.some((c) => c.cmd === 'list_outbox') &&
    window.__statuses.includes('Sending…') && window.__statuses.at(-1) !== 'Sending…');
  return statusText(page);
}

test('Send & Receive against a stopped server and a refused password: the status bar names the account and '
  + 'the reason, the log keeps it once, and the mark stays until a pass gets through', async () => {
  await deliver(peers, 0, { subject: 'Before', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[0, 'Work']] }, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    await waitForRows(page, 1);
    const saved = await listedAccount(rig);
    assert.equal(saved.problem, undefined);

    // Each failure: the sentence the pass kept, word for word, on screen and
    // in the log, with no toast for a pass asked for from the status bar.
    const expectFailure = async (pattern) => {
      const problem = (await listedAccount(rig)).problem;
      assert.match(problem ?? '', pattern);
      assert.equal(await statusText(page), `Work: ${problem}`);
      assert.deepEqual(await marks(page), [problem]);
      assert.equal(await page.locator('#account-list .acct .acct-problem').getAttribute('aria-label'), problem);
      const line = ` Could not receive mail for Work: ${problem}\n`;
      assert.ok((await logText(rig)).includes(line), await logText(rig));
      assert.deepEqual(await toastTexts(page), []);
      return line;
    };
    const expectReached = async () => {
      assert.equal(await statusText(page), 'Ready');
      assert.deepEqual(await marks(page), []);
      assert.equal((await listedAccount(rig)).problem, undefined);
    };

    await peers.stopImap();
    await sendAndReceive(page);
    const stopped = await expectFailure(/^could not reach localhost:\d+ — /);
    // The same failure once more is on screen again but not news for the log;
    // the receive pass said it first, in its summary.
    assert.equal(await sendAndReceive(page), `Work: ${(await listedAccount(rig)).problem}`);
    assert.ok(await page.evaluate(() => window.__statuses.some((text) => text.startsWith('Up to date · couldn\'t reach Work: '))));
    assert.equal((await logText(rig)).split(stopped).length, 2);

    await peers.startImap();
    await sendAndReceive(page);
    await expectReached();

    const refused = await rig.invoke('save_account', { account: saved, password: 'not the password' });
    assert.equal(refused.ok, true, JSON.stringify(refused.value));
    await sendAndReceive(page);
    await expectFailure(/./);
    const problem = (await listedAccount(rig)).problem;
    assert.doesNotMatch(problem, /could not reach/);
    // A window opened now shows the mark from the account list.
    const other = await rig.open();
    assert.deepEqual(await marks(other.page), [problem]);

    await rig.invoke('save_account', { account: saved, password: peers.user(0).password });
    await sendAndReceive(page);
    await expectReached();
    assertClean(main);
    assertClean(other);
  });
});

test('offline: the folders and messages the cache holds show, the failure is said once, and a cached message opens',
  async () => {
    await deliver(peers, 1, { subject: 'Alpha', at: MARCH_10 });
    await deliver(peers, 1, { subject: 'Beta', at: MARCH_10 + DAY, body: 'Read me offline.' });
    await deliver(peers, 1, { subject: 'Gamma', at: MARCH_10 + 2 * DAY });
    await withRig({ peers, mailAccounts: [[1, 'Home']] }, async (rig) => {
      const main = await rig.open();
      const { page } = main;
      await waitForRows(page, 3);
      const folders = (await folderEntries(page)).map((entry) => entry.slice(0, 2));
      await page.locator('#msg-list .msg', { hasText: 'Beta' }).click();
      await page.locator('#reader-content .paper', { hasText: 'Read me offline.' }).waitFor();

      await peers.stopImap();
      await page.reload({ waitUntil: 'load' });
      await main.handedOver();
      await waitForRows(page, 3);
      assert.deepEqual(await rowSubjects(page), ['Gamma', 'Beta', 'Alpha']);
      assert.deepEqual((await folderEntries(page)).map((entry) => entry.slice(0, 2)), folders);
      // The count is that of the rows drawn unread: Beta, read before, is not
      // counted though the last listing of the server counted it.
      assert.equal(await page.locator('#msg-list .msg.unread').count(), 2);
      assert.equal(await countOf(page, 'Inbox'), '2');
      assert.equal(await page.locator('#folder-list .folder.active .fname').textContent(), 'Inbox');
      const said = await errorToasts(page);
      assert.equal(said.length, 1, JSON.stringify(said));
      assert.match(said[0], /^could not reach localhost:\d+ — /);

      await page.locator('#msg-list .msg', { hasText: 'Beta' }).click();
      await page.locator('#reader-content .paper', { hasText: 'Read me offline.' }).waitFor();
      assert.equal(await page.locator('#reader-content h1').textContent(), 'Beta');
      assert.deepEqual(await errorToasts(page), said);
      assertClean(main);
    });
  });

test('started with the server away: the cached folders and rows show at once with the failure said once and '
  + 'the mark, "Get new mail" that fails keeps the rows and names the account, and choosing the account once it '
  + 'is back clears the mark',
async () => {
  await deliver(peers, 5, { subject: 'Kept one', at: MARCH_10 });
  await deliver(peers, 5, { subject: 'Kept two', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[5, 'Work']] }, async (rig) => {
    const before = await rig.open();
    await waitForRows(before.page, 2);
    const folders = (await folderEntries(before.page)).map((entry) => entry.slice(0, 2));

    await peers.stopImap();
    await rig.restart();
    const started = Date.now();
    const main = await rig.open();
    const { page } = main;
    await waitForRows(page, 2);
    const said = await errorToasts(page);
    const problem = (await listedAccount(rig)).problem;
    assert.match(problem ?? '', /^could not reach localhost:\d+ — /);
    assert.deepEqual(said, [problem]);
    assert.equal(await statusText(page), `Work: ${problem}`);
    assert.deepEqual(await marks(page), [problem]);
    // Seconds, on a loaded machine too; the first receive pass comes after minutes.
    assert.ok(Date.now() - started < 20000, `${Date.now() - started} ms`);
    assert.deepEqual(await rowSubjects(page), ['Kept two', 'Kept one']);
    assert.deepEqual((await folderEntries(page)).map((entry) => entry.slice(0, 2)), folders);
    // The rows came from the cache: the server, found away once, was not asked again.
    const asked = await main.commands();
    assert.equal(asked.filter((cmd) => cmd === 'list_folders').length, 1);
    assert.equal(asked.includes('list_messages'), false, asked.join(' '));
    assert.equal((await logText(rig)).split(` Could not receive mail for Work: ${problem}\n`).length, 2);

    // "Get new mail" with the server still away: the rows stay, the failure
    // is said beside them.
    await page.evaluate(() => {
      window.__toasts = [];
      new MutationObserver((changes) => changes.forEach((change) => change.addedNodes.forEach((node) => {
        window.__toasts.push([node.className, node.firstChild?.textContent ?? '']);
      }))).observe(document.getElementById('toasts'), { childList: true });
    });
    await page.click('#refresh-btn');
    await page.waitForFunction(() => window.__toasts.length > 0);
    const refreshed = await page.evaluate(() => window.__toasts);
    assert.equal(refreshed.length, 1);
    assert.equal(refreshed[0][0], 'toast error');
    assert.equal(refreshed[0][1], `Couldn't get new mail for Work: ${problem}`);
    assert.deepEqual(await rowSubjects(page), ['Kept two', 'Kept one']);
    assert.equal(await page.locator('#msg-list .empty-state').count(), 0);

    // Back: the account chosen again is listed, and the mark and the line go.
    await peers.startImap();
    await page.locator('#account-list .acct', { hasText: 'Work' }).click();
    await page.waitForFunction(() => !document.querySelector('#account-list .acct-problem'));
    await waitForRows(page, 2);
    assert.equal(await statusText(page), 'Ready');
    assert.equal((await listedAccount(rig)).problem, undefined);
    assertClean(main);
  });
});

test('an archive or "Get new mail" that fails during the session marks the account as a failure at start does, '
  + 'its toast naming the account and the action; one that gets through takes the mark away', async () => {
  await deliver(peers, 6, { subject: 'Keep me', at: MARCH_10 });
  await deliver(peers, 6, { subject: 'File me', at: MARCH_10 + DAY, body: 'To the archive.' });
  await withRig({ peers, mailAccounts: [[6, 'Home']] }, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    await waitForRows(page, 2);
    await page.locator('#msg-list .msg', { hasText: 'File me' }).click();
    await page.locator('#reader-content .paper', { hasText: 'To the archive.' }).waitFor();
    assert.equal(await statusText(page), 'Ready');

    // As at start: the account's mark, the status bar, and the toast.
    const expectMarked = async (toast, action) => {
      const said = await waitToast(page, new RegExp(`^Couldn't ${action} for Home: `));
      const problem = said.slice(`Couldn't ${action} for Home: `.length);
      assert.match(problem, toast);
      assert.deepEqual(await marks(page), [problem]);
      assert.equal(await statusText(page), `Home: ${problem}`);
      return problem;
    };

    await peers.stopImap();
    await page.click('#archive-btn');
    await expectMarked(/^could not reach localhost:\d+ — /, 'archive the message');
    assert.deepEqual(await rowSubjects(page), ['File me', 'Keep me']);

    await peers.startImap();
    await page.click('#refresh-btn');
    await page.waitForFunction(() => !document.querySelector('#account-list .acct-problem'));
    assert.equal(await statusText(page), 'Ready');

    await peers.stopImap();
    await clearToasts(page);
    await page.click('#refresh-btn');
    const problem = await expectMarked(/^could not reach localhost:\d+ — /, 'get new mail');
    assert.deepEqual(await rowSubjects(page), ['File me', 'Keep me']);
    // The program keeps the mark for every window, and the log has the failure.
    assert.equal((await listedAccount(rig)).problem, problem);
    assert.ok((await logText(rig)).includes(` Could not receive mail for Home: ${problem}\n`));
    const other = await rig.open();
    assert.deepEqual(await marks(other.page), [problem]);
    assertClean(main);
    assertClean(other);
  });
});

test('a folder whose server is away says why in the list and loads on "Try again" once it is back', async () => {
  for (let i = 0; i < 3; i++) await deliver(peers, 2, { subject: `Filed ${i}`, at: MARCH_10 + i * DAY, folder: 'Archive', seen: true });
  await withRig({ peers, mailAccounts: [[2, 'Ann']] }, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    await page.locator('#folder-list .folder', { hasText: 'Archive' }).waitFor();
    await peers.stopImap();
    await page.locator('#folder-list .folder', { hasText: 'Archive' }).click();
    const again = page.locator('#msg-list .empty-state button', { hasText: 'Try again' });
    await again.waitFor();
    assert.match(await page.locator('#msg-list .empty-state h3').textContent(), /^could not reach localhost:\d+ — /);
    assert.equal(await page.locator('#list-title').textContent(), 'Archive');
    assert.deepEqual(await toastTexts(page), []);

    // Still away: the same answer; back: the folder's messages.
    await again.click();
    await page.locator('#msg-list .empty-state button', { hasText: 'Try again' }).waitFor();
    await peers.startImap();
    await page.locator('#msg-list .empty-state button', { hasText: 'Try again' }).click();
    await waitForRows(page, 3);
    assert.deepEqual(await rowSubjects(page), ['Filed 2', 'Filed 1', 'Filed 0']);
    assertClean(main);
  });
});

test('unread counts follow reading, marking unread and deleting at once, and go back when the server refuses',
  async () => {
    await deliver(peers, 3, { subject: 'Alpha', at: MARCH_10 });
    await deliver(peers, 3, { subject: 'Beta', at: MARCH_10 + DAY });
    await deliver(peers, 3, { subject: 'Gamma', at: MARCH_10 + 2 * DAY });
    await withRig({ peers, mailAccounts: [[3, 'Cy']] }, async (rig) => {
      const [id] = rig.accountIds;
      // The first marking as read is answered late: the count has moved by then.
      const main = await rig.open({ delaying: { set_seen: [2500] } });
      const { page } = main;
      await waitForRows(page, 3);
      assert.equal(await countOf(page, 'Inbox'), '3');
      await page.locator('#msg-list .msg', { hasText: 'Alpha' }).click();
      // Read in the same turn as the count, so a busy machine cannot tell it wrong.
      const answeredFirst = await page.waitForFunction(() => {
        const inbox = [...document.querySelectorAll('#folder-list .folder')]
          .find((item) => item.querySelector('.fname').textContent === 'Inbox');
        return inbox.querySelector('.fcount')?.textContent === '2' && { answered: window.__RIG__.settled.includes('set_seen') };
      });
      assert.equal((await answeredFirst.jsonValue()).answered, false, 'the count moved before the server answered');
      await page.waitForFunction(() => window.__RIG__.calls.some((c) => c.cmd === 'set_seen'));

      await page.locator('#reader-content h1', { hasText: 'Alpha' }).waitFor();
      await page.click('#unread-btn');
      await waitToast(page, 'Marked unread');
      assert.equal(await countOf(page, 'Inbox'), '3');

      // An unread message moved to Trash takes its count along; a refusal
      // puts the counts back and leaves the row.
      const deleteRow = async (subject, toast) => {
        const row = page.locator('#msg-list .msg', { hasText: subject });
        await row.hover();
        await row.locator('button[aria-label="Delete this message"]').click();
        await waitToast(page, toast);
        assert.deepEqual([await countOf(page, 'Inbox'), await countOf(page, 'Trash')], ['2', '1'], subject);
      };
      await deleteRow('Beta', 'Moved to Trash');
      await page.evaluate(() => { window.__RIG__.failing.delete_messages = 'the server said no'; });
      await deleteRow('Gamma', 'the server said no');
      await page.evaluate(() => { window.__RIG__.failing.set_seen = 'the server said no'; });
      await page.locator('#msg-list .msg', { hasText: 'Gamma' }).click();
      await page.locator('#reader-content h1', { hasText: 'Gamma' }).waitFor();
      await page.waitForFunction(() => document.querySelector('#msg-list .msg.active')?.classList.contains('unread'));
      assert.equal(await countOf(page, 'Inbox'), '2');
      assert.deepEqual(await rowSubjects(page), ['Gamma', 'Alpha']);

      // What the page counted is what the server counts.
      const listed = (await rig.invoke('list_folders', { accountId: id })).value;
      const server = Object.fromEntries(listed.map((folder) => [folder.path, folder.unseen]));
      assert.equal(server.INBOX, 2);
      assert.equal(server.Trash, 1);
      assertClean(main);
    });
  });

test('the first account saved by "Test connection": the list says mail is on its way, then shows it', async () => {
  await deliver(peers, 4, { subject: 'Welcome aboard', at: MARCH_10 });
  await withRig({ peers }, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    assert.equal(await page.locator('#msg-list .empty-state h3').textContent(), 'No accounts yet');
    const user = peers.user(4);
    await page.locator('#add-account-btn').click();
    await page.locator('#acct-email').fill(user.name);
    await page.locator('#acct-kinds [data-kind="imap"]').click();
    await page.locator('#acct-password').fill(user.password);
    await fillServers(page, { host: 'localhost', port: peers.imap_port, security: 'starttls', username: user.name,
                              smtpPort: 9 });
    await rig.delay('test_account', 1500);
    await page.locator('#acct-test').click();
    await page.locator('#msg-list .loading-row').waitFor();
    assert.equal(await page.locator('#msg-list .empty-state').count(), 0);
    assert.equal(await page.locator('#reader-empty h2').textContent(), 'Nothing selected');
    await waitForRows(page, 1);
    assert.deepEqual(await rowSubjects(page), ['Welcome aboard']);
    assert.deepEqual(await texts(page, '#account-list .acct-name'), [user.name.split('@')[0]]);
    assert.equal(await page.locator('#account-modal').isVisible(), true);
    assertClean(main);
  });
});

test('started with every server away on the unified inbox: within seconds each account is marked and named in the '
  + 'status bar, the cached rows stay, and a mark goes only for an account reached', async () => {
  await deliver(peers, 7, { subject: 'Work kept', at: MARCH_10 });
  await deliver(peers, 8, { subject: 'Home kept', at: MARCH_10 + DAY });
  await withRig({ peers, settings: { start_unified: true }, mailAccounts: [[7, 'Work'], [8, 'Home']] }, async (rig) => {
    const [workId, homeId] = rig.accountIds;
    const before = await rig.open();
    await waitForRows(before.page, 2);

    await peers.stopImap();
    await rig.restart();
    const started = Date.now();
    const main = await rig.open();
    const { page } = main;
    await page.waitForFunction(() => document.querySelectorAll('#account-list .acct .acct-problem').length === 2);
    // Seconds, on a loaded machine too; the first receive pass comes after minutes.
    assert.ok(Date.now() - started < 20000, `${Date.now() - started} ms`);
    const problems = (await rig.invoke('list_accounts')).value.map((account) => account.problem);
    problems.forEach((problem) => assert.match(problem ?? '', /^could not reach localhost:\d+ — /));
    assert.deepEqual(await marks(page), problems);
    assert.equal(await statusText(page), `Work: ${problems[0]} · Home: ${problems[1]}`);
    assert.deepEqual(await rowSubjects(page), ['Home kept', 'Work kept']);
    assert.equal(await page.locator('#list-title').textContent(), 'All inboxes');

    // Home saved (its settings, as the editor does, then the accounts listed
    // again): Work, not reached, keeps its mark and its line.
    const home = (await rig.invoke('list_accounts')).value.find((account) => account.id === homeId);
    assert.equal((await rig.invoke('save_account', { account: home })).ok, true);
    await page.evaluate(() => Sidebar.loadAccounts());
    assert.deepEqual(await marks(page), problems);
    assert.equal((await rig.invoke('list_accounts')).value.find((account) => account.id === workId).problem, problems[0]);

    // A pass that reached Home alone takes only Home's mark away.
    await page.evaluate((reached) => window.__rigDeliver('activity',
      { kind: 'receive', running: false, outbox: 0, account_problems: {}, accounts_reached: [reached] }), homeId);
    assert.deepEqual(await marks(page), [problems[0]]);
    assert.equal(await statusText(page), `Work: ${problems[0]}`);
    assertClean(main);
  });
});

test('Dovecot stopped while a pooled session waits: one "Get new mail" says so at once with a toast, the mark, the '
  + 'status bar and the log', async () => {
  await deliver(peers, 9, { subject: 'Pooled', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[9, 'Pool']] }, async (rig) => {
    const main = await rig.open();
    const { page } = main;
    await waitForRows(page, 1);
    assert.equal(await statusText(page), 'Ready');

    await peers.stopImap();
    await clearToasts(page);
    await page.click('#refresh-btn');
    const said = await waitToast(page, /^Couldn't get new mail for Pool: /);
    const problem = said.slice("Couldn't get new mail for Pool: ".length);
    assert.match(problem, /^could not reach localhost:\d+ — /);
    assert.deepEqual(await marks(page), [problem]);
    assert.equal(await statusText(page), `Pool: ${problem}`);
    assert.equal((await listedAccount(rig)).problem, problem);
    assert.ok((await logText(rig)).includes(` Could not receive mail for Pool: ${problem}\n`), await logText(rig));
    assert.deepEqual(await rowSubjects(page), ['Pooled']);
    assertClean(main);
  });
});
