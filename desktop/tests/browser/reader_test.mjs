// The reading pane against Dovecot: opening and the message actions, a
// message window's deletes, remote images and a hostile body, search (and
// what it says of an account it could not search), and the keyboard.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startPeers } from './peers.mjs';
import {
  DAY, MARCH_10, assertClean, callsOf, deliver, event, mailAccount, menu, messageWindowQuery, rowSubjects, saveAccount,
  serverSubjects, texts, until, waitForRows, waitToast, withRig
} from './rig.mjs';


let peers;
before(async () => { peers = await startPeers({ users: 10 }); });
after(async () => { await peers.stop(); });

test('opening, starring, marking unread, archiving and deleting reach the server and say what happened', async () => {
  await deliver(peers, 4, { subject: 'Keep', at: MARCH_10 });
  await deliver(peers, 4, { subject: 'Archive me', at: MARCH_10 + DAY });
  await deliver(peers, 4, { subject: 'Bin me', at: MARCH_10 + 2 * DAY });
  await deliver(peers, 4, { subject: 'Already binned', at: MARCH_10, folder: 'Trash', seen: true });
  await withRig({ peers, mailAccounts: [[4, 'Eve']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 3);

    await page.locator('#msg-list .msg', { hasText: 'Keep' }).click();
    await page.waitForFunction(() => document.querySelector('#reader-content h1')?.textContent === 'Keep');
    assert.deepEqual(await texts(page, '#reader-content .head-row'), ['FromBob <bob@example.test>', `To${peers.user(4).name}`]);
    await page.waitForFunction(() => !document.querySelector('#msg-list .msg.active').classList.contains('unread'));
    // The row's mailbox goes with its UID.
    const [seen] = await callsOf(main, 'set_seen');
    assert.ok(seen.uidValidity > 0 && Number.isInteger(seen.accountVersion), JSON.stringify(seen));
    assert.deepEqual(await callsOf(main, 'set_seen'), [{ accountId: id, folder: 'INBOX', uids: [1], seen: true,
      uidValidity: seen.uidValidity, accountVersion: seen.accountVersion }]);

    await page.locator('#star-btn').click();
    await page.waitForFunction(() => document.getElementById('star-btn').textContent === '★');
    await page.locator('#msg-list .msg.active .star').waitFor();
    await page.locator('#unread-btn').click();
    await waitToast(page, 'Marked unread');
    assert.equal(await page.locator('#msg-list .msg.active.unread').count(), 1);
    assert.equal(await page.locator('#reader-content h1').textContent(), 'Keep');
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['Archive me •', 'Bin me •', 'Keep ★ •']);

    await page.locator('#msg-list .msg', { hasText: 'Archive me' }).click();
    await page.waitForFunction(() => document.querySelector('#reader-content h1')?.textContent === 'Archive me');
    await page.keyboard.press('e');
    await waitToast(page, 'Archived');
    assert.deepEqual(await rowSubjects(page), ['Bin me', 'Keep']);
    assert.equal(await page.locator('#reader-empty').isVisible(), true);

    // Outside Trash a delete moves the message at once.
    await page.locator('#msg-list .msg', { hasText: 'Bin me' }).hover();
    await page.locator('#msg-list .msg', { hasText: 'Bin me' }).getByRole('button', { name: 'Delete this message' }).click();
    await waitToast(page, 'Moved to Trash');
    assert.equal(await page.locator('#confirm-modal').isHidden(), true);
    assert.deepEqual(await rowSubjects(page), ['Keep']);
    assert.deepEqual(await serverSubjects(rig, id, 'Archive'), ['Archive me']);

    // In Trash it asks first, and a cancel keeps the message.
    await page.locator('#folder-list .folder', { hasText: 'Trash' }).click();
    await waitForRows(page, 2);
    await page.locator('#msg-list .msg', { hasText: 'Bin me' }).click();
    await page.waitForFunction(() => document.querySelector('#reader-content h1')?.textContent === 'Bin me');
    await page.keyboard.press('Delete');
    await page.locator('#confirm-modal').waitFor();
    assert.equal(await page.locator('#confirm-title').textContent(), 'Delete permanently?');
    assert.equal(await page.locator('#confirm-text').textContent(),
      '"Bin me" will be removed from the server. This can\'t be undone.');
    assert.equal(await page.locator('#confirm-ok').textContent(), 'Delete');
    await page.locator('#confirm-cancel').click();
    assert.equal((await callsOf(main, 'delete_messages')).length, 1);
    await page.locator('#delete-btn').click();
    await page.locator('#confirm-ok').click();
    await waitToast(page, 'Deleted');
    assert.deepEqual(await rowSubjects(page), ['Already binned']);
    assert.deepEqual(await serverSubjects(rig, id, 'Trash'), ['Already binned']);
    assertClean(main);
  });
});

