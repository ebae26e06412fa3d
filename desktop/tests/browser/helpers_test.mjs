// The page's helpers in a real browser: formatters, recipients, error texts,
// the call wrapper, toasts, the confirmation and the dialog mechanism.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { FIXED_NOW, startRigFromEnvironment, toastTexts } from './rig.mjs';


let rig;
let main;

before(async () => {
  rig = await startRigFromEnvironment();
  main = await rig.open();
});

after(async () => {
  await rig?.stop();
});

// Chromium writes a narrow no-break space before AM and PM.
const plain = (text) => text.replace(/\u202f/g, ' ');

test('sizes in steps of 1024 with one decimal above bytes', async () => {
  const cases = [
    [0, '0 B'], [undefined, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'], [3 * 1024 ** 3, '3.0 GB'], [2048 * 1024 ** 3, '2048.0 GB'],
  ];
  const got = await main.page.evaluate((all) => all.map(([bytes]) => Format.humanSize(bytes)), cases);
  assert.deepEqual(got, cases.map(([, text]) => text));
});

test('time ranges say a shared day-half marker once, in every locale', async () => {
  const at = (iso) => Date.parse(iso) / 1000;
  const cases = [
    ['en-US', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '02:22 – 02:37 PM'],
    ['en-US', '2026-03-14T13:00:00Z', '2026-03-14T13:15:00Z', '09:00 – 09:15 AM'],
    ['en-US', '2026-03-14T15:50:00Z', '2026-03-14T16:10:00Z', '11:50 AM – 12:10 PM'],
    ['en-CA', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '02:22 – 02:37 p.m.'],
    ['en-GB', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '14:22 – 14:37'],
  ];
  for (const locale of ['en-CA', 'en-GB']) {
    const other = await rig.open({ locale });
    for (const [caseLocale, start, end, expected] of cases.filter((c) => c[0] === locale)) {
      assert.equal(plain(await other.page.evaluate(([s, e]) => Format.timeRange(s, e), [at(start), at(end)])), expected, caseLocale);
    }
    await other.close();
  }
  for (const [, start, end, expected] of cases.filter((c) => c[0] === 'en-US')) {
    assert.equal(plain(await main.page.evaluate(([s, e]) => Format.timeRange(s, e), [at(start), at(end)])), expected);
  }
});

test('dates by how far they are from today, in the local time zone', async () => {
  // Now is Saturday 14 March 2026, 11:30 in New York.
  const at = (iso) => Date.parse(iso) / 1000;
  const cases = [
    ['shortDate', 0, ''],
    ['shortDate', undefined, ''],
    ['shortDate', at('2026-03-14T14:05:00Z'), '10:05 AM'],
    ['shortDate', at('2026-03-14T03:00:00Z'), 'Mar 13'],
    ['shortDate', at('2026-01-05T12:00:00Z'), 'Jan 5'],
    ['shortDate', at('2025-12-31T12:00:00Z'), 'Dec 31, 2025'],
    ['fullDate', 0, ''],
    ['fullDate', at('2026-03-14T18:22:00Z'), 'Sat, Mar 14, 2026, 02:22 PM'],
    ['clockTime', at('2026-03-14T13:07:00Z'), '09:07 AM'],
  ];
  const got = await main.page.evaluate((all) => all.map(([fn, unix]) => Format[fn](unix)), cases);
  assert.deepEqual(got.map(plain), cases.map(([, , text]) => text));
});

test('recipient fields split into names and addresses, and back', async () => {
  const cases = [
    ['"Ann Lee" <ann@example.test>; bob@example.test,, ,',
      [{ name: 'Ann Lee', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }]],
    // A comma inside a quoted name still splits.
    ['"Lee, Ann" <ann@example.test>', [{ name: '', address: '"Lee' }, { name: 'Ann', address: 'ann@example.test' }]],
    ['  < only@example.test >  ', [{ name: '', address: 'only@example.test' }]],
    ['Ann <ann@example.test> later', [{ name: '', address: 'Ann <ann@example.test> later' }]],
    [null, []],
  ];
  const parsed = await main.page.evaluate((all) => all.map(([raw]) => Recipients.parseContacts(raw)), cases);
  assert.deepEqual(parsed, cases.map(([, list]) => list));
  assert.equal(
    await main.page.evaluate(() =>
      Recipients.formatContacts([{ name: 'Ann Lee', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }])),
    'Ann Lee <ann@example.test>, bob@example.test');
  assert.equal(await main.page.evaluate(() => Recipients.formatContacts(undefined)), '');
});

test('error texts keep a precise sentence and fall back otherwise; unknown accounts take the default colour', async () => {
  const got = await main.page.evaluate(() => [
    Errors.errText('The server said no.'),
    Errors.errText('   '),
    Errors.errText(new Error('boom')),
    Errors.errText({ message: '' }),
    Errors.errText(null, 'Could not save.'),
    Errors.errText(42),
    State.colorOf('nobody'),
    State.folderIcon('junk'),
    State.folderIcon('mystery'),
  ]);
  assert.deepEqual(got, ['The server said no.', 'Something went wrong.', 'boom', 'Something went wrong.',
    'Could not save.', 'Something went wrong.', '#0ea5e9', '⚠︎', '📁']);
});

const missingName = 'invalid args `name` for command `read_skill`: command read_skill missing required key name';

test('a failed call shows the sentence as an error toast unless quiet, and always throws it', async () => {
  const page = main.page;
  await page.evaluate(() => document.getElementById('toasts').replaceChildren());
  await page.evaluate(() => { window.__RIG__.failing.blank_refusal = '  '; });
  const thrown = await page.evaluate(async () => {
    const outcomes = [];
    for (const [cmd, options] of [['no_such_command', {}], ['read_skill', {}], ['blank_refusal', {}],
      ['no_such_command', { quiet: true }]]) {
      outcomes.push(await Call.call(cmd, {}, options).then(() => 'resolved', (e) => e instanceof Error && e.message));
    }
    return outcomes;
  });
  assert.deepEqual(thrown, ['Command no_such_command not found', missingName,
    'Something went wrong.', 'Command no_such_command not found']);
  assert.deepEqual(await toastTexts(page), ['Command no_such_command not found', missingName,
    'Something went wrong.']);
  assert.equal(await page.locator('#toasts .toast.error').count(), 3);
  assert.deepEqual(await page.evaluate(() => Call.call('list_accounts')), []);
});

test('toasts last 4.2 s, or 9 s with an action whose button removes the toast and runs it once', async () => {
  const win = await rig.open({ clock: 'installed' });
  const page = win.page;
  await page.clock.pauseAt(new Date(FIXED_NOW.getTime() + 60_000));
  await page.evaluate(() => {
    window.ran = 0;
    Toast.toast('<b>Saved</b>');
    Toast.toast('Queued.', 'info', { label: 'Outbox', run: () => { window.ran += 1; } });
    Toast.toast('Undo?', 'info', { label: 'Undo', run: () => { window.ran += 10; } });
  });
  assert.deepEqual(await toastTexts(page), ['<b>Saved</b>', 'Queued.', 'Undo?']);
  assert.equal(await page.locator('#toasts b').count(), 0);
  assert.equal(await page.locator('#toasts .toast.error').count(), 0);

  await page.locator('#toasts button', { hasText: 'Undo' }).click();
  assert.deepEqual(await toastTexts(page), ['<b>Saved</b>', 'Queued.']);
  assert.equal(await page.evaluate(() => window.ran), 10);

  await page.clock.runFor(4199);
  assert.equal(await page.locator('#toasts .toast').count(), 2);
  await page.clock.runFor(1);
  assert.deepEqual(await toastTexts(page), ['Queued.']);
  await page.clock.runFor(9000 - 4200 - 1);
  assert.deepEqual(await toastTexts(page), ['Queued.']);
  await page.clock.runFor(1);
  assert.deepEqual(await toastTexts(page), []);
  assert.equal(await page.evaluate(() => window.ran), 10);
  await win.close();
});

test('a confirmation dismissed with Escape never proceeds, and the next one works', async () => {
  const page = main.page;
  const modal = page.locator('#confirm-modal');
  await page.evaluate(() => {
    window.answers = [];
    Dialogs.confirmDialog('Delete everything?', '<i>All</i> of it.', 'Delete').then((yes) => answers.push(['first', yes]));
  });
  await assert.doesNotReject(modal.waitFor({ state: 'visible' }));
  assert.equal(await page.locator('#confirm-title').textContent(), 'Delete everything?');
  assert.equal(await page.locator('#confirm-text').textContent(), '<i>All</i> of it.');
  assert.equal(await page.locator('#confirm-text i').count(), 0);
  assert.equal(await page.locator('#confirm-ok').textContent(), 'Delete');

  await page.keyboard.press('Escape');
  await modal.waitFor({ state: 'hidden' });

  await page.evaluate(() => { Dialogs.confirmDialog('Send it?', 'Now.').then((yes) => answers.push(['second', yes])); });
  assert.equal(await page.locator('#confirm-ok').textContent(), 'OK');
  await page.locator('#confirm-ok').click();
  await modal.waitFor({ state: 'hidden' });
  await page.evaluate(() => { Dialogs.confirmDialog('Discard?', 'The draft.').then((yes) => answers.push(['third', yes])); });
  await page.locator('#confirm-cancel').click();
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.answers), [['second', true], ['third', false]]);
});

