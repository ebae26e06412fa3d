// The composer against the real back end, Dovecot and the SMTP capture
// server: messages written, answered and forwarded arrive as sent; the checks
// before sending; nothing written is lost without a question; formatting,
// links and address suggestions.

import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { rawMessage } from './peers.mjs';
import { ACCOUNTS, ANSWERS } from './screens.mjs';
import { FIXED_NOW, clearToasts, startRig, stopChecked, toastTexts, until, withRig } from './rig.mjs';

let rig;
let main;
let accountId;

before(async () => {
  rig = await startRig({ servers: { users: 4, smtp: true }, settings: { attachment_reminder: true }, mailAccounts: [[0, 'Ann']] });
  [accountId] = rig.accountIds;
  main = await rig.open();
});

after(() => stopChecked(rig, main));

// Each test starts without a composer, a dialog or an earlier test's toasts.
beforeEach(async () => {
  if (!main) return;
  await reset();
  await clearToasts(main.page);
});
const shown = (id) => main.page.locator(`#${id}`).isVisible();

async function openNew() {
  await main.page.click('#compose-btn');
  await main.page.locator('#composer').waitFor({ state: 'visible' });
}

// Closes whatever composer is open, without keeping its text.
async function reset() {
  await main.page.evaluate(() => Composer.dropComposer());
  await main.page.evaluate(() => Dialogs.hideAllModals());
}

async function write({ to = '', cc, bcc, subject = '', body = '' }) {
  const { page } = main;
  await page.fill('#to-input', to);
  if (cc !== undefined || bcc !== undefined) {
    if (await page.locator('#cc-row').isHidden()) await page.click('#show-cc');
    await page.fill('#cc-input', cc || '');
    await page.fill('#bcc-input', bcc || '');
  }
  await page.fill('#subject-input', subject);
  if (body) {
    await page.click('#body-editor');
    await page.keyboard.type(body);
  }
}

const captured = (count) => until(`${count} messages at the capture server`, async () => {
  const messages = await rig.peers.smtpMessages();
  return messages.length >= count && messages;
});

const header = (data, name) => {
  const found = new RegExp(`^${name}: (.*)$`, 'mi').exec(data);
  return found ? found[1].trim() : null;
};

async function deliverAndShow(headers, body) {
  await rig.peers.deliver(rig.user(0), { raw: rawMessage(headers, body) });
  const listed = await rig.invoke('list_messages', { accountId, folder: 'INBOX', refresh: true });
  assert.equal(listed.ok, true, JSON.stringify(listed.value));
  const rows = Array.isArray(listed.value) ? listed.value : listed.value.messages;
  const row = rows.find((entry) => entry.subject === headers.Subject);
  // Opened in the reading pane, which is what the composer answers.
  await main.page.evaluate((message) => Reader.openMessage(message), { account_id: accountId, folder: 'INBOX', uid: row.uid, seen: true,
    uid_validity: row.uid_validity, account_version: row.account_version });
}