// A server without UIDPLUS may have to leave the originals marked beside a
// message another program marked; the answer's note is what the toast says.
test('an archive or a delete whose originals stay marked on the server says so instead', async () => {
  await deliver(peers, 3, { subject: 'Archive me', at: MARCH_10 });
  await deliver(peers, 3, { subject: 'Bin me', at: MARCH_10 + DAY });
  const note = (count) => count + ' message(s) stay in INBOX marked as deleted and are no longer shown: this ' +
    'server can only remove them together with other messages marked there';
  await withRig({ peers, mailAccounts: [[3, 'Dee']] }, async (rig) => {
    const main = await rig.open({
      answering: { archive_messages: { note: note(1) }, delete_messages: { note: note(2) } }
    });
    const page = main.page;
    await waitForRows(page, 2);
    await page.locator('#msg-list .msg', { hasText: 'Archive me' }).click();
    await page.waitForFunction(() => document.querySelector('#reader-content h1')?.textContent === 'Archive me');
    await page.keyboard.press('e');
    await waitToast(page, note(1));
    assert.deepEqual(await rowSubjects(page), ['Bin me']);
    await page.locator('#msg-list .msg', { hasText: 'Bin me' }).hover();
    await page.locator('#msg-list .msg', { hasText: 'Bin me' }).getByRole('button', { name: 'Delete this message' }).click();
    await waitToast(page, note(2));
    assert.deepEqual(await rowSubjects(page), []);
    assertClean(main);
  });
});

test('a star set while the reader loads the same message again still shows once the server has it', async () => {
  await deliver(peers, 8, { subject: 'Star me', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[8, 'Ivy']] }, async (rig) => {
    // The second opening's answer, read before the star was set, comes back
    // while the star is still on its way; the star's answer comes after it.
    const main = await rig.open({ delaying: { open_message: [0, 800], set_flagged: [1600] } });
    const page = main.page;
    await waitForRows(page, 1);
    const row = page.locator('#msg-list .msg', { hasText: 'Star me' });
    await row.click();
    await page.waitForFunction(() => document.querySelector('#reader-content h1')?.textContent === 'Star me');
    const first = await page.evaluateHandle(() => Reader.shownMessage());
    await row.click();
    await page.locator('#star-btn').click();
    await page.waitForFunction((shown) => Reader.shownMessage() !== shown, first);
    assert.equal(await page.locator('#star-btn').textContent(), '☆', 'the reloaded message was read before the star');
    await page.waitForFunction(() => document.getElementById('star-btn').textContent === '★');
    assert.equal(await page.evaluate(() => Reader.shownMessage().flagged), true);
    await page.locator('#msg-list .msg.active .star').waitFor();
    assertClean(main);
  });
});