test('a press on a backdrop leaves the dialog open; data-close and Escape close it', async () => {
  const page = main.page;
  const modal = page.locator('#confirm-modal');
  await page.evaluate(() => {
    const closer = Dom.el('button', null, 'Close');
    closer.id = 'extra-close';
    closer.setAttribute('data-close', 'confirm-modal');
    document.querySelector('#confirm-modal .modal-foot').appendChild(closer);
    Dialogs.showModal('confirm-modal');
  });
  await page.mouse.click(8, 8);
  await page.mouse.click(1230, 810);
  await page.waitForTimeout(100);
  assert.equal(await modal.isVisible(), true);
  await page.locator('#extra-close').click();
  assert.equal(await modal.isHidden(), true);
  await page.evaluate(() => { Dialogs.showModal('confirm-modal'); Dialogs.showModal('settings-modal'); });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-backdrop:not([hidden])').count(), 0);
  await page.evaluate(() => document.getElementById('extra-close').remove());
});

test('the test bridge answers dialogs from the queue and records dialogs and the opener', async () => {
  const page = main.page;
  const got = await page.evaluate(async () => {
    const rig = window.__RIG__;
    rig.answers.push(true, '/tmp/picked.json');
    const bridge = window.__TOVRA__;
    const answers = [
      await bridge.dialog.ask('Remove it?', { title: 'Remove' }),
      await bridge.dialog.open({ multiple: false }),
      await bridge.dialog.save({ defaultPath: 'x.json' }),
      await bridge.opener.openUrl('https://example.test/'),
      await bridge.opener.revealItemInDir('/tmp/x.json'),
    ];
    return { answers, dialogs: rig.dialogs, opened: rig.opened, label: bridge.window.label };
  });
  assert.deepEqual(got.answers, [true, '/tmp/picked.json', null, null, null]);
  assert.deepEqual(got.dialogs, [
    { kind: 'ask', message: 'Remove it?', title: 'Remove' },
    { kind: 'open', multiple: false },
    { kind: 'save', defaultPath: 'x.json' },
  ]);
  assert.deepEqual(got.opened, [{ kind: 'url', target: 'https://example.test/' }, { kind: 'reveal', target: '/tmp/x.json' }]);
  assert.equal(got.label, 'main');
});

