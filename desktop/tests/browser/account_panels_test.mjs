// The account's own texts in the account modal: signature, automatic reply
// and guidance, saved through the real back end and read back when the
// editor opens again.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accountRecord, toastTexts, withRig } from './rig.mjs';


const storedAccount = async (rig, id) => (await rig.invoke('list_accounts')).value.find((a) => a.id === id);

async function saveAndReopen(page, id) {
  await page.locator('#acct-save').click();
  await page.locator('#account-modal').waitFor({ state: 'hidden' });
  await page.evaluate((i) => AccountEditor.openAccountEditor(State.accountById(i)), id);
}

const ann = {
  ...accountRecord('acct-ann', 'Ann', 'ann@example.test'),
  signature: { html: '', text: '<b>Ann</b> & "co"', on_new: true, on_reply: false, above_quote: true },
};

test('signature: stored text is shown as text, the label follows the name, the toolbar formats, '
  + 'and both HTML and text are saved', async () => {
  await withRig({ accounts: [ann] }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    await page.evaluate(() => window.__rigDeliver('menu', 'signatures'));
    await page.locator('#account-modal').waitFor();
    assert.equal(await page.locator('#account-tabs button.active').getAttribute('data-tab'), 'signature');
    assert.equal(await page.locator('#sig-input .rich-text').innerText(), '<b>Ann</b> & "co"');
    assert.equal(await page.locator('#sig-input b').count(), 0);
    assert.equal(await page.locator('#sig-on-reply').isChecked(), false);
    assert.equal(await page.locator('#sig-account-label').textContent(), 'Ann');

    // Only the signature's label follows typing.
    await page.locator('#account-tabs [data-tab="basics"]').click();
    await page.locator('#acct-name').fill('  Work  ');
    await page.locator('#account-tabs [data-tab="signature"]').click();
    assert.equal(await page.locator('#sig-account-label').textContent(), 'Work');
    assert.equal(await page.locator('#ar-account-label').textContent(), 'Ann');
    await page.locator('#acct-name').evaluate((input) => { input.value = ''; input.dispatchEvent(new Event('input')); });
    assert.equal(await page.locator('#sig-account-label').textContent(), 'ann@example.test');

    // The editor: a new line in bold, the rendered text saved beside the HTML.
    await page.locator('#sig-input').click();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.locator('.sig-toolbar [data-cmd="bold"]').click();
    await page.keyboard.type('Sales');
    assert.equal(await page.locator('#sig-input b').textContent(), 'Sales');
    await page.locator('#sig-on-reply').check();
    await saveAndReopen(page, 'acct-ann');
    const signature = (await storedAccount(rig, 'acct-ann')).signature;
    assert.match(signature.html, /&lt;b&gt;Ann&lt;\/b&gt; &amp; .*<b>Sales<\/b>/);
    assert.equal(signature.text, '<b>Ann</b> & "co"\nSales');
    assert.equal(signature.on_reply, true);
    assert.equal(await page.locator('#sig-input b').textContent(), 'Sales');
    assert.deepEqual(win.errors, []);
    assert.deepEqual(win.consoleErrors, []);
  });
});

