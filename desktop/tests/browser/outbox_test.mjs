// The status bar and the outbox dialog against the real back end, Dovecot and
// the SMTP capture server: passes reported as they run, entries waiting after
// a refusal, an automatic reply, retries and "Send now", and damaged files
// counted.

import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { rawMessage } from './peers.mjs';
import { clearToasts, startRig, stopChecked, toastTexts, until } from './rig.mjs';

const REFUSAL = '5.1.1 Mailbox unavailable';

let peers;
let rig;
let main;
let accountId;
let user;

// Ann answers new mail automatically.
before(async () => {
  rig = await startRig({
    servers: { users: 3, smtp: true },
    mailAccounts: [[0, 'Ann', { auto_reply: { enabled: true, subject: 'Away', body_text: 'Back on Monday.' } }]],
  });
  ({ peers, accountIds: [accountId], user } = rig);
  main = await rig.open();
});

after(() => stopChecked(rig, main));

// An earlier test's toasts are not this one's.
beforeEach(async () => {
  if (main) await clearToasts(main.page);
});

const outbox = async () => (await rig.invoke('list_outbox')).value;

const rowTexts = (page) => page.locator('#outbox-rows .account-row').evaluateAll((rows) => rows.map((row) => ({
  subject: row.querySelector('.acct-name').textContent,
  details: row.querySelector('.acct-mail').textContent,
  buttons: [...row.querySelectorAll('.row-btns button')].map((button) => button.textContent),
})));

async function queue(subject) {
  const draft = { account_id: accountId, to: [{ name: '', address: user(1) }], subject, body_text: 'Hello.' };
  const queued = await rig.invoke('send_message', { draft });
  assert.equal(queued.ok, true, JSON.stringify(queued.value));
  return queued.value.id;
}

// Every state the status bar shows, in order, as [text, busy].
const watchStatus = (page) => page.evaluate(() => {
  window.__statuses = [];
  const note = () => window.__statuses.push([document.getElementById('status-text').textContent,
    !document.getElementById('status-spinner').hidden && document.getElementById('send-receive-btn').disabled]);
  new MutationObserver(note).observe(document.getElementById('status-bar'), { subtree: true, childList: true, attributes: true });
});

test('the status bar follows the passes, and Send & Receive asks for both', async () => {
  const { page } = main;
  assert.equal(await page.locator('#status-text').textContent(), 'Ready');
  assert.equal(await page.locator('#outbox-btn').isHidden(), true);
  await watchStatus(page);
  await page.click('#send-receive-btn');
  await until('both passes', async () => {
    const seen = await page.evaluate(() => window.__statuses.map(([text]) => text));
    return seen.includes('Checking for new mail…') && seen.includes('Sending…') && !(await page.isDisabled('#send-receive-btn'));
  });
  const statuses = await page.evaluate(() => window.__statuses);
  assert.deepEqual(statuses.find(([text]) => text === 'Checking for new mail…'), ['Checking for new mail…', true]);
  assert.deepEqual(statuses.find(([text]) => text === 'Sending…'), ['Sending…', true]);
  const [last, busy] = statuses.at(-1);
  assert.equal(busy, false);
  assert.notEqual(last, 'Sending…');
  const commands = await main.commands();
  assert.deepEqual(commands.slice(commands.indexOf('receive_all')).slice(0, 3),
    ['receive_all', 'send_all', 'list_outbox']);

  // A pass that ends without a summary leaves "Ready".
  await page.evaluate(() => StatusBar.onActivity({ payload: { kind: 'receive', running: false, outbox: 0 } }));
  assert.equal(await page.locator('#status-text').textContent(), 'Ready');
});

test('an empty outbox: no badge, "Nothing waiting" and no "Send now"', async () => {
  const { page } = main;
  await page.evaluate(() => Outbox.openOutbox());
  assert.equal(await page.locator('#outbox-rows h3').textContent(), 'Nothing waiting');
  assert.equal(await page.locator('#outbox-rows p').textContent(), "Everything you've written has been delivered.");
  assert.equal(await page.isDisabled('#outbox-send'), true);
  assert.equal(await page.locator('#outbox-progress').isHidden(), true);
  await page.click('#outbox-close');
  assert.equal(await page.locator('#outbox-modal').isHidden(), true);
});