test('a new message is queued, sent with Bcc only in the envelope, and the outbox toast offers the outbox', async () => {
  await rig.peers.smtpClear();
  const before = (await rig.peers.smtpMessages()).length;
  await openNew();
  const { page } = main;
  assert.equal(await page.locator('#composer-title').textContent(), 'New Message');
  assert.equal(await page.locator('#from-select option:checked').textContent(), `Ann — ${rig.user(0)}`);
  assert.equal(await page.locator('#sig-label-text').textContent(), "Ann's signature");
  assert.equal(await page.locator('#sig-body').textContent(), 'No signature for Ann.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'to-input');
  await write({ to: `Bob <${rig.user(1)}>`, bcc: rig.user(2), subject: 'Plans', body: 'See you at noon.' });
  await page.click('#send-btn');
  await page.locator('#composer').waitFor({ state: 'hidden' });
  assert.deepEqual(await toastTexts(page), ['Queued from Ann']);
  assert.equal(await page.locator('#toasts .toast button').textContent(), 'Outbox');

  const [message] = (await captured(before + 1)).slice(before);
  assert.deepEqual(message.rcpt_to.sort(), [rig.user(1), rig.user(2)].sort());
  assert.equal(header(message.data, 'Subject'), 'Plans');
  assert.equal(header(message.data, 'Bcc'), null);
  assert.match(message.data, /See you at noon\./);
  assert.equal(await page.evaluate(() => Composer.currentDraft()), null);
  await clearToasts(page);
});

test('a reply and a forward open with the back end\'s draft and arrive as answers', async () => {
  const { page } = main;
  await rig.peers.smtpClear();
  await deliverAndShow({
    From: `Bob <${rig.user(1)}>`, To: rig.user(0), Cc: rig.user(3), Subject: 'Lunch?', 'Message-ID': '<lunch-1@example.test>',
    Date: 'Fri, 13 Mar 2026 12:00:00 +0000',
  }, 'Shall we eat at one?');
  let before = (await rig.peers.smtpMessages()).length;

  // Reply all: Cc comes filled and its row alone shows; Bcc can still be had.
  await page.evaluate(() => Composer.startReply(true));
  await page.locator('#composer').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#composer-title').textContent(), 'Reply all');
  assert.equal(await page.inputValue('#to-input'), `Bob <${rig.user(1)}>`);
  assert.equal(await page.inputValue('#cc-input'), rig.user(3));
  assert.equal(await page.inputValue('#subject-input'), 'Re: Lunch?');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'body-editor');
  assert.equal(await page.locator('#sig-body').textContent(), 'No signature for Ann on replies.');
  assert.deepEqual([await shown('cc-row'), await shown('bcc-row')], [true, false]);
  await page.click('#show-cc');
  assert.equal(await shown('bcc-row'), true);
  await page.click('#show-cc');
  assert.deepEqual(await toastTexts(page), ["Clear Cc and Bcc first — hiding them wouldn't remove the recipients"]);
  assert.equal(await shown('cc-row'), true);
  assert.match(await page.locator('#quote-block .mail-attribution').textContent(), /wrote:/);
  await page.click('#body-editor');
  await page.keyboard.type('Yes, at one.');
  await page.click('#send-btn');
  await page.locator('#composer').waitFor({ state: 'hidden' });
  let [message] = (await captured(before + 1)).slice(before);
  assert.deepEqual(message.rcpt_to.sort(), [rig.user(1), rig.user(3)].sort());
  assert.equal(header(message.data, 'In-Reply-To'), '<lunch-1@example.test>');
  assert.match(message.data, /Yes, at one\./);

  before += 1;
  await page.evaluate(() => Composer.startForward());
  await page.locator('#composer').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#composer-title').textContent(), 'Forward');
  assert.equal(await page.inputValue('#to-input'), '');
  assert.equal(await page.inputValue('#subject-input'), 'Fwd: Lunch?');
  assert.equal(await page.locator('#sig-body').textContent(), 'No signature for Ann.');
  await write({ to: rig.user(2), subject: 'Fwd: Lunch?' });
  await page.click('#send-btn');
  await page.locator('#composer').waitFor({ state: 'hidden' });
  [message] = (await captured(before + 1)).slice(before);
  assert.deepEqual(message.rcpt_to, [rig.user(2)]);
  assert.equal(header(message.data, 'Subject'), 'Fwd: Lunch?');
  assert.match(message.data, /Shall we eat at one\?/);
  await page.evaluate(() => Reader.renderReaderEmpty());
});

