// The main window at the smallest size the program allows it (900 × 560):
// every toolbar button reachable, attachment chips that keep their size and
// their button whatever the file's name, a contact card with fields wide
// enough to read and no label cut off, and the composer's labels clear of
// their fields with room left to write. Checked from the boxes the browser laid out.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ACCOUNTS, ANSWERS, LONG_ATTACHMENT, SCREENS, backToMail, boxesOf, openFirstMessage, saveContacts } from './screens.mjs';
import { withRig } from './rig.mjs';

const SMALLEST = { width: 900, height: 560 };
const GAP = 4;              // px between a label and its field
const READABLE = 150;       // px of a text field, enough for some 20 characters

const inside = (box, { width, height }) => box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;
const within = (box, outer) => box.left >= outer.left - 0.5 && box.right <= outer.right + 0.5
  && box.top >= outer.top - 0.5 && box.bottom <= outer.bottom + 0.5;
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const show = (box) => `"${box.text}" at ${Math.round(box.left)}–${Math.round(box.right)} × ${Math.round(box.top)}–${Math.round(box.bottom)}`;

function assertInViewAndApart(boxes, view, what) {
  assert.ok(boxes.length > 0, `no ${what} on screen`);
  for (const box of boxes) assert.ok(inside(box, view), `${what} ${show(box)} is outside the ${view.width} × ${view.height} window`);
  boxes.forEach((a, i) => boxes.slice(i + 1).forEach((b) => assert.ok(!overlap(a, b), `${what} ${show(a)} covers ${show(b)}`)));
}