test('waiting, stalled and automatic entries; "Try again", "Send now" and discarding', async () => {
  const { page } = main;
  await peers.smtpRefuse('rcpt', 550, REFUSAL);
  const first = await queue('Minutes');
  await until('the first refusal', async () => (await outbox())[0]?.attempts === 1);

  // An automatic reply to mail dated after the reply was switched on.
  await rig.invoke('receive_all');
  const soon = new Date(Date.now() + 3600 * 1000);
  await peers.deliver(user(0), {
    raw: rawMessage({ From: `Bob <${user(1)}>`, To: user(0), Subject: 'Question', Date: soon.toUTCString() }),
  });
  await rig.invoke('receive_all');
  const automatic = await until('the automatic reply', async () => (await outbox()).find((entry) => entry.automatic));
  const second = await queue('');

  // The badge follows the passes' events.
  await page.locator('#outbox-count').filter({ hasText: '3' }).waitFor();
  assert.equal(await page.locator('#outbox-btn').isVisible(), true);

  // The second entry shown as a send pass leaves it after five failures.
  const real = await outbox();
  const shown = real.map((entry) => (entry.id === second
    ? { ...entry, attempts: 5, stalled: true, last_error: REFUSAL } : entry));
  await page.evaluate((list) => { window.__RIG__.answering.list_outbox = list; }, shown);
  await page.click('#outbox-btn');
  const lines = await rowTexts(page);
  const byId = (id) => lines[shown.findIndex((entry) => entry.id === id)];
  const refused = real.find((entry) => entry.id === first).last_error;
  assert.notEqual(refused, '');
  assert.deepEqual(byId(first), {
    subject: 'Minutes', details: `Ann · to ${user(1)} · 1 attempt — ${refused}`, buttons: ['Cancel'],
  });
  assert.deepEqual(byId(second), {
    subject: '(no subject)', details: `Ann · to ${user(1)} · gave up after 5 tries — ${REFUSAL}`, buttons: ['Try again', 'Cancel'],
  });
  assert.equal(byId(automatic.id).subject, automatic.subject);
  assert.match(byId(automatic.id).details, new RegExp(`^Ann · to ${user(1)} · automatic reply`));

  // "Try again" re-arms the real entry and draws the real queue.
  await page.evaluate(() => { delete window.__RIG__.answering.list_outbox; });
  const rowOf = (subject) => page.locator('#outbox-rows .account-row', { has: page.locator('.acct-name', { hasText: subject }) });
  await rowOf('(no subject)').locator('button', { hasText: 'Try again' }).click();
  await until('the real queue drawn again', async () => {
    const rows = await rowTexts(page);
    return rows.length === 3 && rows.every((row) => !row.details.includes('gave up') && !row.buttons.includes('Try again'));
  });
  const retried = (await main.calls()).filter((entry) => entry.cmd === 'retry_queued').map((entry) => entry.args);
  assert.deepEqual(retried, [{ id: second }]);

  // Still refused: nothing went, and the dialog says why, in the error colour.
  await page.click('#outbox-send');
  await page.locator('#outbox-progress-text').filter({ hasText: "Couldn't send them — see below." }).waitFor();
  assert.equal(await page.getAttribute('#outbox-progress', 'class'), 'outbox-progress failed');
  assert.equal(await page.locator('#outbox-progress .spinner').isHidden(), true);
  assert.equal(await page.isEnabled('#outbox-send'), true);

  // Discarding asks, names the subject and removes exactly that entry.
  await rowOf('Minutes').locator('button', { hasText: 'Cancel' }).click();
  assert.equal(await page.locator('#confirm-text').textContent(),
    '"Minutes" will be removed from the outbox without being sent.');
  await page.click('#confirm-ok');
  await until('the discarded entry to go', async () => (await rowTexts(page)).length === 2);
  assert.equal((await outbox()).some((entry) => entry.id === first), false);
  await page.click('#outbox-close');

  // Reopened, the last attempt's result is not shown again; now it goes.
  await page.click('#outbox-btn');
  assert.equal(await page.locator('#outbox-progress').isHidden(), true);
  await peers.smtpClear();
  await page.click('#outbox-send');
  await page.locator('#outbox-modal').waitFor({ state: 'hidden' });
  assert.deepEqual(await toastTexts(page), ['2 messages sent']);
  assert.equal(await page.locator('#outbox-btn').isHidden(), true);
  const delivered = await peers.smtpMessages();
  assert.equal(delivered.filter((message) => /^Auto-Submitted: auto-replied/mi.test(message.data)).length, 1);
});

