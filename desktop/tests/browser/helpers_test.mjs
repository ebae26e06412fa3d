// The page's helpers in a real browser: dates and times in its locales,
// error texts, the call wrapper, toasts, the confirmation and the dialog
// mechanism.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { DATES, TIME_RANGES, at, plain } from '../frontend/helper_cases.mjs';
import { FIXED_NOW, startRig, toastTexts } from './rig.mjs';


let rig;
let main;

before(async () => {
  rig = await startRig();
  main = await rig.open();
});

after(async () => {
  await rig?.stop();
});

// Dates and times come from the browser's own locale data, so their tables
// (shared with the Node tests of the page's helpers) run here too.
test('dates by how far they are from today, in the local time zone', async () => {
  const got = await main.page.evaluate((all) => all.map(([fn, unix]) => Format[fn](unix)), DATES);
  assert.deepEqual(got.map(plain), DATES.map(([, , text]) => text));
});

test('time ranges say a shared day-half marker once, in every locale', async () => {
  for (const locale of new Set(TIME_RANGES.map(([name]) => name))) {
    const win = locale === 'en-US' ? main : await rig.open({ locale });
    for (const [, from, to, text] of TIME_RANGES.filter((c) => c[0] === locale)) {
      assert.equal(plain(await win.page.evaluate(([f, t]) => Format.timeRange(f, t), [at(from), at(to)])), text, `${locale} ${from}`);
    }
    if (win !== main) await win.close();
  }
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
  // Escape is Cancel: the first question is answered no.
  assert.deepEqual(await page.evaluate(() => window.answers), [['first', false], ['second', true], ['third', false]]);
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
  // Escape closes the dialog in front, then the one behind it.
  await page.evaluate(() => { Dialogs.showModal('settings-modal'); Dialogs.showModal('confirm-modal'); });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-backdrop:not([hidden])').count(), 1);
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
