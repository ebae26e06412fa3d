// The account editor against the real back end: adding and testing an
// account on Dovecot, a silent server, the browser sign-in against a local
// token server, and the accounts list's edit, order and delete.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';

import { accountRecord, callsOf, fillServers, toastTexts, withRig } from './rig.mjs';

const statusOf = (page) =>
  page.evaluate(() => ({ text: Dom.$('acct-status').textContent, className: Dom.$('acct-status').className }));
const listed = async (rig) => (await rig.invoke('list_accounts')).value;

async function waitForStatus(page, className) {
  await page.waitForFunction((c) => Dom.$('acct-status').className === c, className);
  return statusOf(page);
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server.address().port;
}

test('an IMAP account on Dovecot: the kind fills name and ports, Test reports success, refusal and silence, '
  + 'and a double press stores one account', async () => {
  // Accepts and never says a word.
  const silent = net.createServer(() => {});
  const silentPort = await listen(silent);
  try {
    await withRig({ servers: { users: 2, smtp: true }, hostArgs: ['--io-timeout-ms', '1500'] }, async (rig) => {
      const { peers } = rig;
      const win = await rig.open();
      const page = win.page;
      const user = peers.user(0);

      await page.locator('#add-account-btn').click();
      assert.equal(await page.locator('#account-modal-title').textContent(), 'Add an account');
      assert.equal(await page.locator('#acct-delete').isHidden(), true);
      assert.equal(await page.locator('#ar-reset').isHidden(), true);
      await page.locator('#acct-email').fill(user.name);
      await page.locator('#acct-imap-port').evaluate((input) => { input.value = '1'; });
      await page.locator('#acct-smtp-port').evaluate((input) => { input.value = '2'; });
      await page.locator('#acct-kinds [data-kind="imap"]').click();
      // The kind fills the name from the address and the usual ports of a new account.
      assert.equal(await page.locator('#acct-name').inputValue(), user.name.split('@')[0]);
      assert.equal(await page.locator('#acct-imap-port').inputValue(), '993');
      assert.equal(await page.locator('#acct-smtp-port').inputValue(), '587');
      assert.equal(await page.locator('#acct-password').getAttribute('placeholder'), 'Password or app password');
      assert.equal(await page.locator('#oauth-row').isHidden(), true);

      await page.locator('#acct-password').fill(user.password);
      await fillServers(page, { host: 'localhost', port: peers.imap_port, security: 'starttls', username: user.name,
                                smtpPort: peers.smtp_port });
      // Both presses land while the first save is under way: one account only.
      await page.evaluate(() => { Dom.$('acct-test').click(); Dom.$('acct-test').click(); Dom.$('acct-save').click(); });
      const passed = await waitForStatus(page, 'status ok');
      assert.equal(passed.text, 'localhost and localhost both answered.');
      assert.equal((await callsOf(win, 'save_account')).length, 1);
      assert.equal((await listed(rig)).length, 1);
      const [saved] = await listed(rig);
      assert.equal(saved.auth_kind, 'password');
      assert.equal(saved.provider, 'other');
      // The open editor now edits the saved account.
      assert.equal(await page.locator('#acct-password').inputValue(), '');
      assert.equal(await page.evaluate(() => AccountEditor.editingAccount().id), saved.id);
      // The first account's mail replaces the welcome once its test is over.
      await page.waitForFunction((id) => Mailbox.shownMailbox().accountId === id && !document.querySelector('#msg-list .loading-row'),
        saved.id);

      // A wrong password is the server's refusal, in the status line.
      await page.locator('#acct-password').fill('not-the-password');
      await page.locator('#acct-test').click();
      const refused = await waitForStatus(page, 'status error');
      assert.match(refused.text, new RegExp(`^localhost rejected the username or password for ${user.name}\\.`));
      assert.equal((await listed(rig)).length, 1);

      // A server that says nothing ends in a sentence, not a hang.
      await page.locator('#acct-password').fill(user.password);
      await fillServers(page, { host: '127.0.0.1', port: silentPort, security: 'none', username: user.name,
                                smtpPort: peers.smtp_port });
      await page.evaluate(() => AccountEditor.setAccountStatus('', ''));
      await page.locator('#acct-test').click();
      const quiet = await waitForStatus(page, 'status error');
      assert.equal(quiet.text, `127.0.0.1:${silentPort} stopped responding — timed out waiting for the server`);

      // Save closes, toasts and selects the account (the unified inbox was shown).
      await fillServers(page, { host: 'localhost', port: peers.imap_port, security: 'starttls', username: user.name,
                                smtpPort: peers.smtp_port });
      await page.locator('#acct-save').click();
      await page.locator('#account-modal').waitFor({ state: 'hidden' });
      assert.ok((await toastTexts(page)).includes(`Saved ${user.name.split('@')[0]}`));
      assert.equal(await page.evaluate(() => Mailbox.shownMailbox().accountId), saved.id);
      assert.equal((await listed(rig)).length, 1);

      // An address without "@" is stopped before anything is sent.
      await page.locator('#add-account-btn').click();
      await page.locator('#acct-email').fill('nobody');
      await page.locator('#acct-save').click();
      assert.deepEqual(await statusOf(page), { text: 'That doesn\'t look like an email address.', className: 'status error' });
      assert.equal((await callsOf(win, 'save_account')).length, 4);
      assert.deepEqual(win.errors, []);
      assert.deepEqual(win.consoleErrors, []);
    });
  } finally {
    silent.close();
  }
});