test('"Send now" with one of two left says how many went', async () => {
  const { page } = main;
  const cases = [
    { sent: 1, left: 1, text: 'Sent 1. 1 still waiting — see below.' },
    { sent: 0, left: 1, text: "Couldn't send it — see below." },
  ];
  for (const { sent, left, text } of cases) {
    // The report and what is left, as a pass that raced the dialog leaves them.
    const waiting = Array.from({ length: left }, (_, i) => ({
      id: `out_${i}`, account_name: 'Ann', subject: `Left ${i}`, to: [user(1)], attempts: 1, last_error: REFUSAL,
      stalled: false, automatic: false,
    }));
    await page.evaluate(([report, list]) => {
      window.__RIG__.answering.send_now = report;
      window.__RIG__.answering.list_outbox = list;
    }, [{ sent }, waiting]);
    await page.evaluate(() => Outbox.openOutbox());
    await page.click('#outbox-send');
    await page.locator('#outbox-progress-text').filter({ hasText: text }).waitFor();
    assert.equal(await page.locator('#outbox-modal').isVisible(), true, text);
    await page.click('#outbox-close');
  }
  await page.evaluate(() => {
    delete window.__RIG__.answering.send_now;
    delete window.__RIG__.answering.list_outbox;
  });
});

test('"Send now" that fails outright shows the failure in the dialog', async () => {
  const { page } = main;
  await peers.smtpRefuse('rcpt', 550, REFUSAL);
  const waiting = await queue('Later');
  await until('the refusal', async () => (await outbox()).find((entry) => entry.id === waiting)?.attempts === 1);
  await page.evaluate(() => { window.__RIG__.failing.send_now = 'the outbox cannot be read'; });
  await page.evaluate(() => Outbox.openOutbox());
  await page.click('#outbox-send');
  await page.locator('#outbox-progress-text').filter({ hasText: 'the outbox cannot be read' }).waitFor();
  assert.equal(await page.getAttribute('#outbox-progress', 'class'), 'outbox-progress failed');
  assert.deepEqual(await toastTexts(page), []);
  await page.evaluate(() => { delete window.__RIG__.failing.send_now; });
  await page.click('#outbox-close');
});

test('in the calendar, Send & Receive runs both passes and leaves the list alone', async () => {
  const { page } = main;
  await page.click('#calendar-btn');
  const before = (await main.commands()).length;
  await page.evaluate(() => StatusBar.sendAndReceiveNow());
  const commands = (await main.commands()).slice(before);
  assert.deepEqual(commands, ['receive_all', 'send_all', 'list_outbox']);
  await page.click('#cal-close');
});

test('the dialog counts damaged messages; a pass moves one aside and logs it once', async () => {
  const { page } = main;
  const folder = path.join(rig.configDir, 'outbox');
  const damaged = path.join(folder, 'damaged');
  mkdirSync(damaged, { recursive: true });
  writeFileSync(path.join(folder, 'out_17000000000000000000009.json'), 'cut off by a crash');
  writeFileSync(path.join(damaged, 'out_17000000000000000000008.json'), 'set aside before');
  const line = page.locator('#outbox-damaged');

  await page.evaluate(() => Outbox.openOutbox());
  assert.equal(await line.isVisible(), true);
  assert.equal(await line.textContent(), `2 damaged messages can't be sent — they are kept in ${damaged}.`);
  await page.click('#outbox-close');

  for (let pass = 0; pass < 2; pass++) await rig.invoke('send_all');
  const moved = readFileSync(path.join(rig.configDir, 'tovra-email.log'), 'utf8').split('\n')
    .filter((entry) => entry.includes('Moved an unreadable outbox entry aside'));
  assert.equal(moved.length, 1, moved.join('\n'));
  assert.match(moved[0], /out_17000000000000000000009\.json \(this queued message could not be read, so it was moved to outbox\/damaged\)$/);

  rmSync(path.join(damaged, 'out_17000000000000000000008.json'));
  await page.evaluate(() => Outbox.openOutbox());
  assert.equal(await line.textContent(), `1 damaged message can't be sent — it is kept in ${damaged}.`);
  await page.click('#outbox-close');

  rmSync(damaged, { recursive: true });
  await page.evaluate(() => Outbox.openOutbox());
  assert.equal(await line.isHidden(), true);
  await page.click('#outbox-close');
});