test('the checks before sending: blocking warnings in the status line, the others asked about', async () => {
  const { page } = main;
  const blocking = [
    { to: '', subject: 'Hello', status: 'This message has no recipient.' },
    { to: `bob, ${rig.user(1)}`, subject: 'Hello', status: '"bob" doesn\'t look like an email address.' },
  ];
  for (const { to, subject, status } of blocking) {
    await openNew();
    await write({ to, subject, body: 'Hi.' });
    await page.click('#send-btn');
    await page.locator('#composer-status').filter({ hasText: status }).waitFor();
    assert.equal(await page.getAttribute('#composer-status', 'class'), 'status error', to);
    assert.equal(await shown('confirm-modal'), false, to);
    assert.equal(await shown('composer'), true, to);
    await reset();
  }
  const queued = (await main.commands()).filter((cmd) => cmd === 'send_message').length;

  await openNew();
  await write({ to: rig.user(1), subject: '', body: 'See the attached file.' });
  await page.click('#send-btn');
  await page.locator('#confirm-modal').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#confirm-title').textContent(), 'Send anyway?');
  assert.equal(await page.locator('#confirm-text').textContent(),
    "This message has no subject. This message mentions an attachment but doesn't have one.");
  assert.equal(await page.locator('#confirm-ok').textContent(), 'Send');
  await page.click('#confirm-cancel');
  assert.equal(await shown('composer'), true);
  assert.equal(await page.evaluate(() => document.getElementById('body-editor').innerText), 'See the attached file.');
  assert.equal((await main.commands()).filter((cmd) => cmd === 'send_message').length, queued);

  await page.click('#send-btn');
  await page.click('#confirm-ok');
  await page.locator('#composer').waitFor({ state: 'hidden' });
  assert.equal((await main.commands()).filter((cmd) => cmd === 'send_message').length, queued + 1);
});

// A message that could not be queued says why beside the Send button, where
// the user looks, without pointing at a notice elsewhere in the window.
test('a message that could not be queued says why in the status line', async () => {
  const { page } = main;
  const outbox = path.join(rig.configDir, 'outbox');
  const away = `${outbox}.away`;
  if (existsSync(outbox)) renameSync(outbox, away);
  writeFileSync(outbox, 'a file where the outbox folder goes');
  try {
    await openNew();
    await write({ to: rig.user(1), subject: 'Hello', body: 'Hi.' });
    await page.click('#send-btn');
    await page.locator('#composer-status').filter({ hasText: 'Not queued — ' }).waitFor();
    const status = await page.locator('#composer-status').textContent();
    assert.match(status, /^Not queued — ./, status);
    assert.doesNotMatch(status, /above|below/, status);
    assert.equal(await page.getAttribute('#composer-status', 'class'), 'status error');
    assert.equal(await shown('composer'), true);
  } finally {
    rmSync(outbox);
    if (existsSync(away)) renameSync(away, outbox);
    await reset();
  }
});

// The line that stopped a send follows the address fields as they are
// mended: one bad address corrected leaves the other's warning, both
// corrected leave nothing. No check runs while no warning is shown.
test('an address warning goes once the field is corrected', async () => {
  const { page } = main;
  const checks = async () => (await main.commands()).filter((cmd) => cmd === 'check_draft').length;
  const status = () => page.evaluate(() => {
    const line = document.getElementById('composer-status');
    return [line.textContent, line.className];
  });
  const statusBecomes = (text) => page.waitForFunction(
    (expected) => document.getElementById('composer-status').textContent === expected, text);

  await openNew();
  const before = await checks();
  await write({ to: `bob, ${rig.user(1)}`, cc: 'carol@', subject: 'Hello', body: 'Hi.' });
  assert.equal(await checks(), before, 'typing before a send checks nothing');
  await page.click('#send-btn');
  await statusBecomes('"bob" doesn\'t look like an email address. "carol@" doesn\'t look like an email address.');

  await page.fill('#to-input', `bob@example.test, ${rig.user(1)}`);
  await statusBecomes('"carol@" doesn\'t look like an email address.');
  assert.deepEqual(await status(), ['"carol@" doesn\'t look like an email address.', 'status error']);
  await page.fill('#cc-input', 'carol@example.test');
  await statusBecomes('');
  assert.deepEqual(await status(), ['', 'status']);
  assert.equal(await shown('composer'), true);

  // Once the line is clear, typing asks nothing more.
  const settled = await checks();
  await page.locator('#subject-input').pressSequentially('!');
  await page.locator('#to-input').pressSequentially(' ');
  await page.waitForTimeout(600);
  assert.equal(await checks(), settled);
  assert.deepEqual([...main.errors, ...main.consoleErrors], []);
});