test('Google: the guess fills the servers and calendar, Sign in opens the browser and the tokens are stored; '
  + 'Microsoft uses Graph', async () => {
  const exchanged = [];
  const tokens = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      exchanged.push({ path: request.url, form: new URLSearchParams(body) });
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ access_token: 'at-secret-1', refresh_token: 'rt-secret-1', expires_in: 3600 }));
    });
  });
  const origin = `http://127.0.0.1:${await listen(tokens)}`;
  try {
    await withRig({ settings: { google_client_id: 'test-app.apps.googleusercontent.com' },
                    hostArgs: ['--oauth-origin', origin] }, async (rig) => {
      const win = await rig.open();
      const page = win.page;
      await page.locator('#add-account-btn').click();
      await page.locator('#acct-password').fill('typed before');

      await page.locator('#acct-kinds [data-kind="microsoft"]').click();
      await page.waitForFunction(() => Dom.$('acct-imap-host').value !== '');
      assert.match(await page.locator('#acct-servers-hint').textContent(), /^Filled in for Microsoft 365\./);
      assert.equal(await page.locator('#acct-cal-kind').inputValue(), 'graph');
      assert.equal(await page.locator('#cal-url-field').evaluate((field) => field.hidden), true);
      assert.equal((await callsOf(win, 'guess_account'))[0].email, 'you@example.com');

      await page.locator('#acct-email').fill('ann@gmail.com');
      await page.locator('#acct-kinds [data-kind="google"]').click();
      await page.waitForFunction(() => Dom.$('acct-cal-kind').value === 'caldav');
      assert.equal(await page.locator('#acct-imap-host').inputValue(), 'imap.gmail.com');
      assert.match(await page.locator('#acct-cal-url').inputValue(), /google/);
      assert.equal(await page.locator('#cal-url-field').evaluate((field) => field.hidden), false);
      assert.equal(await page.locator('#acct-password').isDisabled(), true);
      assert.equal(await page.locator('#acct-password').inputValue(), '');
      assert.equal(await page.locator('#acct-password-label').textContent(), 'Password (not used with Google)');
      assert.equal(await page.locator('#oauth-btn').textContent(), 'Sign in with Google');

      await page.locator('#oauth-btn').click();
      await page.waitForFunction(() => Dom.$('acct-status').textContent === 'Waiting for your browser…');
      // While the sign-in waits, the page stays usable and the buttons are free again.
      assert.equal(await page.locator('#acct-save').isDisabled(), false);
      let opened = [];
      for (let tries = 0; tries < 100 && opened.length === 0; tries++) {
        opened = await rig.opened();
        if (!opened.length) await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal(opened.length, 1);
      const authorize = new URL(opened[0]);
      assert.equal(authorize.origin + authorize.pathname, `${origin}/o/oauth2/v2/auth`);
      assert.equal(authorize.searchParams.get('login_hint'), 'ann@gmail.com');
      // The test plays the browser coming back from the consent page.
      const back = new URL(authorize.searchParams.get('redirect_uri'));
      back.searchParams.set('state', authorize.searchParams.get('state'));
      back.searchParams.set('code', 'the-code');
      await fetch(back);

      assert.deepEqual(await waitForStatus(page, 'status ok'), { text: 'Signed in.', className: 'status ok' });
      assert.equal(exchanged.length, 1);
      assert.equal(exchanged[0].form.get('code'), 'the-code');
      const [saved] = await listed(rig);
      assert.equal(saved.auth_kind, 'oauth');
      assert.equal(saved.provider, 'gmail');
      const sent = (await callsOf(win, 'save_account'))[0];
      assert.equal(sent.password, null);
      assert.equal(sent.account.auth_kind, 'oauth');

      // Back to IMAP: the box is usable again and the next save is a password account.
      await page.locator('#acct-kinds [data-kind="imap"]').click();
      assert.equal(await page.locator('#acct-password').isDisabled(), false);
      assert.equal(await page.locator('#acct-password').getAttribute('placeholder'), 'Leave blank to keep the saved one');
      await page.locator('#acct-save').click();
      await page.locator('#account-modal').waitFor({ state: 'hidden' });
      assert.equal((await listed(rig))[0].auth_kind, 'password');
      assert.deepEqual(win.errors, []);
      assert.deepEqual(win.consoleErrors, []);
    });
  } finally {
    tokens.close();
  }
});