test('at the smallest window every toolbar button is reachable, in both layouts', async () => {
  await withRig({ accounts: ACCOUNTS, settings: { sidebar_width: 280, list_width: 400 } }, async (rig) => {
    await saveContacts(rig);
    const win = await rig.open({ answering: ANSWERS, viewport: SMALLEST });
    const { page } = win;
    for (const position of ['right', 'below']) {
      await page.evaluate((where) => Layout.setPreviewPosition(where), position);
      await backToMail(page);
      await openFirstMessage(page);
      const view = await page.evaluate(boxesOf, {
        reader: '#reader-bar button', list: '.list-bar button', status: '#status-bar button', side: '.side-foot button',
      });
      for (const [group, boxes] of Object.entries(view.boxes)) assertInViewAndApart(boxes, view, `${position}: ${group} button`);

      for (const screen of ['the calendar, week', 'the contacts and a card']) {
        await backToMail(page);
        await SCREENS.find(([name]) => name === screen)[1](page);
        const bar = await page.evaluate(boxesOf, { bar: '#calendar-pane:not([hidden]) .cal-bar button, #contacts-pane:not([hidden]) .cal-bar button' });
        assertInViewAndApart(bar.boxes.bar, bar, `${position}, ${screen}: bar button`);
      }
    }
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('an attachment with a long name keeps its chip and its button; the name is cut in the middle', async () => {
  await withRig({ accounts: ACCOUNTS }, async (rig) => {
    const win = await rig.open({ answering: ANSWERS, viewport: SMALLEST });
    const { page } = win;
    await openFirstMessage(page);
    const chips = (selector) => page.locator(selector).evaluateAll((items) => items.map((chip) => {
      const box = (element) => element.getBoundingClientRect().toJSON();
      const name = chip.querySelector('.name');
      return { row: box(chip.parentElement), chip: box(chip), name: box(name), button: box(chip.querySelector('button')),
               text: name.textContent,
               // The padding is the room of the glyphs' accents, not a line.
               lines: name.clientHeight - parseFloat(getComputedStyle(name).paddingTop)
                 - parseFloat(getComputedStyle(name).paddingBottom),
               tip: name.getAttribute('data-tip'), clipped: name.scrollWidth > name.clientWidth };
    }));
    const check = (shown, where) => {
      const [long, short] = shown;
      assert.equal(long.text, 'Quartalsbericht…Q4.pdf', where);
      assert.equal(long.tip, LONG_ATTACHMENT, where);
      assert.deepEqual([short.text, short.tip], ['notes.txt', null], where);
      for (const chip of shown) {
        assert.ok(chip.chip.right - chip.chip.left <= 320.5 && within(chip.chip, chip.row),
          `${where}: the chip of "${chip.text}" grew out of its row`);
        assert.ok(within(chip.name, chip.chip) && within(chip.button, chip.chip), `${where}: "${chip.text}" leaves its chip`);
        assert.ok(chip.name.right + GAP <= chip.button.left, `${where}: "${chip.text}" runs into its button`);
        assert.ok(chip.lines < 20, `${where}: "${chip.text}" takes more than one line`);
        assert.equal(chip.clipped, false, `${where}: "${chip.text}" is cut`);
      }
    };
    check(await chips('#reader-content .attachment'), 'the reader');

    await page.evaluate((name) => window.__RIG__.answers.push(`/home/ann/${name}`, '/home/ann/notes.txt'), LONG_ATTACHMENT);
    await page.click('#reply-btn');
    await page.locator('#composer').waitFor({ state: 'visible' });
    await page.click('#attach-btn');
    await page.click('#attach-btn');
    await page.locator('#attach-row .attach-chip').nth(1).waitFor();
    check(await chips('#attach-row .attach-chip'), 'the composer');
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

test('the contact card keeps readable fields and whole labels; the composer keeps its labels off their fields and room to write', async () => {
  await withRig({ accounts: ACCOUNTS, settings: { sidebar_width: 280, list_width: 400, contacts_width: 340 } }, async (rig) => {
    await saveContacts(rig);
    const win = await rig.open({ answering: ANSWERS, viewport: SMALLEST });
    const { page } = win;
    await SCREENS.find(([name]) => name === 'the contacts and a card')[1](page);
    const card = await page.evaluate(() => {
      const box = (element) => ({ ...element.getBoundingClientRect().toJSON(), text: element.textContent.trim() });
      const detail = document.getElementById('contact-detail').getBoundingClientRect().toJSON();
      return {
        detail,
        fields: [...document.querySelectorAll('#contact-detail .contact-form input[type="text"], #contact-detail textarea')].map(box),
        labels: [...document.querySelectorAll('#contact-detail label')].map((label) => ({
          ...box(label), cut: label.scrollWidth > label.clientWidth })),
        width: window.innerWidth,
      };
    });
    assert.equal(card.fields.length, 6);
    for (const field of card.fields) {
      assert.ok(field.width >= READABLE, `a field of the card is ${Math.round(field.width)} px wide`);
      assert.ok(field.right <= Math.min(card.width, card.detail.right), `a field of the card runs out of the window`);
    }
    for (const label of card.labels) {
      assert.ok(label.right <= Math.min(card.width, card.detail.right) && !label.cut, `the label "${label.text}" is cut`);
    }

    await page.click('#contacts-close');
    await openFirstMessage(page);
    await page.click('#reply-btn');
    await page.click('#show-cc');
    const rows = await page.evaluate(() => [...document.querySelectorAll('#composer .composer-field, #cc-row, #bcc-row')]
      .filter((row) => row.checkVisibility()).map((row) => {
        const label = row.querySelector('label');
        const field = row.querySelector('input');
        return { text: label.textContent, label: label.getBoundingClientRect().toJSON(), field: field.getBoundingClientRect().toJSON(),
                 cut: label.scrollWidth > label.clientWidth };
      }));
    assert.deepEqual(rows.map((row) => row.text), ['To', 'Cc', 'Bcc', 'Subject']);
    for (const row of rows) {
      assert.ok(row.label.right + GAP <= row.field.left && !row.cut, `the label "${row.text}" touches its field`);
    }
    const [writing, signature] = await page.evaluate(() => ['#composer-body', '#sig-preview']
      .map((selector) => document.querySelector(selector).getBoundingClientRect().height));
    assert.ok(writing >= 96, `the writing area is ${Math.round(writing)} px tall`);
    assert.ok(signature >= 44, `the signature preview is ${Math.round(signature)} px tall`);
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});