test('picked files become chips; one that cannot be read keeps the draft unqueued', async () => {
  const { page } = main;
  await openNew();
  await write({ to: rig.user(1), subject: 'Report', body: 'Here it is.' });
  const picked = [`${rig.configDir}/gone.pdf`, 'C:\\Users\\ann\\notes.txt'];
  for (const path of picked) {
    await page.evaluate((answer) => window.__RIG__.answers.push(answer), path);
    await page.click('#attach-btn');
  }
  const chips = page.locator('#attach-row .attach-chip');
  await until('two chips', async () => (await chips.count()) === 2);
  assert.deepEqual(await chips.allTextContents(), ['gone.pdf✕', 'notes.txt✕']);
  const dialog = await page.evaluate(() => window.__RIG__.dialogs.at(-1));
  assert.deepEqual([dialog.kind, dialog.title, dialog.multiple], ['open', 'Attach files', true]);
  await chips.nth(1).locator('button').click();
  assert.deepEqual(await chips.allTextContents(), ['gone.pdf✕']);

  await page.click('#send-btn');
  await page.locator('#composer-status').filter({ hasText: 'Not queued — could not read ' }).waitFor();
  assert.match(await page.locator('#composer-status').textContent(), /^Not queued — could not read .*gone\.pdf/);
  // The reason is said once, beside the Send button: no notice elsewhere.
  assert.deepEqual(await toastTexts(page), []);
  assert.equal(await page.isEnabled('#send-btn'), true);
  assert.equal(await page.inputValue('#subject-input'), 'Report');
  await clearToasts(page);
  await reset();
});

// What the page shows of its composer, as one comparable value.
const composerOnScreen = (page) => page.evaluate(() => {
  const draft = Composer.currentDraft();
  return {
    hidden: document.getElementById('composer').hidden,
    minimized: document.getElementById('composer').classList.contains('minimized'),
    title: document.getElementById('composer-title').textContent,
    from: document.getElementById('from-select').value,
    to: document.getElementById('to-input').value,
    cc: document.getElementById('cc-input').value,
    subject: document.getElementById('subject-input').value,
    body: document.getElementById('body-editor').innerText.trim(),
    attachments: draft ? draft.attachments.map((attachment) => attachment.name) : [],
    inReplyTo: draft ? draft.in_reply_to : null,
    quoted: !document.getElementById('quote-block').hidden,
  };
});

test('the composer comes back as it was after each of three reloads of its page, and is forgotten once sent', async () => {
  const { page } = main;
  await deliverAndShow({
    From: `Bob <${rig.user(1)}>`, To: rig.user(0), Subject: 'Kept?', 'Message-ID': '<kept-1@example.test>',
    Date: 'Fri, 13 Mar 2026 12:00:00 +0000',
  }, 'Will it stay?');
  await page.evaluate(() => Composer.startReply(false));
  await page.locator('#composer').waitFor({ state: 'visible' });
  await page.click('#body-editor');
  await page.keyboard.type('It stays, whatever happens.');
  await page.evaluate((answer) => window.__RIG__.answers.push(answer), `${rig.configDir}/notes.txt`);
  await page.click('#attach-btn');
  await page.locator('#attach-row .attach-chip').waitFor();
  await page.click('#composer-minimize');
  const written = await composerOnScreen(page);
  assert.deepEqual([written.minimized, written.inReplyTo, written.quoted, written.attachments],
    [true, 'kept-1@example.test', true, ['notes.txt']]);
  await until('the composer kept as written', async () => {
    const kept = await rig.invoke('kept_composer', { window: 'main' });
    return kept.ok && kept.value && kept.value.minimized && kept.value.draft.attachments.length === 1;
  });

  for (let reload = 1; reload <= 3; reload += 1) {
    await page.reload({ waitUntil: 'load' });
    await main.handedOver();
    assert.deepEqual(await composerOnScreen(page), written, `after reload ${reload}`);
  }

  // Sent, it is not kept any more: the next load shows none.
  await page.click('#composer-title');
  await page.locator('#attach-row .attach-chip button').click();
  await page.click('#send-btn');
  await page.locator('#composer').waitFor({ state: 'hidden' });
  // Found by its subject: a message an earlier case queued may arrive first.
  const message = await until('the reply at the capture server', async () =>
    (await rig.peers.smtpMessages()).find((sent) => header(sent.data, 'Subject') === 'Re: Kept?'));
  assert.equal(header(message.data, 'In-Reply-To'), '<kept-1@example.test>');
  assert.match(message.data, /It stays, whatever happens\./);
  await until('the composer forgotten', async () => (await rig.invoke('kept_composer', { window: 'main' })).value === null);
  await page.reload({ waitUntil: 'load' });
  await main.handedOver();
  assert.equal((await composerOnScreen(page)).hidden, true);
  await clearToasts(page);
});