test('a message window learns its folder\'s role: in Trash it asks and deletes for good, elsewhere it moves', async () => {
  await deliver(peers, 5, { subject: 'Inbox one', at: MARCH_10 });
  await deliver(peers, 5, { subject: 'Trash one', at: MARCH_10, folder: 'Trash' });
  await withRig({ peers, mailAccounts: [[5, 'Fay']] }, async (rig) => {
    const [id] = rig.accountIds;
    for (const folder of ['INBOX', 'Trash']) assert.equal((await serverSubjects(rig, id, folder)).length, 1);
    const cases = [
      { folder: 'Trash', asked: true, toast: 'Deleted', left: { INBOX: ['Inbox one •'], Trash: [] } },
      { folder: 'INBOX', asked: false, toast: 'Moved to Trash', left: { INBOX: [], Trash: ['Inbox one'] } },
    ];
    for (const { folder, asked, toast, left } of cases) {
      const win = await rig.open({ label: 'msg-1', query: await messageWindowQuery(rig, id, folder, 1) });
      const page = win.page;
      await page.waitForFunction(() => document.querySelector('#reader-content h1') !== null);
      await page.locator('#delete-btn').click();
      if (asked) {
        await page.locator('#confirm-modal').waitFor();
        await page.locator('#confirm-ok').click();
      }
      await waitToast(page, toast);
      assert.equal(await page.locator('#reader-empty').isVisible(), true, folder);
      assert.equal(await page.locator('#confirm-modal').isHidden(), true, folder);
      for (const [name, subjects] of Object.entries(left)) {
        assert.deepEqual(await serverSubjects(rig, id, name), subjects, `${folder}: ${name}`);
      }
      assertClean(win);
      await win.close();
    }
  });
});

test('remote images wait for "Load images"; a hostile body runs nothing, navigates nowhere, opens nothing', async () => {
  await withRig({ peers, mailAccounts: [[6, 'Gus']] }, async (rig) => {
    const image = `${rig.address}/icon.svg`;
    await deliver(peers, 6, { subject: 'Pictures', at: MARCH_10,
      html: `<p>Look:</p><img src="${image}" alt="pic"><p><a href="https://example.test/page">the page</a></p>` });
    await deliver(peers, 6, {
      subject: 'Hostile',
      at: MARCH_10 + DAY,
      html: '<script>window.pwned = "script"; alert(1)</script>' +
        '<p onmouseover="window.pwned = \'handler\'" id="bait">Hover me</p>' +
        '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onload="window.pwned = \'onload\'">' +
        '<a href="javascript:window.pwned = \'link\'" id="js-link">Click me</a>' +
        '<iframe src="javascript:alert(2)"></iframe>',
    });
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 2);

    await page.locator('#msg-list .msg', { hasText: 'Pictures' }).click();
    await page.locator('#reader-content .notice').waitFor();
    assert.equal(await page.locator('#reader-content .notice').evaluate((notice) => notice.firstChild.textContent),
      '1 remote image blocked — loading them tells the sender you opened this.');
    assert.equal(await page.locator('#reader-content .paper img[src]').count(), 0);
    await page.locator('#reader-content .notice button', { hasText: 'Load images' }).click();
    // The program fetches it for the page; an SVG drawing is never shown, so
    // it stands as its alt text, the page never asking for its address. The
    // message is shown again first: the notice goes, then the fetch is asked.
    await page.locator('#reader-content .notice').waitFor({ state: 'detached' });
    await until('the image asked of the program', async () => (await callsOf(main, 'remote_image')).length > 0);
    await page.locator('#reader-content .paper img[alt="pic"]').waitFor();
    assert.equal(await page.locator('#reader-content .paper img').getAttribute('src'), null);
    assert.deepEqual(await callsOf(main, 'remote_image'), [{ url: image }]);
    assert.deepEqual((await callsOf(main, 'open_message')).map((args) => args.loadRemoteImages), [false, true]);
    // Links leave through the back end, which opens web and mail addresses only.
    await page.locator('#reader-content .paper a', { hasText: 'the page' }).click();
    await page.waitForFunction(() => window.__RIG__.calls.some((entry) => entry.cmd === 'open_external'));
    assert.deepEqual(await callsOf(main, 'open_external'), [{ url: 'https://example.test/page' }]);

    const address = page.url();
    await page.locator('#msg-list .msg', { hasText: 'Hostile' }).click();
    await page.locator('#js-link, #reader-content .paper a').first().waitFor();
    await page.locator('#reader-content .paper p', { hasText: 'Hover me' }).hover();
    await page.locator('#reader-content .paper a', { hasText: 'Click me' }).click();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(page.url(), address);
    assert.equal(await page.locator('#reader-content .paper script, #reader-content .paper iframe').count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__RIG__.dialogs), []);
    assert.equal((await callsOf(main, 'open_external')).length, 1);
    assertClean(main);
  });
});