test('automatic reply: inclusive local dates read back as the same days, cleared dates save 0, '
  + 'and the reset asks the back end', async () => {
  await withRig({ accounts: [accountRecord('acct-ann', 'Ann', 'ann@example.test')] }, async (rig) => {
    const win = await rig.open();
    const page = win.page;
    await page.evaluate(() => AccountEditor.openAccountEditor(State.accountById('acct-ann')));
    await page.locator('#account-tabs [data-tab="autoreply"]').click();
    assert.equal(await page.locator('#ar-reset').isHidden(), false);
    await page.locator('#ar-enabled').check();
    await page.locator('#ar-subject').fill('  Away  ');
    await page.locator('#ar-body').click();
    await page.keyboard.type('Back on Monday.');
    await page.locator('#ar-start').fill('2026-03-12');
    await page.locator('#ar-end').fill('2026-03-14');
    await saveAndReopen(page, 'acct-ann');

    const reply = (await storedAccount(rig, 'acct-ann')).auto_reply;
    // New York in March 2026: EST until the 8th, EDT (UTC-4) after it.
    assert.equal(reply.starts_at, Date.parse('2026-03-12T00:00:00-04:00') / 1000);
    assert.equal(reply.ends_at, Date.parse('2026-03-14T23:59:59-04:00') / 1000);
    assert.equal(reply.enabled, true);
    assert.equal(reply.subject, 'Away');
    assert.equal(reply.body_text, 'Back on Monday.');
    assert.equal(await page.locator('#ar-start').inputValue(), '2026-03-12');
    assert.equal(await page.locator('#ar-end').inputValue(), '2026-03-14');

    await page.locator('#account-tabs [data-tab="autoreply"]').click();
    await page.locator('#ar-start').fill('');
    await page.locator('#ar-end').fill('');
    await saveAndReopen(page, 'acct-ann');
    const cleared = (await storedAccount(rig, 'acct-ann')).auto_reply;
    assert.deepEqual([cleared.starts_at, cleared.ends_at], [0, 0]);

    await page.locator('#account-tabs [data-tab="autoreply"]').click();
    await page.locator('#ar-reset').click();
    await page.waitForFunction(() => window.__RIG__.calls.some((c) => c.cmd === 'clear_auto_replies'));
    const reset = (await win.calls()).find((c) => c.cmd === 'clear_auto_replies');
    assert.deepEqual(reset.args, { accountId: 'acct-ann' });
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length > 0);
    assert.ok((await toastTexts(page)).includes('Everyone will get one more automatic reply'));
    assert.deepEqual(win.errors, []);
    assert.deepEqual(win.consoleErrors, []);
  });
});

test('guidance: situations keep unsaved edits across removal, blank rows are dropped, lists become "- " lines',
  async () => {
    const situations = [
      { id: 's1', title: 'A client asks about pricing', html: '<p>Send the price list.</p>' },
      { id: 's2', title: 'An invoice arrives', html: '<p>Forward it.</p>' },
      { id: 's3', title: '', text: 'Body without a title & more' },
    ];
    const account = { ...accountRecord('acct-ann', 'Ann', 'ann@example.test'), ai: { html: '', text: '', situations } };
    await withRig({ accounts: [account] }, async (rig) => {
      const win = await rig.open();
      const page = win.page;
      assert.equal(await page.evaluate(() => AccountPanels.htmlToText('<ul><li>one</li><li>two</li></ul>')), '- one\n- two');

      await page.evaluate(() => AccountEditor.openAccountEditor(State.accountById('acct-ann')));
      await page.locator('#account-tabs [data-tab="ai"]').click();
      const rows = page.locator('#ai-situations .situation');
      assert.equal(await rows.count(), 3);
      assert.equal(await rows.nth(2).locator('.sig-editor .rich-text').innerText(), 'Body without a title & more');

      // Unsaved edits of the first and third rows survive removing the second.
      await rows.nth(0).locator('input').fill('A client asks about prices');
      await rows.nth(2).locator('.sig-editor').click();
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await rows.nth(1).getByRole('button', { name: 'Remove' }).click();
      assert.equal(await rows.count(), 2);
      assert.equal(await rows.nth(0).locator('input').inputValue(), 'A client asks about prices');
      assert.equal(await rows.nth(1).locator('.sig-editor .rich-text').innerText(), 'Body without a title & more!');

      // Adding twice leaves one blank row, the new one, with the focus.
      await page.locator('#ai-add-situation').click();
      await page.locator('#ai-add-situation').click();
      assert.equal(await rows.count(), 3);
      assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#ai-situations input')[2]), true);

      // General instructions as a list.
      await page.locator('#ai-input').click();
      await page.locator('[data-aicmd="insertUnorderedList"]').click();
      await page.keyboard.type('Be brief');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Never send prices');
      await page.locator('#acct-save').click();
      await page.locator('#account-modal').waitFor({ state: 'hidden' });

      const ai = (await storedAccount(rig, 'acct-ann')).ai;
      assert.equal(ai.text, '- Be brief\n- Never send prices');
      assert.deepEqual(ai.situations.map((s) => [s.id, s.title, s.text]), [
        ['s1', 'A client asks about prices', 'Send the price list.'],
        [ai.situations[1].id, '', 'Body without a title & more!'],
      ]);
      assert.deepEqual(win.errors, []);
      assert.deepEqual(win.consoleErrors, []);
    });
  });
