// Messages to 100,000 people with a List-Unsubscribe address of 100,000
// characters, as the window meets them: the list carries a few recipients of
// each and counts the rest, the reader names a few, no unsubscribe target is
// offered that no list gives, and a reply to all opens addressed up to the
// bound, saying how many it left out.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { rawMessage } from './peers.mjs';
import { mailAccount, withRig } from './rig.mjs';

const RECIPIENTS = 100000;
const LISTED = 20;     // kMaxListedRecipients
const ADDRESSED = 1000; // kMaxMessageRecipients

// The message opened here has fewer: the MIME parser under this build's
// address sanitiser copies a header as long as 100,000 recipients over and
// over (minutes), which the list's own header reader does not.
const OPENED = 3000;

function recipients(count) {
  const addresses = [];
  for (let i = 0; i < count; i += 1) addresses.push(`reader${i}@example.test`);
  return addresses.join(',\r\n ');
}

test('long recipient lists and list headers are bounded where they are shown', async () => {
  await withRig({ servers: { users: 1 } }, async (rig) => {
    const { peers } = rig;
    const saved = await rig.invoke('save_account', mailAccount(peers, 0, 'Ann'));
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    for (let n = 0; n < 5; n += 1) {
      await peers.deliver(peers.user(0).name, {
        raw: rawMessage({ From: 'Bob <bob@example.test>', To: recipients(n === 4 ? OPENED : RECIPIENTS),
                          Subject: `To everyone ${n}`,
                          'List-Unsubscribe': `<mailto:leave@example.test?subject=${'x'.repeat(100000)}>`,
                          Date: `Fri, 13 Mar 2026 12:0${n}:00 +0000`, 'Message-ID': `<all-${n}@example.test>` }),
        flags: '',
        arrived: 1773403200 + n,
      });
    }
    const listed = await rig.invoke('list_messages', { accountId: saved.value.id, folder: 'INBOX', refresh: true });
    assert.equal(listed.ok, true, JSON.stringify(listed.value).slice(0, 300));
    assert.equal(listed.value.length, 5);
    assert.ok(JSON.stringify(listed.value).length < 50000, 'the rows carry a few recipients each');
    for (const row of listed.value) {
      assert.equal(row.to.length, LISTED);
      assert.equal(row.to_more, (row.subject === 'To everyone 4' ? OPENED : RECIPIENTS) - LISTED);
    }

    const { page } = await rig.open({ clock: 'real' });
    await page.locator('#msg-list .msg .msg-subject').first().click();
    const head = page.locator('#reader-content .msg-head');
    await head.waitFor({ timeout: 60000 });
    assert.equal(await head.locator('h1').textContent(), 'To everyone 4');
    const toRow = await head.locator('.head-value').nth(1).textContent();
    assert.ok(toRow.endsWith(`and ${(OPENED - LISTED).toLocaleString('en-US')} others`), toRow.slice(-200));
    assert.ok(toRow.length < 2000, 'the reader names a few');
    assert.equal(await page.locator('#reader-content .unsubscribe').count(), 0,
      'an unsubscribe address no list gives is not offered');

    await page.click('#reply-all-btn');
    await page.locator('#composer').waitFor({ state: 'visible', timeout: 60000 });
    assert.equal(await page.inputValue('#to-input'), 'Bob <bob@example.test>');
    const cc = (await page.inputValue('#cc-input')).split(', ');
    assert.equal(cc.length, ADDRESSED - 1);
    assert.deepEqual([cc[0], cc[cc.length - 1]], ['reader0@example.test', `reader${ADDRESSED - 2}@example.test`]);
    const notice = page.locator('#toasts .toast').filter({ hasText: 'left out' });
    await notice.waitFor();
    assert.match(await notice.textContent(),
      new RegExp(`addressed to the first ${ADDRESSED} recipients only; ${OPENED - ADDRESSED + 1} others were left out`));
  });
});