test('a tab switch marks its button and shows only its panel in the dialog', async () => {
  const page = main.page;
  const shown = await page.evaluate(() => {
    const modal = document.getElementById('settings-modal');
    const box = Dom.el('div', 'modal');
    const tabs = Dom.el('div', 'tabs');
    tabs.id = 'probe-tabs';
    for (const name of ['reading', 'accounts']) {
      const button = Dom.el('button', null, name);
      button.setAttribute('data-tab', name);
      tabs.appendChild(button);
      const panel = Dom.el('div', null, name);
      panel.setAttribute('data-panel', name);
      box.appendChild(panel);
    }
    box.prepend(tabs);
    modal.replaceChildren(box);
    const seen = () => [
      [...tabs.querySelectorAll('.active')].map((button) => button.dataset.tab),
      [...box.querySelectorAll('[data-panel]')].filter((panel) => !panel.hidden).map((panel) => panel.dataset.panel),
    ];
    Dialogs.setTab('probe-tabs', 'accounts');
    const first = seen();
    Dialogs.setTab('probe-tabs', 'reading');
    const second = seen();
    modal.replaceChildren();
    return [first, second];
  });
  assert.deepEqual(shown, [[['accounts'], ['accounts']], [['reading'], ['reading']]]);
});

test('titles become instant tooltips, placed inside the window and above controls near the bottom', async () => {
  const page = main.page;
  assert.equal(await page.locator('[title]').count(), 0);
  assert.equal(await page.locator('#search-btn').getAttribute('data-tip'), 'Search (Ctrl+F)');
  // A dialog's titles are turned into tooltips when it is shown.
  await page.evaluate(() => {
    const cross = Dom.el('button', 'modal-x', '✕');
    cross.id = 'late-cross';
    cross.title = 'Close';
    document.querySelector('#confirm-modal .modal-head').appendChild(cross);
    Dialogs.showModal('confirm-modal');
  });
  await page.waitForFunction(() => document.getElementById('late-cross').getAttribute('data-tip') === 'Close');
  await page.keyboard.press('Escape');

  const placed = await page.evaluate(() => {
    const spot = (left, top) => {
      const target = Dom.el('button', null, 'x');
      target.setAttribute('data-tip', 'A rather long tooltip text for the edge');
      Object.assign(target.style, { position: 'fixed', left: left + 'px', top: top + 'px', width: '20px', height: '20px' });
      document.body.appendChild(target);
      Tooltips.showTip(target);
      const tip = document.getElementById('tooltip').getBoundingClientRect();
      target.remove();
      Tooltips.hideTip();
      return { left: tip.left, right: tip.right, top: tip.top, bottom: tip.bottom };
    };
    return { right: spot(window.innerWidth - 22, 100), bottom: spot(300, window.innerHeight - 22) };
  });
  assert.equal(Math.round(placed.right.right), 1240 - 6);
  assert.equal(placed.right.top, 100 + 20 + 6);
  assert.equal(placed.bottom.bottom, 820 - 22 - 6);
  assert.deepEqual(main.errors, []);
});