// Each way of leaving a composer, and what is on screen after it.
const LEAVING = [
  { way: 'Escape', leave: (page) => page.keyboard.press('Escape'), after: 'closed' },
  { way: 'Close', leave: (page) => page.click('#composer-close'), after: 'closed' },
  // The overlay covers the sidebar's button: a second message comes from the menu.
  { way: 'New Message', leave: (page) => page.evaluate(() => window.__rigDeliver('menu', 'compose')), after: 'fresh' },
  { way: 'Edit of the signature', leave: (page) => page.click('#edit-sig'), after: 'closed' },
];

test('leaving a composer with text asks first; an empty one goes without a question', async () => {
  const { page } = main;
  const left = async (way, after) => {
    if (after === 'closed') await page.locator('#composer').waitFor({ state: 'hidden' });
    else await page.waitForFunction(() => document.getElementById('subject-input').value === '');
    assert.equal(await shown('confirm-modal'), false, way);
  };
  for (const { way, leave, after } of LEAVING) {
    await openNew();
    await leave(page);
    await left(way, after);
    await reset();

    await openNew();
    await write({ to: '', subject: 'Half a thought' });
    await leave(page);
    await page.locator('#confirm-modal').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#confirm-title').textContent(), 'Discard this message?', way);
    assert.deepEqual([await page.locator('#confirm-ok').textContent(), await page.locator('#confirm-cancel').textContent()],
      ['Discard', 'Keep writing'], way);
    await page.click('#confirm-cancel');
    assert.equal(await shown('composer'), true, way);
    assert.equal(await page.inputValue('#subject-input'), 'Half a thought', way);

    await leave(page);
    await page.click('#confirm-ok');
    await left(way, after);
    await reset();
  }
});

test('Escape on a question over the composer answers it with no', async () => {
  const { page } = main;
  await openNew();
  await write({ to: rig.user(1), subject: 'Still here' });
  // Suggestions for the address, if any came, go once its field is left;
  // until then Escape would be theirs.
  await page.waitForFunction(() => !document.querySelector('.autocomplete'));
  await page.keyboard.press('Escape');
  await page.locator('#confirm-modal').waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
  await page.locator('#confirm-modal').waitFor({ state: 'hidden' });
  assert.equal(await shown('composer'), true);
  assert.equal(await page.inputValue('#subject-input'), 'Still here');
  await reset();
});