test('search replaces the list, survives new mail, and ends by clearing the field or hiding it', async () => {
  await deliver(peers, 7, { subject: 'Invoice March', at: MARCH_10 });
  await deliver(peers, 7, { subject: 'Lunch', at: MARCH_10 + DAY });
  await deliver(peers, 7, { subject: 'Invoice April', at: MARCH_10 + 2 * DAY });
  await withRig({ peers, mailAccounts: [[7, 'Hal']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 3);

    await page.locator('#search-btn').click();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search-input');
    // Letters typed in a burst make one search, after the pause.
    await page.evaluate(() => {
      const field = document.getElementById('search-input');
      for (const text of ['i', 'in', 'inv', 'invo', 'invoi', 'invoic', 'invoice']) {
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await waitForRows(page, 2);
    assert.deepEqual(await callsOf(main, 'search_messages'),
      [{ accountId: id, folder: 'INBOX', query: 'invoice', limit: 100 }]);
    assert.deepEqual(await rowSubjects(page), ['Invoice April', 'Invoice March']);

    await deliver(peers, 7, { subject: 'Invoice May', at: MARCH_10 + 3 * DAY });
    const loadsBefore = (await callsOf(main, 'list_messages')).length;
    await event(page, 'mail-arrived');
    await page.waitForTimeout(200);
    assert.equal((await callsOf(main, 'list_messages')).length, loadsBefore);
    assert.deepEqual(await rowSubjects(page), ['Invoice April', 'Invoice March']);

    await page.locator('#search-input').fill('');
    await waitForRows(page, 3);
    assert.equal(await page.evaluate(() => Mailbox.shownMailbox().searching), false);

    // Hiding the row while results show empties the field and reloads the folder.
    await page.locator('#search-input').fill('lunch');
    await waitForRows(page, 1);
    await page.locator('#search-btn').click();
    await waitForRows(page, 3);
    assert.equal(await page.locator('#search-row').isHidden(), true);
    assert.equal(await page.locator('#search-input').inputValue(), '');

    // With nothing found the list says so.
    await menu(page, 'search');
    await page.locator('#search-input').fill('nothing like this');
    await page.waitForFunction(() => document.querySelector('.empty-state h3')?.textContent === 'No matches');

    // Out of a search, new mail reloads the list from the cache.
    await page.locator('#search-input').fill('');
    await waitForRows(page, 3);
    await rig.invoke('list_messages', { accountId: id, folder: 'INBOX', refresh: true });
    await event(page, 'mail-arrived');
    await waitForRows(page, 4);
    assertClean(main);
  });
});

// One account's server is away: the unified inbox shows the other's rows and
// marks the account that could not be read, as a failed pass would; a search
// over both shows the rows found and says beside them which account could not
// be searched; a search of that account alone is its failure, not "No matches".
test('an account that cannot be reached is named beside the rows, never taken for an empty one', async () => {
  await deliver(peers, 1, { subject: 'Invoice June', at: MARCH_10 });
  await withRig({ peers, mailAccounts: [[1, 'Ivy']] }, async (rig) => {
    const away = mailAccount(peers, 2, 'Away');
    away.account.incoming.port = 1;
    const awayId = await saveAccount(rig, away);
    const settings = (await rig.invoke('get_settings')).value;
    await rig.invoke('set_settings', { settings: { ...settings, start_unified: true } });
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 1);
    assert.deepEqual(await rowSubjects(page), ['Invoice June']);
    await page.waitForFunction(() => document.querySelectorAll('#account-list .acct-problem').length === 1);
    const problem = await page.locator('#account-list .acct-problem').getAttribute('aria-label');
    assert.match(problem, /^could not reach localhost:1 — /);
    assert.equal(await page.locator('#status-text').textContent(), `Away: ${problem}`);

    await page.locator('#search-btn').click();
    await page.locator('#search-input').fill('invoice');
    await page.waitForFunction(() => !document.getElementById('search-problems').hidden);
    await waitForRows(page, 1);
    assert.deepEqual(await rowSubjects(page), ['Invoice June']);
    assert.match(await page.locator('#search-problems').textContent(), /^Away: could not reach localhost:1 — /);
    // Nothing found where the search ran, and the account it could not run in.
    await page.locator('#search-input').fill('nothing like this');
    await page.waitForFunction(() => document.querySelector('.empty-state h3')?.textContent === 'No matches');
    assert.match(await page.locator('#search-problems').textContent(), /^Away: could not reach/);
    await page.locator('#search-input').fill('');
    await waitForRows(page, 1);
    assert.equal(await page.locator('#search-problems').isHidden(), true);

    await page.locator('#account-list .acct', { hasText: 'Away' }).click();
    await page.waitForFunction(() => document.querySelector('.empty-state h3') !== null);
    await page.locator('#search-btn').click();
    await page.locator('#search-input').fill('invoice');
    await page.waitForFunction(() => /^could not reach localhost:1/.test(document.querySelector('.empty-state h3')?.textContent ?? ''));
    assert.equal(await page.locator('.empty-state button', { hasText: 'Try again' }).count(), 1);
    assert.deepEqual((await callsOf(main, 'search_messages')).at(-1),
      { accountId: awayId, folder: 'INBOX', query: 'invoice', limit: 100 });
    assertClean(main);
  });
});

test('keys step through the visible rows and act on the open message, never while typing or asking', async () => {
  await deliver(peers, 9, { subject: 'Oldest', at: MARCH_10 });
  await deliver(peers, 9, { subject: 'Middle', at: MARCH_10 + DAY, seen: true });
  await deliver(peers, 9, { subject: 'Newest', at: MARCH_10 + 2 * DAY });
  await withRig({ peers, mailAccounts: [[9, 'Jo']] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 3);
    const openSubject = () => page.evaluate(() => Reader.shownMessage() && Reader.shownMessage().subject);
    const waitOpen = (subject) => page.waitForFunction((s) => Reader.shownMessage() && Reader.shownMessage().subject === s, subject);

    // With the unread filter on, j passes over the read row.
    await page.locator('#unread-filter').click();
    await page.keyboard.press('ArrowDown');
    await waitOpen('Newest');
    await page.keyboard.press('j');
    await waitOpen('Oldest');
    await page.locator('#unread-filter').click();

    await page.keyboard.press('k');
    await waitOpen('Middle');
    await page.keyboard.press('ArrowUp');
    await waitOpen('Newest');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    await waitOpen('Oldest');

    // Ctrl+S is not s; s in the search field is a letter.
    await page.keyboard.press('Control+s');
    await page.locator('#search-btn').click();
    await page.keyboard.type('s');
    assert.equal(await page.locator('#search-input').inputValue(), 's');
    await page.locator('#search-input').fill('');
    await page.locator('#list-title').click();
    assert.deepEqual(await callsOf(main, 'set_flagged'), []);
    await page.keyboard.press('s');
    await page.waitForFunction(() => document.getElementById('star-btn').textContent === '★');

    // A question holds the single keys until it is gone.
    await page.evaluate(() => { Dialogs.confirmDialog('Sure?', 'Really.'); });
    await page.keyboard.press('k');
    await page.keyboard.press('Delete');
    await page.waitForTimeout(300);
    assert.equal(await openSubject(), 'Oldest');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#confirm-modal').isHidden(), true);
    await page.keyboard.press('k');
    await waitOpen('Middle');
    assert.deepEqual(await callsOf(main, 'delete_messages'), []);
    assert.equal((await callsOf(main, 'set_flagged')).length, 1);
    assertClean(main);
  });
});

test('attachments are saved where the user picks, quotes fold, plain text gets links', async () => {
  const saveTo = mkdtempSync(path.join(tmpdir(), 'tovra-save-'));
  writeFileSync(path.join(saveTo, 'notes.txt'), 'already here');
  const raw = [
    'From: Bob <bob@example.test>', `To: ${peers.user(5).name}`, 'Subject: With things',
    'Date: Tue, 10 Mar 2026 12:00:00 +0000', 'MIME-Version: 1.0', 'Content-Type: multipart/mixed; boundary="b1"', '',
    '--b1', 'Content-Type: text/plain; charset=utf-8', '',
    'Notes attached.', '', 'On Monday Bob wrote:', '> the quoted line', '',
    '--b1', 'Content-Type: text/plain; name="notes.txt"', 'Content-Disposition: attachment; filename="notes.txt"', '',
    'the attached notes', '--b1--', ''].join('\r\n');
  await peers.deliver(peers.user(5).name, { raw, arrived: MARCH_10 });
  await withRig({ peers, mailAccounts: [[5, 'Fay']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    const page = main.page;
    await page.locator('#msg-list .msg', { hasText: 'With things' }).click();
    await page.locator('#reader-content .attachment').waitFor();
    assert.deepEqual(await texts(page, '#reader-content .attachment .name'), ['notes.txt']);

    // A body without a quote block has no quote button.
    assert.equal(await page.locator('#reader-content .quote-toggle').count(), 0);

    // The name is taken: the copy gets a number, and the toast names the file only.
    await page.evaluate((folder) => window.__RIG__.answers.push(folder), saveTo);
    await page.locator('#reader-content .attachment button', { hasText: 'Save' }).click();
    await waitToast(page, 'Saved notes (2).txt');
    assert.equal(readFileSync(path.join(saveTo, 'notes (2).txt'), 'utf8').trim(), 'the attached notes');
    assert.deepEqual((await callsOf(main, 'save_attachment')).map((args) => [args.accountId, args.index, args.destDir]),
      [[id, 0, saveTo]]);
    assert.deepEqual(await page.evaluate(() => window.__RIG__.dialogs.map((dialog) => [dialog.kind, dialog.directory, dialog.title])),
      [['open', true, 'Save attachment to…']]);

    // A view whose body holds a quote block (as the back end marks quoted
    // plain text) shows it folded until asked.
    await page.evaluate(() => Reader.renderMessage({ account_id: 'x', folder: 'INBOX', uid: 9, subject: 'Quoted', to: [], cc: [],
      from: { name: '', address: 'q@example.test' }, html: '<p>New</p><blockquote class="mail-quote">Old</blockquote>',
      attachments: [{ index: 0, name: 'logo.png', size: 10, inline: true }] }));
    const toggle = page.locator('#reader-content .quote-toggle');
    const quote = page.locator('#reader-content .paper blockquote.mail-quote');
    assert.equal(await toggle.textContent(), '··· Show quoted text');
    assert.equal(await quote.isHidden(), true);
    await toggle.click();
    assert.equal(await toggle.textContent(), '··· Hide quoted text');
    assert.equal(await quote.isVisible(), true);
    assert.equal(await page.locator('#reader-content .attachments').count(), 0);

    // Plain text into links, as the calendar uses it.
    const cases = [
      ['Mail ann@example.test, or see www.example.test/a.', [['ann@example.test', 'mailto:ann@example.test'],
        ['www.example.test/a', 'https://www.example.test/a']]],
      ['(https://example.test/x?y=1)', [['https://example.test/x?y=1', 'https://example.test/x?y=1']]],
      ['<b>not html</b> and nothing else', []],
    ];
    for (const [text, links] of cases) {
      const made = await page.evaluate((t) => {
        const holder = document.createElement('div');
        holder.appendChild(Links.linkifyText(t));
        return { text: holder.textContent, links: [...holder.querySelectorAll('a')].map((a) => [a.textContent, a.href, a.rel]),
          elements: holder.querySelectorAll('*').length };
      }, text);
      assert.equal(made.text, text);
      assert.deepEqual(made.links, links.map(([shown, href]) => [shown, href, 'noopener noreferrer']), text);
      assert.equal(made.elements, links.length, text);
    }
    assertClean(main);
  });
  rmSync(saveTo, { recursive: true, force: true });
});
