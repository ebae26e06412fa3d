// A subject of one letter and 100,000 combining marks and a sender name of
// 60,000 letters, as the window meets them: the list is drawn at once, and
// the sender is suggested at once in a recipient field. (The same message
// over POP3 is in the desktop's mailbox command tests.)

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { rawMessage } from './peers.mjs';
import { mailAccount, withRig } from './rig.mjs';

test('endless subjects and names are drawn and suggested at once', async () => {
  await withRig({ servers: { users: 1 } }, async (rig) => {
    const { peers } = rig;
    const saved = await rig.invoke('save_account', mailAccount(peers, 0, 'Ann'));
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    const name = 'Zed' + 'n'.repeat(60000);
    await peers.deliver(peers.user(0).name, {
      raw: rawMessage({ From: `"${name}" <zed@example.test>`, To: peers.user(0).name,
                        Subject: 'a' + '\u0301'.repeat(100000), Date: 'Fri, 13 Mar 2026 12:00:00 +0000' }),
      flags: '',
      arrived: 1773403200,
    });
    const listed = await rig.invoke('list_messages', { accountId: saved.value.id, folder: 'INBOX', refresh: true });
    assert.equal(listed.ok, true, JSON.stringify(listed.value).slice(0, 300));

    // Counted from the page's hand-over: the start of this test build, with
    // its sanitisers, takes as long for any message.
    const { page } = await rig.open({ clock: 'real' });
    const started = Date.now();
    await page.locator('#msg-list .msg .msg-subject').first().waitFor();
    assert.ok(Date.now() - started < 2000, `the list took ${Date.now() - started} ms`);
    assert.equal(await page.locator('#msg-list .msg .msg-subject').first().textContent(), 'a' + '\u0301'.repeat(30));

    await page.click('#compose-btn');
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.click('#to-input');
    const typed = Date.now();
    await page.keyboard.type('Ze');
    await page.locator('.autocomplete .ac-name').first().waitFor();
    assert.ok(Date.now() - typed < 1000, `the suggestion took ${Date.now() - typed} ms`);
    assert.equal(await page.locator('.autocomplete .ac-name').first().textContent(), name.slice(0, 1000) + '\u2026');
  });
});
