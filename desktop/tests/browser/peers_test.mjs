// The browser tests' real servers: an account saved through the back end
// reads mail delivered into Dovecot; the capture server starts beside it.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { rawMessage } from './peers.mjs';
import { mailAccount, withRig } from './rig.mjs';

test('an account on the test servers lists what was delivered', async () => {
  await withRig({ servers: { users: 2, smtp: true } }, async (rig) => {
    const { peers } = rig;
    const saved = await rig.invoke('save_account', mailAccount(peers, 0, 'Ann'));
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    const id = saved.value.id;
    await peers.deliver(peers.user(0).name, {
      raw: rawMessage({ From: 'Bob <bob@example.test>', To: peers.user(0).name, Subject: 'Lunch?',
                        Date: 'Fri, 13 Mar 2026 12:00:00 +0000' }),
      flags: 'S',
      arrived: 1773403200,
    });
    const listed = await rig.invoke('list_messages', { accountId: id, folder: 'INBOX', refresh: true });
    assert.equal(listed.ok, true, JSON.stringify(listed.value));
    const rows = Array.isArray(listed.value) ? listed.value : listed.value.messages;
    assert.deepEqual(rows.map((row) => row.subject), ['Lunch?']);
    assert.deepEqual(await peers.smtpMessages(), []);
  });
});