const ann = { ...accountRecord('acct-ann', 'Ann', 'ann@example.test'), color: '#123456', order: 1,
              sync: { interval_secs: 900, window: 100 } };
const bob = { ...accountRecord('acct-bob', 'Bob', 'bob@example.test'), order: 2,
              signature: { html: '<p>Bob</p>', text: 'Bob' } };
const cat = { ...accountRecord('acct-cat', 'Cat', 'cat@example.test'), order: 3 };

test('the accounts list: rows, order, edit keeps what the form does not show, delete asks first', async () => {
  await withRig({ accounts: [ann, bob, cat] }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    const names = () => page.locator('#accounts-rows .account-row-name').allTextContents();
    await page.evaluate(() => window.__rigDeliver('menu', 'accounts'));
    await page.locator('#accounts-modal').waitFor();
    assert.deepEqual(await names(), ['Ann', 'Bob', 'Cat']);
    const subs = await page.locator('#accounts-rows .account-row-sub').allTextContents();
    assert.match(subs[0], /^ann@example\.test · .* · no signature$/);
    assert.match(subs[1], / · signature set$/);

    // Cat moves up past Bob; the stored order follows.
    await page.locator('#accounts-rows .account-row').nth(2).getByRole('button', { name: 'Move up' }).click();
    await page.waitForFunction(() => document.querySelectorAll('#accounts-rows .account-row-name')[1].textContent === 'Cat');
    assert.deepEqual((await listed(rig)).map((a) => a.name), ['Ann', 'Cat', 'Bob']);

    // Edit Ann: an unknown colour shows no active swatch and saves the default.
    await page.locator('#accounts-rows .account-row').nth(0).getByRole('button', { name: 'Edit' }).click();
    assert.equal(await page.locator('#accounts-modal').isHidden(), true);
    assert.equal(await page.locator('#account-modal-title').textContent(), 'Edit Ann');
    assert.equal(await page.locator('#acct-swatches .swatch.active').count(), 0);
    assert.equal(await page.locator('#acct-password').getAttribute('placeholder'), 'Leave blank to keep the saved one');
    await page.locator('#acct-name').fill('');
    await page.locator('#account-tabs [data-tab="servers"]').click();
    // A server of one's own is never said to be filled in from the address.
    assert.match(await page.locator('#acct-servers-hint').textContent(), /nothing is filled in from your address/);
    await page.locator('#acct-imap-port').fill('0');
    await page.locator('#acct-save').click();
    await page.locator('#account-modal').waitFor({ state: 'hidden' });
    const edited = (await listed(rig)).find((a) => a.id === 'acct-ann');
    assert.equal(edited.name, 'ann');
    assert.equal(edited.color, '#0ea5e9');
    assert.equal(edited.incoming.port, 993);
    assert.deepEqual(edited.sync, { interval_secs: 900, window: 100 });
    assert.equal(edited.order, 1);

    // Delete from the list: a "no" keeps it, a "yes" removes it in place.
    await page.evaluate(() => window.__rigDeliver('menu', 'accounts'));
    const bobRow = page.locator('#accounts-rows .account-row', { hasText: 'Bob' });
    await bobRow.getByRole('button', { name: 'Delete' }).click();
    assert.equal(await page.locator('#confirm-title').textContent(), 'Remove this account?');
    assert.equal(await page.locator('#confirm-text').textContent(),
      'Bob (bob@example.test) will be removed from Tovra Email, along with anything cached for it. Nothing on the server is deleted.');
    await page.locator('#confirm-cancel').click();
    assert.equal((await listed(rig)).length, 3);
    await bobRow.getByRole('button', { name: 'Delete' }).click();
    await page.locator('#confirm-ok').click();
    await page.waitForFunction(() => document.querySelectorAll('#accounts-rows .account-row').length === 2);
    assert.equal(await page.locator('#accounts-modal').isHidden(), false);
    assert.deepEqual((await listed(rig)).map((a) => a.name), ['ann', 'Cat']);

    // Delete from the editor selects the first remaining account.
    await page.locator('#accounts-rows .account-row', { hasText: 'Cat' }).getByRole('button', { name: 'Edit' }).click();
    await page.locator('#acct-delete').click();
    await page.locator('#confirm-ok').click();
    await page.locator('#account-modal').waitFor({ state: 'hidden' });
    assert.deepEqual((await listed(rig)).map((a) => a.id), ['acct-ann']);
    assert.equal(await page.evaluate(() => Mailbox.shownMailbox().accountId), 'acct-ann');
    assert.ok((await toastTexts(page)).includes('Account removed'));

    // A refused delete leaves the account and the editor open.
    await page.evaluate(() => { window.__RIG__.failing.delete_account = 'the file could not be written'; });
    await page.evaluate(() => AccountEditor.openAccountEditor(Sidebar.listedAccounts()[0]));
    await page.locator('#acct-delete').click();
    await page.locator('#confirm-ok').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast.error')].length > 0);
    assert.equal(await page.locator('#account-modal').isHidden(), false);
    assert.equal((await listed(rig)).length, 1);
    assert.deepEqual(win.errors, []);
    assert.deepEqual(win.consoleErrors, []);
  });
});

