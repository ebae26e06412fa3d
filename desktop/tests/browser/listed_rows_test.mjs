// The page's rows against Dovecot with tovramail beside the window: a row
// keeps the mailbox it was listed from, so after the account was saved with
// another user and tovramail listed that user's mail, clicking an old row
// opens nothing of the new mailbox; the list the back end cleared empties
// at once, and nothing of the new mailbox is read.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startPeers } from './peers.mjs';
import { MARCH_10, DAY, assertClean, callsOf, deliver, mailAccount, rowSubjects, serverSubjects, waitForRows, waitToast, withRig } from './rig.mjs';

let peers;
before(async () => { peers = await startPeers({ users: 4 }); });
after(async () => { await peers.stop(); });

test('an old row of an account moved to another mailbox opens nothing there and its list empties at once', async () => {
  await deliver(peers, 1, { subject: 'old one', at: MARCH_10 });
  await deliver(peers, 1, { subject: 'old two', at: MARCH_10 + DAY });
  await deliver(peers, 2, { subject: 'new one', at: MARCH_10 });
  await deliver(peers, 2, { subject: 'new two', at: MARCH_10 + DAY });
  await withRig({ peers, mailAccounts: [[1, 'Ann']] }, async (rig) => {
    const [id] = rig.accountIds;
    const main = await rig.open();
    const page = main.page;
    await waitForRows(page, 2);

    // Saved with another user (as the account editor of another window
    // does), then tovramail lists that user's mail into the shared cache.
    const moved = mailAccount(peers, 2, 'Ann');
    moved.account.id = id;
    assert.equal((await rig.invoke('save_account', moved)).ok, true);
    execFileSync(process.env.TOVRAMAIL, ['--config-dir', rig.configDir, 'list', '-a', id, '--refresh'],
      { env: { ...process.env, SSL_CERT_FILE: peers.trust_file } });
    assert.deepEqual(await rowSubjects(page), ['old two', 'old one']);

    await page.locator('#msg-list .msg', { hasText: 'old two' }).click();
    await waitToast(page, 'the folder INBOX changed on the server; its list was cleared, refresh it');
    await waitForRows(page, 0);
    const [opened] = await callsOf(main, 'open_message');
    assert.ok(Number.isInteger(opened.uidValidity) && Number.isInteger(opened.accountVersion), JSON.stringify(opened));
    assert.deepEqual(await callsOf(main, 'set_seen'), []);
    assert.deepEqual(await serverSubjects(rig, id, 'INBOX'), ['new one •', 'new two •']);
    assertClean(main);
  });
});