test('bare link addresses get their scheme', async () => {
  const cases = [
    ['example.com', 'https://example.com'],
    ['  example.com/a b  ', 'https://example.com/a b'],
    ['', ''],
    ['   ', ''],
    ['http://example.com', 'http://example.com'],
    ['HTTPS://EXAMPLE.COM', 'HTTPS://EXAMPLE.COM'],
    ['mailto:ann@example.test', 'mailto:ann@example.test'],
    ['TEL:+1 555 0100', 'TEL:+1 555 0100'],
    ['ann@example.test', 'mailto:ann@example.test'],
    ['example.com/@ann', 'https://example.com/@ann'],
    ['ftp://example.com', 'https://ftp://example.com'],
    ['javascript:alert(1)', 'https://javascript:alert(1)'],
  ];
  const got = await main.page.evaluate((all) => all.map(([input]) => ComposerFormat.normaliseUrl(input)), cases);
  assert.deepEqual(got, cases.map(([, expected]) => expected));
});

// Selects the first occurrence of a text in the editor.
const select = (page, word) => page.evaluate((text) => {
  const editor = document.getElementById('body-editor');
  const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(text);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + text.length);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return;
  }
  throw new Error(`${text} is not in the editor`);
}, word);

test('formatting and links in the editor', async () => {
  const { page } = main;
  await openNew();
  await write({ to: rig.user(1), subject: 'Formats', body: 'hello world' });
  const editor = () => page.locator('#body-editor').innerHTML();

  await select(page, 'world');
  await page.click('#format-bar [data-fmt="bold"]');
  assert.match(await editor(), /<b>world<\/b>/);
  assert.equal(await page.locator('#format-bar [data-fmt="bold"]').getAttribute('class'), 'on');
  assert.equal(await page.getAttribute('#format-bar [data-fmt="bold"]', 'data-tip'), 'Bold (Ctrl+B)');

  // A word and a bare site address: a link to https://…, the caret after a
  // no-break space.
  await select(page, 'hello');
  await page.click('#fmt-link');
  assert.equal(await page.locator('#link-title').textContent(), 'Add a link');
  assert.equal(await page.inputValue('#link-text'), 'hello');
  assert.equal(await shown('link-remove'), false);
  await page.click('#link-apply');
  assert.equal(await shown('link-modal'), true, 'an empty address changes nothing');
  assert.equal(await page.locator('#body-editor a').count(), 0);
  await page.fill('#link-url', 'example.com');
  await page.press('#link-url', 'Enter');
  assert.equal(await shown('link-modal'), false);
  const link = page.locator('#body-editor a');
  assert.deepEqual([await link.getAttribute('href'), await link.textContent()], ['https://example.com', 'hello']);
  assert.equal(await page.evaluate(() => document.querySelector('#body-editor a').nextSibling.textContent[0]), '\u00a0');
  await page.keyboard.type('there');
  assert.equal(await link.textContent(), 'hello');

  await link.dblclick();
  assert.equal(await page.locator('#link-title').textContent(), 'Edit link');
  assert.deepEqual([await page.inputValue('#link-text'), await page.inputValue('#link-url')], ['hello', 'https://example.com']);
  assert.equal(await shown('link-remove'), true);
  await page.click('#link-remove');
  assert.equal(await page.locator('#body-editor a').count(), 0);
  assert.match(await page.locator('#body-editor').innerText(), /^hello/);

  // Ctrl+K opens the editor too; a mail address becomes a mailto: link.
  await select(page, 'there');
  await page.keyboard.press('Control+k');
  await page.locator('#link-modal').waitFor({ state: 'visible' });
  await page.fill('#link-url', 'ann@example.test');
  await page.click('#link-apply');
  assert.equal(await page.locator('#body-editor a').getAttribute('href'), 'mailto:ann@example.test');

  // The paragraph list follows the caret; the quote button never lights up.
  await select(page, 'world');
  await page.selectOption('#fmt-block', 'H1');
  assert.equal(await page.locator('#body-editor h1').count(), 1);
  await page.click('#body-editor h1');
  assert.equal(await page.locator('#fmt-block option:checked').textContent(), 'Heading');
  await page.click('#format-bar [data-arg="BLOCKQUOTE"]');
  assert.equal(await page.locator('#body-editor blockquote').count(), 1);
  assert.equal(await page.locator('#format-bar [data-arg="BLOCKQUOTE"].on').count(), 0);
  await reset();
});

