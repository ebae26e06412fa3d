// Every text of the main window readable in both themes: each view, panel and
// dialog brought on screen, and every visible control and label measured
// from its computed colours. The floor sits under the white labels on the
// accent (2.77:1), so a rule that puts text on its own colour, or nearly,
// fails; the few pairs the palette sets lower are named in lowContrast.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ACCOUNTS, ANSWERS, SCREENS, backToMail, lowContrast, saveContacts } from './screens.mjs';
import { withRig } from './rig.mjs';

const FLOOR = 2.5;

for (const theme of ['light', 'dark']) {
  test(`every text stands out from its background in the ${theme} theme`, async () => {
    await withRig({ accounts: ACCOUNTS, settings: { theme } }, async (rig) => {
      await saveContacts(rig);
      const win = await rig.open({ answering: ANSWERS });
      const { page } = win;
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      const failures = [];
      for (const [screen, show] of SCREENS) {
        await backToMail(page);
        await show(page);
        for (const found of await page.evaluate(lowContrast, FLOOR)) failures.push(`${screen}: ${found}`);
      }
      // The welcome of a program without accounts.
      const empty = await rig.open({ answering: { ...ANSWERS, list_accounts: [] } });
      for (const found of await empty.page.evaluate(lowContrast, FLOOR)) failures.push(`no accounts: ${found}`);
      assert.deepEqual(failures, []);
      assert.deepEqual([...win.errors, ...win.consoleErrors, ...empty.errors, ...empty.consoleErrors], []);
    });
  });
}

test('the check sees white on white, text on its own colour and faded text', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const { page } = await rig.open({ answering: ANSWERS });
    await page.evaluate(() => {
      // A message body is read too, in its own tree on the paper.
      Reader.renderMessage({ account_id: 'acct-ann', folder: 'INBOX', uid: 1, subject: 'Pale', to: [], cc: [],
        from: { name: '', address: 'pale@example.test' }, html: '<p id="pale" style="color: #fafafa">Pale</p>' });
      const add = (html) => document.getElementById('reader-content').insertAdjacentHTML('beforeend', html);
      add('<div style="background: #ffffff"><button id="white" style="color: #ffffff; background: none">White</button></div>');
      add('<p id="own" style="color: var(--accent); background: var(--accent)">Same</p>');
      add('<p id="faded" style="opacity: 0.2">Faded</p>');
      add('<p id="clear" style="color: rgba(15, 23, 42, 0.1)">Clear</p>');
      add('<button id="off" disabled style="color: #ffffff; background: #ffffff">Disabled</button>');
      add('<p id="fine">Fine</p>');
    });
    const ours = /^<\w+#(pale|white|own|faded|clear|off|fine)>/;
    const found = (await page.evaluate(lowContrast, FLOOR)).filter((line) => ours.test(line));
    assert.deepEqual(found.map((line) => line.split(' ')[0]),
      ['<p#pale>', '<button#white>', '<p#own>', '<p#faded>', '<p#clear>']);
    assert.equal(found[1], '<button#white> "White": rgb(255, 255, 255) on rgb(255, 255, 255), 1.00:1');
  });
});
