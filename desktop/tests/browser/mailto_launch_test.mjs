// A main window started for a mailto: link (tovra_email mailto:…): the page
// boots as usual and hands over with its composer open and filled from the
// address the program gave it; what the link holds only ever becomes text.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMPTY_MAILBOX, accountRecord, toastTexts, until, withRig } from './rig.mjs';


const ann = accountRecord('acct-ann', 'Ann', 'ann@example.test');

// The address tovra_email gives the main window, one key for each address.
function linkQuery(fields) {
  const query = new URLSearchParams({ compose: 'mailto' });
  for (const [key, value] of fields) query.append(key, value);
  return `?${query}`;
}

const composerFields = (page) => page.evaluate(() => ({
  title: document.getElementById('composer-title').textContent,
  to: document.getElementById('to-input').value,
  cc: document.getElementById('cc-input').value,
  bcc: document.getElementById('bcc-input').value,
  ccShown: !document.getElementById('cc-row').hidden,
  bccShown: !document.getElementById('bcc-row').hidden,
  subject: document.getElementById('subject-input').value,
  body: document.getElementById('body-editor').innerText,
  // Every element the body made in the editor: line breaks only.
  bodyElements: [...document.getElementById('body-editor').querySelectorAll('*')].map((node) => node.tagName),
}));

test('the link fills the composer, which is open when the window is handed over', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const main = await rig.open({
      answering: EMPTY_MAILBOX,
      query: linkQuery([
        ['to', 'Bob Baker <bob@example.test>'], ['to', 'cy+news@example.test'], ['cc', 'dee@example.test'],
        ['bcc', 'eve@example.test'], ['subject', 'Café & co'], ['body', 'Hallo\nzweite Zeile\n\nEnde'],
      ]),
    });
    // Open before the hand-over, so the window shows up with it.
    assert.equal(await main.page.locator('#composer').isVisible(), true);
    assert.deepEqual(await composerFields(main.page), {
      title: 'New Message',
      to: 'Bob Baker <bob@example.test>, cy+news@example.test',
      cc: 'dee@example.test',
      bcc: 'eve@example.test',
      ccShown: true,
      bccShown: true,
      subject: 'Café & co',
      body: 'Hallo\nzweite Zeile\n\nEnde',
      bodyElements: ['BR', 'BR', 'BR'],
    });
    // The full window booted behind it: the account's list and the From list.
    assert.equal(await main.page.evaluate(() => Mailbox.shownMailbox().accountId), 'acct-ann');
    assert.equal(await main.page.locator('#from-select').inputValue(), 'acct-ann');
    assert.deepEqual(await main.page.evaluate(() => Composer.collectDraft().to), [
      { name: 'Bob Baker', address: 'bob@example.test' }, { name: '', address: 'cy+news@example.test' }]);
    assert.equal(await main.page.evaluate(() => Composer.collectDraft().body_text), 'Hallo\nzweite Zeile\n\nEnde');
    const commands = await main.commands();
    assert.ok(commands.indexOf('signature_preview') < commands.indexOf('frontend_ready'), commands.join(' '));
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('markup, script and header lines in a link stay text in the fields', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const main = await rig.open({
      answering: EMPTY_MAILBOX,
      query: linkQuery([
        ['to', '<img src=x onerror="window.__ran=1">@example.test'],
        ['subject', 'Hi\r\nBcc: eve@example.test'],
        ['body', '<script>window.__ran = 2</script><img src=x onerror="window.__ran=3"><b>bold</b>'],
      ]),
    });
    const fields = await composerFields(main.page);
    assert.equal(fields.to, '<img src=x onerror="window.__ran=1">@example.test');
    // A one-line field cannot hold a line break: no header can be started.
    assert.equal(fields.subject, 'HiBcc: eve@example.test');
    assert.equal(fields.body, '<script>window.__ran = 2</script><img src=x onerror="window.__ran=3"><b>bold</b>');
    assert.deepEqual(fields.bodyElements, []);
    assert.equal(await main.page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(main.errors, []);
  });
});

test('without an account the link opens no composer and says to add one', async () => {
  await withRig({}, async (rig) => {
    const main = await rig.open({ query: linkQuery([['to', 'bob@example.test']]) });
    assert.equal(await main.page.locator('#composer').isHidden(), true);
    assert.deepEqual(await toastTexts(main.page), ['Add an account first']);
    assert.deepEqual(await main.commands(), ['kept_composer', 'list_accounts', 'get_settings', 'list_outbox', 'frontend_ready']);
  });
});

// A run that ended with a composer open in the main window: the next start,
// for a link, opens the link's composer there and the one left in a composer
// window of its own, with neither lost.
test('a composer left by a run that ended opens beside the link\'s', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const before = await rig.open({ answering: EMPTY_MAILBOX });
    await before.page.click('#compose-btn');
    await before.page.locator('#composer').waitFor({ state: 'visible' });
    await before.page.click('#body-editor');
    await before.page.keyboard.type('Written before the end.');
    await until('the composer kept', async () => {
      const kept = await rig.invoke('kept_composer', { window: 'main' });
      return kept.value?.draft?.body_text === 'Written before the end.';
    });
    await rig.restart();

    const main = await rig.open({ answering: EMPTY_MAILBOX, query: linkQuery([['to', 'bob@example.test'], ['subject', 'From the link']]) });
    const fields = await composerFields(main.page);
    assert.deepEqual([fields.to, fields.subject, fields.body], ['bob@example.test', 'From the link', '']);
    const left = await rig.invoke('kept_composer', { window: 'compose-kept-1' });
    assert.equal(left.value?.draft?.body_text, 'Written before the end.');
    assert.deepEqual(main.errors, []);
  });
});