test('address suggestions start at two characters and fill the field', async () => {
  const { page } = main;
  const saved = await rig.invoke('save_contact', { contact: { id: '', name: 'Carol Jones', email: 'carol@example.test' } });
  assert.equal(saved.ok, true, JSON.stringify(saved.value));
  await openNew();
  await page.click('#to-input');
  await page.keyboard.type('ann@example.test; c');
  const needles = async () => (await main.calls()).filter((entry) => entry.cmd === 'find_contacts').map((entry) => entry.args.needle);
  assert.equal((await needles()).includes('c'), false);
  assert.equal(await page.locator('.autocomplete').count(), 0);
  await page.keyboard.type('a');
  await page.locator('.autocomplete').waitFor();
  assert.equal((await needles()).at(-1), 'ca');
  assert.deepEqual(await page.locator('.autocomplete .ac-name').allTextContents(), ['Carol Jones']);
  assert.deepEqual(await page.locator('.autocomplete .ac-mail').allTextContents(), ['carol@example.test']);
  // Escape takes the list away and leaves the composer; typing brings it back.
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.autocomplete').count(), 0);
  assert.equal(await page.isVisible('#composer'), true);
  await page.keyboard.type('r');
  await page.locator('.autocomplete').waitFor();
  await page.click('.autocomplete button');
  assert.equal(await page.inputValue('#to-input'), 'ann@example.test, Carol Jones <carol@example.test>, ');
  assert.equal(await page.locator('.autocomplete').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'to-input');
  await reset();
});

// The list stays 180 ms after its field loses the focus (time stands still in
// the first window); Escape meanwhile closes the list and leaves the draft
// alone.
test('Escape with suggestions open closes them and nothing else, wherever the focus is; on the question it is Cancel',
  async () => {
    const saved = await rig.invoke('save_contact', { contact: { id: '', name: 'Dana Reed', email: 'dana@example.test' } });
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
    const win = await rig.open({ clock: 'installed' });
    const { page } = win;
    // An installed clock still runs: on a busy machine the pause could pass
    // between leaving a field and pressing Escape.
    await page.clock.pauseAt(new Date(FIXED_NOW.getTime() + 60_000));
    const open = (id) => page.locator(`#${id}`).isVisible();
    await page.click('#compose-btn');
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.fill('#subject-input', 'Half a thought');
    for (const focus of ['to-input', 'subject-input', 'body-editor']) {
      await page.click('#to-input');
      await page.fill('#to-input', '');
      await page.keyboard.type('da');
      await page.locator('.autocomplete').waitFor();
      await page.evaluate((id) => document.getElementById(id).focus(), focus);
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.autocomplete').count(), 0, focus);
      assert.deepEqual([await open('composer'), await open('confirm-modal')], [true, false], focus);
    }
    // With no list left, Escape asks before the draft goes; Escape again is
    // the question's Cancel.
    await page.keyboard.press('Escape');
    await page.locator('#confirm-modal').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#confirm-title').textContent(), 'Discard this message?');
    await page.keyboard.press('Escape');
    await page.locator('#confirm-modal').waitFor({ state: 'hidden' });
    assert.equal(await open('composer'), true);
    assert.equal(await page.inputValue('#subject-input'), 'Half a thought');
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
    // The program keeps this composer for the main window, and the next page
    // of the main window would take it back: it goes (this page's own calls
    // wait on its stopped clock).
    assert.deepEqual(await rig.invoke('forget_composer', { window: 'main' }), { ok: true, value: null });
    await win.close();

    // Suggestions that come after their field was left are not drawn: they
    // would stay on screen, in the way of the next Escape.
    const late = await rig.open({ delaying: { find_contacts: [800] } });
    await late.page.click('#compose-btn');
    await late.page.locator('#composer').waitFor({ state: 'visible' });
    await late.page.click('#to-input');
    await late.page.keyboard.type('da');
    await late.page.click('#subject-input');
    await late.page.waitForFunction(() => window.__RIG__.settled.includes('find_contacts'));
    await late.page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
    assert.equal(await late.page.locator('.autocomplete').count(), 0);
    await late.page.keyboard.press('Escape');
    await late.page.locator('#confirm-modal').waitFor({ state: 'visible' });
    await late.page.keyboard.press('Escape');
    await late.page.locator('#confirm-modal').waitFor({ state: 'hidden' });
    assert.equal(await late.page.inputValue('#to-input'), 'da');
    assert.deepEqual([...late.errors, ...late.consoleErrors], []);
    await late.close();
  });