// As it was found: the first account saved by keyboard left the focus on
// nothing (Tab then went round the window's frame), and Test connection
// dropped it from its own button.
test('by keyboard: Test connection keeps the focus on its button, and after the first account is saved it is on '
  + 'something shown', async () => {
  await withRig({ servers: { users: 1, smtp: true } }, async (rig) => {
    const { peers } = rig;
    const win = await rig.open();
    const page = win.page;
    const user = peers.user(0);
    const focused = () => page.evaluate(() => {
      const active = document.activeElement;
      return { id: active.id, tag: active.tagName, shown: active !== document.body && active.getClientRects().length > 0 };
    });

    await page.locator('#add-account-btn').focus();
    await page.keyboard.press('Enter');
    await page.locator('#account-modal').waitFor({ state: 'visible' });
    await page.locator('#acct-email').fill(user.name);
    await page.locator('#acct-kinds [data-kind="imap"]').click();
    await page.locator('#acct-password').fill(user.password);
    await fillServers(page, { host: 'localhost', port: peers.imap_port, security: 'starttls', username: user.name,
                              smtpPort: peers.smtp_port });
    await page.locator('#acct-test').focus();
    await page.keyboard.press('Enter');
    assert.equal((await waitForStatus(page, 'status ok')).text, 'localhost and localhost both answered.');
    assert.equal((await focused()).id, 'acct-test');

    await page.locator('#acct-save').focus();
    await page.keyboard.press('Enter');
    await page.locator('#account-modal').waitFor({ state: 'hidden' });
    await page.waitForFunction(() => !document.querySelector('#msg-list .loading-row'));
    assert.equal((await focused()).shown, true, JSON.stringify(await focused()));
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      assert.equal((await focused()).shown, true, JSON.stringify(await focused()));
    }
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});