test('the composer window: maximise, minimise, and sizes held by their limits', async () => {
  const { page } = main;
  await openNew();
  const tip = (id) => page.getAttribute(`#${id}`, 'data-tip');
  await page.click('#composer-maximize');
  assert.equal(await page.getAttribute('#composer', 'class'), 'composer maximized');
  assert.equal(await tip('composer-maximize'), 'Restore');
  assert.equal(await page.locator('#composer-grip').isVisible(), false);
  await page.click('#composer-minimize');
  assert.equal(await page.getAttribute('#composer', 'class'), 'composer minimized');
  assert.deepEqual([await tip('composer-minimize'), await tip('composer-maximize')], ['Restore', 'Maximise']);
  // Minimised, the mail behind takes clicks again; the title restores it.
  await page.click('#search-btn');
  await page.click('#composer-title');
  assert.equal(await page.getAttribute('#composer', 'class'), 'composer');
  assert.equal(await tip('composer-minimize'), 'Minimise');

  const drag = async (id, dx, dy) => {
    const box = await page.locator(`#${id}`).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, { steps: 4 });
    await page.mouse.up();
  };
  const size = () => page.locator('#composer-box').evaluate((box) => [box.offsetWidth, box.offsetHeight]);
  await drag('composer-grip', -2000, -2000);
  assert.deepEqual(await size(), [420, 320]);
  await drag('composer-grip', 3000, 3000);
  assert.deepEqual(await size(), [1240 - 24, 820 - 24]);
  const signature = () => page.locator('#sig-preview').evaluate((area) => area.offsetHeight);
  const writing = () => page.locator('#composer-body').evaluate((area) => area.offsetHeight);
  await drag('split-signature', 0, 2000);
  assert.equal(await signature(), 44);
  // Up to the composer's height less 200 px, but never over the writing area's last 96 px.
  await drag('split-signature', 0, -3000);
  assert.equal(await writing(), 96);
  const tallest = await signature();
  assert.ok(tallest > 44 && tallest <= 820 - 24 - 200, `the signature preview is ${tallest} px tall`);
  await drag('split-signature', 0, 50);
  assert.equal(await signature(), tallest - 50);
  assert.equal(await page.evaluate(() => document.body.className), '');
});

// As it was found: on a full disk the composer was refused quietly, and its
// text was lost at the next crash without a word.
test('a composer that cannot be kept says so where the user types, until it is kept again', async () => {
  const full = 'could not write kept-composers.json: the disk is full';
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS, failing: { keep_composer: full } });
    const { page } = win;
    await page.evaluate(() => Composer.openComposer({}));
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.locator('#body-editor').click();
    await page.keyboard.type('Words nobody keeps');
    await page.locator('#keep-notice').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#keep-notice').textContent(),
      `This message is not kept on this computer (${full}): if Tovra Email ends, it is lost. Send it or save it as a draft.`);
    assert.equal(await page.locator('#keep-notice').getAttribute('role'), 'alert');
    // Kept again (room made): the line goes.
    await page.evaluate(() => { delete window.__RIG__.failing.keep_composer; });
    await page.keyboard.type(', now kept');
    await page.locator('#keep-notice').waitFor({ state: 'hidden' });
    assert.deepEqual(win.errors, []);
  });
});
