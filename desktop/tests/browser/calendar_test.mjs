// The calendar view against the real back end: the window each mode asks
// for and its title, stepping across daylight-saving changes in two zones,
// and events from a real CalDAV server (Radicale) laid out in the time grid
// and the month grid, with busy markers folded and a failing source noticed.
// The rig's clock stands at Saturday 14 March 2026, 11:30 in New York.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { EMPTY_MAILBOX, accountRecord, callsOf, saveAccount, texts, toastTexts, withRig } from './rig.mjs';

const at = (iso) => Date.parse(iso) / 1000;

const listEvents = (win) => callsOf(win, 'list_events');
const lastWindow = async (win) => {
  const calls = await listEvents(win);
  const { from, to } = calls[calls.length - 1];
  return { from, to };
};
const title = (page) => page.locator('#cal-title').textContent();
// Waits until the view has drawn what the last load answered.
const drawn = (page) => page.waitForFunction(() => !document.querySelector('#calendar-view .loading-row'));
const click = async (page, selector) => {
  await page.locator(selector).click();
  await drawn(page);
};
const storedMode = async (rig, page) => {
  await page.evaluate(() => Settings.savesSettled());
  return (await rig.invoke('get_settings')).value.calendar_mode;
};

function withCalendar(record, kind = 'ics', url = '') {
  return { ...record, calendar: { kind, url } };
}

test('each mode asks for its window and titles it; Previous, Next and Today move it; the mode is saved', async () => {
  const ann = withCalendar(accountRecord('acct-ann', 'Ann', 'ann@example.test'));
  await withRig({ accounts: [ann] }, async (rig) => {
    const main = await rig.open();
    const page = main.page;
    await click(page, '#calendar-btn');
    assert.equal(await page.evaluate(() => Views.currentView()), 'calendar');
    assert.equal(await page.locator('#app.calendar-open').count(), 1);
    assert.equal(await page.locator('#list-pane').isHidden(), true);
    assert.equal(await page.locator('#reader-scroll').isHidden(), true);
    // One account with a calendar: no legend, and an empty range says so.
    assert.equal(await page.locator('.cal-legend').count(), 0);
    assert.deepEqual(await texts(page, '.cal-empty'), ['Nothing scheduled in this range.']);

    const steps = [
      // [control, window, title, mode button, stepping allowed]
      [null, ['2026-03-09T00:00-04:00', '2026-03-16T00:00-04:00'], 'March 9 — March 15, 2026', 'week', true],
      ['#cal-next', ['2026-03-16T00:00-04:00', '2026-03-23T00:00-04:00'], 'March 16 — March 22, 2026', 'week', true],
      ['.cal-mode[data-mode="month"]', ['2026-03-01T00:00-05:00', '2026-04-01T00:00-04:00'], 'March 2026', 'month', true],
      ['#cal-next', ['2026-04-01T00:00-04:00', '2026-05-01T00:00-04:00'], 'April 2026', 'month', true],
      ['#cal-today', ['2026-03-01T00:00-05:00', '2026-04-01T00:00-04:00'], 'March 2026', 'month', true],
      ['.cal-mode[data-mode="day"]', ['2026-03-14T00:00-04:00', '2026-03-15T00:00-04:00'], 'Saturday, March 14, 2026', 'day', true],
      ['#cal-prev', ['2026-03-13T00:00-04:00', '2026-03-14T00:00-04:00'], 'Friday, March 13, 2026', 'day', true],
      ['.cal-mode[data-mode="now"]', ['2026-03-14T10:30-04:00', '2026-03-14T14:30-04:00'], 'Now — 10:30 AM to 02:30 PM', 'now', false],
      // Now moved the anchor to the current moment: Week lands on this week.
      ['.cal-mode[data-mode="week"]', ['2026-03-09T00:00-04:00', '2026-03-16T00:00-04:00'], 'March 9 — March 15, 2026', 'week', true],
    ];
    for (const [control, [from, to], expectedTitle, mode, steppable] of steps) {
      if (control) await click(page, control);
      const label = `${control} → ${expectedTitle}`;
      assert.deepEqual(await lastWindow(main), { from: at(from), to: at(to) }, label);
      assert.equal(await title(page), expectedTitle, label);
      assert.deepEqual(await texts(page, '.cal-mode.active'), [mode[0].toUpperCase() + mode.slice(1)], label);
      assert.equal(await page.locator('#cal-prev').isDisabled(), !steppable, label);
      assert.equal(await page.locator('#cal-next').isDisabled(), !steppable, label);
      if (control) assert.equal(await storedMode(rig, page), mode, label);
    }
    // Every load so far came from the table, never from the servers.
    assert.ok((await listEvents(main)).every((args) => args.refresh === false));

    // The now window: 10:30 to 14:30 draws 10:00 to 15:00 in one column,
    // with the now line.
    await click(page, '.cal-mode[data-mode="now"]');
    assert.deepEqual(await texts(page, '.cal-hour'), ['10 AM', '11 AM', '12 PM', '1 PM', '2 PM']);
    assert.equal(await page.locator('.cal-grid.single .cal-col').count(), 1);
    assert.equal(await page.locator('.cal-now').evaluate((line) => line.style.top), `${1.5 * 46}px`);

    // Next from 31 January in the month mode is February, not March.
    await click(page, '.cal-mode[data-mode="month"]');
    await page.evaluate((anchor) => { CalendarRange.setCalendarAnchor(anchor); }, at('2026-01-31T12:00-05:00'));
    await click(page, '#cal-next');
    assert.equal(await title(page), 'February 2026');

    // The refresh button and the menu's refresh fetch from the servers.
    await click(page, '#cal-refresh');
    await page.evaluate(() => window.__rigDeliver('menu', 'refresh'));
    await drawn(page);
    assert.deepEqual((await listEvents(main)).slice(-2).map((args) => args.refresh), [true, true]);

    // Back to mail by the cross, by the sidebar's button, and in again by the menu.
    await page.locator('#cal-close').click();
    assert.deepEqual(await page.evaluate(() => [Views.currentView(), document.getElementById('app').classList.contains('calendar-open')]),
      ['mail', false]);
    assert.equal(await page.locator('#calendar-pane').isHidden(), true);
    assert.equal(await page.locator('#reader-scroll').isVisible(), true);
    assert.equal(await page.locator('#reader-bar').isHidden(), true);
    await page.evaluate(() => window.__rigDeliver('menu', 'calendar'));
    await drawn(page);
    assert.equal(await page.evaluate(() => Views.currentView()), 'calendar');
    // Mode and anchor stayed while the view was away.
    assert.equal(await title(page), 'February 2026');
    await page.locator('#calendar-btn').click();
    assert.equal(await page.evaluate(() => Views.currentView()), 'mail');
    // The menu's refresh outside the calendar does not touch it.
    const loads = (await listEvents(main)).length;
    await page.evaluate(() => window.__rigDeliver('menu', 'refresh'));
    assert.equal((await listEvents(main)).length, loads);
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('a failing load says so under the new window; a late reply of an older load is dropped', async () => {
  await withRig({}, async (rig) => {
    const failing = await rig.open({ failing: { list_events: 'cache unavailable' } });
    await click(failing.page, '#calendar-btn');
    assert.deepEqual(await texts(failing.page, '#calendar-view > *'), ["Couldn't load your calendar."]);
    assert.equal(await failing.page.locator('#calendar-view .cal-empty').count(), 1);
    assert.equal(await title(failing.page), 'March 9 — March 15, 2026');
    assert.deepEqual(await toastTexts(failing.page), ['cache unavailable']);

    // The first load's reply is held back until after the second one drew.
    const slow = await rig.open({ delaying: { list_events: [1500] } });
    const page = slow.page;
    await page.locator('#calendar-btn').click();
    await click(page, '#cal-next');
    await page.waitForFunction(() => window.__RIG__.settled.includes('list_events'));
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(done)));
    assert.equal((await listEvents(slow)).length, 2);
    assert.equal(await title(page), 'March 16 — March 22, 2026');
    assert.deepEqual(await texts(page, '.cal-col-head .dom'), ['16', '17', '18', '19', '20', '21', '22']);
    // No account has a calendar.
    assert.deepEqual(await texts(page, '.cal-empty'),
      ['No account has a calendar set up yet. Open an account and pick a calendar source.']);
    assert.deepEqual([...failing.errors, ...slow.errors, ...slow.consoleErrors], []);
  });
});

test('weeks and days across a daylight-saving change step by the calendar in two zones', async () => {
  const cases = [
    {
      timeZone: 'America/New_York', step: '#cal-prev',
      weeks: [
        [['2026-03-02T00:00-05:00', '2026-03-09T00:00-04:00'], 'March 2 — March 8, 2026', ['2', '3', '4', '5', '6', '7', '8']],
        [['2026-02-23T00:00-05:00', '2026-03-02T00:00-05:00'], 'February 23 — March 1, 2026', ['23', '24', '25', '26', '27', '28', '1']],
      ],
      day: { anchor: '2026-03-08T12:00-04:00', windows: ['2026-03-08T00:00-05:00', '2026-03-09T00:00-04:00', '2026-03-10T00:00-04:00'] },
    },
    {
      timeZone: 'Europe/Berlin', step: '#cal-next',
      weeks: [
        [['2026-03-16T00:00+01:00', '2026-03-23T00:00+01:00'], 'March 16 — March 22, 2026', ['16', '17', '18', '19', '20', '21', '22']],
        [['2026-03-23T00:00+01:00', '2026-03-30T00:00+02:00'], 'March 23 — March 29, 2026', ['23', '24', '25', '26', '27', '28', '29']],
        [['2026-03-30T00:00+02:00', '2026-04-06T00:00+02:00'], 'March 30 — April 5, 2026', ['30', '31', '1', '2', '3', '4', '5']],
      ],
      day: { anchor: '2026-03-29T12:00+02:00', windows: ['2026-03-29T00:00+01:00', '2026-03-30T00:00+02:00', '2026-03-31T00:00+02:00'] },
    },
  ];
  await withRig({}, async (rig) => {
    for (const { timeZone, step, weeks, day } of cases) {
      const win = await rig.open({ timeZone });
      const page = win.page;
      await click(page, '#calendar-btn');
      // The mode is saved: the window before chose another.
      await click(page, '.cal-mode[data-mode="week"]');
      for (const [[from, to], expectedTitle, days] of weeks) {
        await click(page, step);
        assert.deepEqual(await lastWindow(win), { from: at(from), to: at(to) }, `${timeZone} ${expectedTitle}`);
        assert.equal(await title(page), expectedTitle, timeZone);
        assert.deepEqual(await texts(page, '.cal-col-head .dom'), days, `${timeZone} ${expectedTitle}`);
      }
      // The day of the change is 23 hours long; Next goes on to midnight.
      await page.evaluate((anchor) => { CalendarRange.setCalendarAnchor(anchor); }, at(day.anchor));
      await click(page, '.cal-mode[data-mode="day"]');
      assert.deepEqual(await lastWindow(win), { from: at(day.windows[0]), to: at(day.windows[1]) }, timeZone);
      await click(page, '#cal-next');
      assert.deepEqual(await lastWindow(win), { from: at(day.windows[1]), to: at(day.windows[2]) }, timeZone);

      // March 2026 starts on a Sunday: six rows, each date once.
      await click(page, '.cal-mode[data-mode="month"]');
      const cells = await page.locator('.cal-cell').evaluateAll((all) =>
        all.map((cell) => (cell.classList.contains('outside') ? '-' : '') + cell.querySelector('.cal-cell-num').textContent));
      const march = Array.from({ length: 31 }, (_, n) => String(n + 1));
      assert.deepEqual(cells, [...['23', '24', '25', '26', '27', '28'].map((d) => `-${d}`), ...march,
        ...['1', '2', '3', '4', '5'].map((d) => `-${d}`)], timeZone);
      assert.deepEqual(await texts(page, '.cal-month-head > div'), ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
      assert.deepEqual([...win.errors, ...win.consoleErrors], [], timeZone);
      await win.close();
    }
  });
});

const utc = (iso) => new Date(iso).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');

function vevent({ uid, title, start, end, allDay, more = [] }) {
  const times = allDay
    ? [`DTSTART;VALUE=DATE:${start}`, `DTEND;VALUE=DATE:${end}`]
    : [`DTSTART:${utc(start)}`, `DTEND:${utc(end)}`];
  return ['BEGIN:VEVENT', `UID:${uid}`, `SUMMARY:${title}`, ...times, ...more, 'END:VEVENT'].join('\r\n') + '\r\n';
}

const vcalendar = (event) => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovra tests//EN\r\n${event}END:VCALENDAR\r\n`;

// A calendar-only account on Radicale's user n (the CalDAV login is "user<n>").
function calendarAccount(peers, n, name, color, url) {
  return {
    account: {
      id: '', name, email: peers.user(n).name, color,
      incoming: { kind: 'imap', host: 'localhost', port: peers.imap_port, security: 'starttls', username: `user${n}` },
      outgoing: { host: 'localhost', port: 9, security: 'starttls', username: `user${n}` },
      calendar: { kind: 'caldav', url },
    },
    password: peers.user(n).password,
  };
}


// Each positioned block of a day column: its title, its place as a share of
// the column, its top and height in px, and its classes.
const blocksOfColumn = (page, n) =>
  page.locator('.cal-col').nth(n).evaluate((column) => {
    const box = column.getBoundingClientRect();
    return [...column.querySelectorAll('.ev-positioned')].map((block) => {
      const r = block.getBoundingClientRect();
      return {
        title: block.querySelector('.ev-title').textContent,
        left: Math.round(((r.left - box.left) / box.width) * 10) / 10,
        width: Math.round((r.width / box.width) * 10) / 10,
        top: block.style.top,
        height: block.style.height,
        lines: block.querySelector('.ev-body').children.length,
        tight: block.classList.contains('tight'),
        cancelled: block.classList.contains('cancelled'),
      };
    });
  });

const ANN = '#ef4444';
const BOB = '#10b981';
const CAT = '#8b5cf6';

test('events from CalDAV: overlap columns, short events, busy markers folded into one block, the month grid', async () => {
  await withRig({ servers: { users: 3, radicale: true } }, async (rig) => {
    const { peers } = rig;
    const calendars = [];
    for (const [n, name, color] of [[0, 'Ann', ANN], [1, 'Bob', BOB], [2, 'Cat', CAT]]) {
      const url = await peers.createCalendar(`user${n}`, 'home');
      calendars.push(url);
      await saveAccount(rig, calendarAccount(peers, n, name, color, url));
    }
    const put = (n, event) => peers.putEvent(`user${n}`, 'home', `${event.uid}.ics`, vcalendar(vevent(event)));
    // Monday 9 March: a chain of three overlaps; Tuesday: five minutes and
    // a cancelled event; Wednesday: early and late ones widen the hours.
    await put(0, { uid: 'standup', title: 'Standup', start: '2026-03-09T09:00-04:00', end: '2026-03-09T10:00-04:00' });
    await put(0, { uid: 'review', title: 'Review', start: '2026-03-09T09:30-04:00', end: '2026-03-09T10:30-04:00' });
    await put(0, { uid: 'sync', title: 'Sync', start: '2026-03-09T10:15-04:00', end: '2026-03-09T11:00-04:00' });
    await put(0, { uid: 'quick', title: 'Quick', start: '2026-03-10T09:00-04:00', end: '2026-03-10T09:05-04:00' });
    await put(0, { uid: 'offsite', title: 'Offsite', start: '2026-03-10T14:00-04:00', end: '2026-03-10T15:00-04:00',
                   more: ['STATUS:CANCELLED'] });
    await put(0, { uid: 'early', title: 'Early', start: '2026-03-11T06:30-04:00', end: '2026-03-11T07:00-04:00' });
    await put(0, { uid: 'late', title: 'Late', start: '2026-03-11T19:30-04:00', end: '2026-03-11T20:10-04:00' });
    // Thursday: Bob's meeting, mirrored as busy on Ann's and Cat's calendars.
    await put(1, { uid: 'planning', title: 'Planning', start: '2026-03-12T13:00-04:00', end: '2026-03-12T14:30-04:00',
                   more: ['LOCATION:Room <b>4</b>', 'ORGANIZER:mailto:bob@example.test',
                          'DESCRIPTION:  Agenda first. Join at https://zoom.us/j/42 <script>x</script>  '] });
    // Friday night into Saturday.
    await put(2, { uid: 'overnight', title: 'Overnight', start: '2026-03-20T22:00-04:00', end: '2026-03-21T01:00-04:00' });
    // Wednesday 25 March: an all-day event and six timed ones.
    await put(0, { uid: 'holiday', title: 'Holiday', allDay: true, start: '20260325', end: '20260326' });
    for (let hour = 9; hour < 15; hour++) {
      const hh = String(hour).padStart(2, '0');
      await put(0, { uid: `slot${hour}`, title: `Slot ${hour}`, start: `2026-03-25T${hh}:00-04:00`,
                     end: `2026-03-25T${hh}:30-04:00` });
    }

    const main = await rig.open({ answering: EMPTY_MAILBOX });
    const page = main.page;
    await click(page, '#calendar-btn');
    assert.deepEqual(await texts(page, '.cal-legend-item'), ['Ann', 'Bob', 'Cat']);
    assert.equal(await page.locator('.cal-empty').count(), 0);
    // 06:00 to 21:00 for every day of the week.
    const hours = await texts(page, '.cal-hour');
    assert.deepEqual([hours[0], hours[hours.length - 1], hours.length], ['6 AM', '8 PM', 15]);

    const px = (hoursFromSix) => `${hoursFromSix * 46}px`;
    assert.deepEqual(await blocksOfColumn(page, 0), [
      { title: 'Standup', left: 0, width: 0.5, top: px(3), height: px(1), lines: 2, tight: false, cancelled: false },
      { title: 'Review', left: 0.5, width: 0.5, top: px(3.5), height: px(1), lines: 2, tight: false, cancelled: false },
      { title: 'Sync', left: 0, width: 0.5, top: px(4.25), height: px(0.75), lines: 2, tight: false, cancelled: false },
    ]);
    assert.deepEqual(await blocksOfColumn(page, 1), [
      { title: 'Quick', left: 0, width: 1, top: px(3), height: px(0.25), lines: 1, tight: true, cancelled: false },
      { title: 'Offsite', left: 0, width: 1, top: px(8), height: px(1), lines: 2, tight: false, cancelled: true },
    ]);
    assert.deepEqual((await blocksOfColumn(page, 2)).map((block) => [block.title, block.top]),
      [['Early', px(0.5)], ['Late', px(13.5)]]);

    // Busy markers: Planning is one block with Bob's stripe, then Ann's and Cat's.
    const planning = page.locator('.cal-col').nth(3).locator('.ev');
    assert.equal(await planning.count(), 1);
    assert.deepEqual(await planning.locator('.ev-bar').evaluateAll((bars) => bars.map((bar) => bar.style.background)),
      ['rgb(16, 185, 129)', 'rgb(239, 68, 68)', 'rgb(139, 92, 246)']);
    assert.equal(await planning.locator('.ev-where').textContent(), 'Room <b>4</b>');
    assert.equal(await planning.getAttribute('data-tip'), '01:00 – 02:30 PM · Planning');
    // Each event is drawn once however many calendars mirror it.
    assert.equal(await page.locator('#calendar-view .ev').count(), 8);

    // Enter on the focused block opens it in full; its texts stay text.
    await planning.focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#event-modal').isVisible(), true);
    assert.equal(await page.locator('#event-modal-title').textContent(), 'Planning');
    const rows = await page.locator('.event-row').evaluateAll((all) =>
      all.map((row) => [row.querySelector('.event-key').textContent, row.querySelector('.event-val').textContent]));
    assert.deepEqual(rows.slice(0, 3), [
      ['When', 'Thursday, March 12, 2026, 01:00 – 02:30 PM'],
      ['Calendar', 'Bob, Ann, Cat'],
      ['Where', 'Room <b>4</b>'],
    ]);
    assert.equal(rows.length, 4);
    assert.equal(rows[3][0], 'Organiser');
    assert.match(rows[3][1], /bob@example\.test/);
    assert.equal(await page.locator('.event-description').textContent(),
      'Agenda first. Join at https://zoom.us/j/42 <script>x</script>');
    assert.equal(await page.locator('#event-modal b, #event-modal script').count(), 0);
    await page.locator('#event-join').click();
    await page.waitForFunction(() => window.__RIG__.calls.some((entry) => entry.cmd === 'open_external'));
    const opened = (await main.calls()).filter((entry) => entry.cmd === 'open_external');
    assert.deepEqual(opened.map((entry) => entry.args), [{ url: 'https://zoom.us/j/42' }]);
    await page.locator('#event-modal .modal-foot button:not(.primary)').click();
    assert.equal(await page.locator('#event-modal').isHidden(), true);

    // A cancelled event has a Status row; a confirmed one had none.
    await page.locator('.ev.cancelled').click();
    assert.deepEqual(await texts(page, '.event-row .event-key'), ['When', 'Calendar', 'Status']);
    assert.equal(await page.locator('#event-join').isHidden(), true);
    await page.keyboard.press('Escape');

    // The night from Friday into Saturday: both parts drawn whole, the
    // hours widened to the whole day.
    await click(page, '#cal-next');
    const nightHours = await texts(page, '.cal-hour');
    assert.deepEqual([nightHours[0], nightHours.length], ['12 AM', 24]);
    assert.deepEqual((await blocksOfColumn(page, 4)).map((block) => [block.title, block.top, block.height]),
      [['Overnight', `${22 * 46}px`, px(2)]]);
    assert.deepEqual((await blocksOfColumn(page, 5)).map((block) => [block.title, block.top, block.height]),
      [['Overnight', '0px', px(1)]]);

    // The month: the table holds only the weeks seen, so it is fetched
    // whole; three chips for the 25th, the all-day one first, and "+4 more".
    await click(page, '.cal-mode[data-mode="month"]');
    await click(page, '#cal-refresh');
    const cell = page.locator('.cal-cell:not(.outside)').nth(24);
    assert.equal(await cell.locator('.cal-cell-num').textContent(), '25');
    assert.deepEqual(await cell.locator('.ev-chip .ev-title').allTextContents(), ['Holiday', '09:00 AM Slot 9', '10:00 AM Slot 10']);
    assert.deepEqual(await texts(page, '.cal-cell .cal-more'), ['+4 more']);
    // The all-day event is on the 25th only, as in its own zone.
    assert.equal(await page.locator('.cal-cell:not(.outside)').nth(23).locator('.ev').count(), 0);
    // The overnight event is on both of its days.
    for (const day of [19, 20]) {
      assert.deepEqual(await page.locator('.cal-cell:not(.outside)').nth(day).locator('.ev-title').allTextContents(),
        ['10:00 PM Overnight']);
    }
    assert.equal(await page.locator('.cal-cell.today .cal-cell-num').textContent(), '14');

    // "+4 more" drills down to that day.
    await click(page, '.cal-more');
    assert.equal(await storedMode(rig, page), 'day');
    assert.deepEqual(await lastWindow(main), { from: at('2026-03-25T00:00-04:00'), to: at('2026-03-26T00:00-04:00') });
    assert.deepEqual(await texts(page, '.cal-allday-cell .ev-title'), ['Holiday']);
    assert.equal(await page.locator('.cal-col .ev-positioned').count(), 6);
    await page.locator('.cal-allday .ev').click();
    assert.deepEqual(await texts(page, '.event-row .event-val'), ['Wednesday, March 25, 2026 · all day', 'Ann, Bob, Cat']);
    await page.keyboard.press('Escape');

    // A day heading of the week drills down too.
    await click(page, '.cal-mode[data-mode="week"]');
    await click(page, '.cal-col-head >> nth=2');
    assert.deepEqual(await lastWindow(main), { from: at('2026-03-25T00:00-04:00'), to: at('2026-03-26T00:00-04:00') });
    assert.equal(await title(page), 'Wednesday, March 25, 2026');
    assert.deepEqual(main.errors, []);
    assert.deepEqual(main.consoleErrors, []);
  });
});

test('a calendar that cannot be reached is a notice under the others\' events', async () => {
  await withRig({ servers: { users: 1, radicale: true } }, async (rig) => {
    const { peers } = rig;
    const url = await peers.createCalendar('user0', 'home');
    await saveAccount(rig, calendarAccount(peers, 0, 'Ann', ANN, url));
    await saveAccount(rig, calendarAccount(peers, 0, 'Broken', BOB, 'http://127.0.0.1:9/calendars/home/'));
    await peers.putEvent('user0', 'home', 'lunch.ics', vcalendar(vevent({
      uid: 'lunch', title: 'Lunch', start: '2026-03-13T12:00-04:00', end: '2026-03-13T13:00-04:00' })));
    const main = await rig.open({ answering: EMPTY_MAILBOX });
    const page = main.page;
    await click(page, '#calendar-btn');
    assert.deepEqual(await texts(page, '.cal-legend-item'), ['Ann', 'Broken']);
    assert.deepEqual(await texts(page, '#calendar-view .ev-title'), ['Lunch']);
    const notices = await texts(page, '.cal-problem');
    assert.equal(notices.length, 1);
    assert.match(notices[0], /^Couldn't reach Broken: could not reach the calendar server: /);
    // The notice follows the grid.
    assert.equal(await page.locator('#calendar-view > :last-child').getAttribute('class'), 'cal-problem hint-box');
    assert.deepEqual(await toastTexts(page), []);
    assert.deepEqual([...main.errors, ...main.consoleErrors], []);
  });
});

test('a busy marker whose meeting lies outside the window is drawn alone and explained', async () => {
  const marker = {
    uid: 'busy:acct-bob:far', account_id: 'acct-bob', account_name: 'Bob', color: BOB, title: 'Blocked', description: '',
    location: '', starts_at: at('2026-03-13T15:00-04:00'), ends_at: at('2026-03-13T16:00-04:00'), all_day: false,
    organizer: '', attendees: [], status: 'confirmed', join_url: '', mirrored: true, source_account: 'Ann',
  };
  const cases = [
    [marker, "This time is taken by something on Ann. Tovra Email shows it here so you can't be double-booked. Open that account's calendar for the details."],
    [{ ...marker, source_account: '' }, 'This is a busy marker from another account, not a separate meeting.'],
  ];
  await withRig({}, async (rig) => {
    for (const [event, note] of cases) {
      const win = await rig.open({ answering: { list_events: { events: [event], problems: [] } } });
      await click(win.page, '#calendar-btn');
      const block = win.page.locator('.ev.mirrored');
      assert.equal(await block.count(), 1);
      assert.equal(await block.locator('.ev-bar').count(), 1);
      await block.click();
      assert.equal(await win.page.locator('.event-busy').textContent(), note);
      assert.deepEqual([...win.errors, ...win.consoleErrors], []);
      await win.close();
    }
  });
});

// The time grid scrolled to its top: the first hour's label is drawn whole,
// below the sticky heading (and the all-day row when there is one), with
// nothing painted over it.
test('the first hour label of the time grid is not cut off at the top', async () => {
  const allDay = {
    uid: 'trip', account_id: 'acct-ann', account_name: 'Ann', color: ANN, title: 'Trip', description: '', location: '',
    starts_at: at('2026-03-12T00:00-04:00'), ends_at: at('2026-03-13T00:00-04:00'), all_day: true, organizer: '',
    attendees: [], status: 'confirmed', join_url: '', mirrored: false, source_account: '',
  };
  await withRig({}, async (rig) => {
    for (const [mode, events] of [['week', []], ['week', [allDay]], ['day', []]]) {
      const label = `${mode}, ${events.length} all-day`;
      const win = await rig.open({ answering: { ...EMPTY_MAILBOX, list_events: { events, problems: [] } } });
      const { page } = win;
      await click(page, '#calendar-btn');
      if (mode !== 'week') await click(page, `.cal-mode[data-mode="${mode}"]`);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await page.evaluate(() => { document.getElementById('calendar-view').scrollTop = 0; });
      const seen = await page.evaluate(() => {
        const first = document.querySelector('.cal-hour');
        const text = document.createRange();
        text.selectNodeContents(first);
        const glyphs = text.getBoundingClientRect();
        const above = [...document.querySelectorAll('.cal-grid-head, .cal-allday')]
          .map((item) => item.getBoundingClientRect().bottom);
        const hit = document.elementFromPoint(glyphs.left + glyphs.width / 2, glyphs.top + 1);
        return { text: first.textContent, top: glyphs.top, height: glyphs.height, covers: Math.max(...above),
          hit: hit === first };
      });
      assert.equal(seen.text, '8 AM', label);
      assert.ok(seen.height > 8, `${label}: ${JSON.stringify(seen)}`);
      assert.ok(seen.top >= seen.covers, `${label}: ${JSON.stringify(seen)}`);
      assert.equal(seen.hit, true, `${label}: ${JSON.stringify(seen)}`);
      assert.deepEqual([...win.errors, ...win.consoleErrors], [], label);
      await win.close();
    }
  });
});

// A click on an event focuses it, which shows its tooltip; the dialog that
// opens is in front, so the tip goes and a control behind the dialog gets
// none. The dialog's own controls still have theirs.
test('no tooltip of the calendar is drawn over the event dialog', async () => {
  const meeting = {
    uid: 'standup', account_id: 'acct-ann', account_name: 'Ann', color: ANN, title: 'Standup', description: '',
    location: '', starts_at: at('2026-03-13T09:00-04:00'), ends_at: at('2026-03-13T10:00-04:00'), all_day: false,
    organizer: '', attendees: [], status: 'confirmed', join_url: '', mirrored: false, source_account: '',
  };
  await withRig({ accounts: [withCalendar(accountRecord('acct-ann', 'Ann', 'ann@example.test'))] }, async (rig) => {
    const win = await rig.open({ answering: { ...EMPTY_MAILBOX, list_events: { events: [meeting], problems: [] } } });
    const { page } = win;
    await click(page, '#calendar-btn');
    const block = page.locator('.ev', { hasText: 'Standup' });
    const tip = page.locator('#tooltip');
    await block.hover();
    await tip.waitFor({ state: 'visible' });
    await block.click();
    await page.locator('#event-modal').waitFor({ state: 'visible' });
    // The dialog has the focus; the event behind it has no tip to show.
    assert.equal(await page.evaluate(() => document.getElementById('event-modal').contains(document.activeElement)), true);
    assert.equal(await tip.isVisible(), false, 'the event\'s tip is drawn over its dialog');
    await page.evaluate(() => Tooltips.showTip(document.querySelector('.ev')));
    assert.equal(await tip.isVisible(), false, 'a control behind the dialog shows its tip');
    await page.locator('#event-modal .modal-x').hover();
    await tip.waitFor({ state: 'visible' });
    assert.equal(await tip.textContent(), 'Close');
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});

// The account editor opens over any view; saving there leaves the calendar in
// front, drawn again for the sources as saved.
test('an account saved from the calendar leaves the calendar shown', async () => {
  await withRig({ accounts: [withCalendar(accountRecord('acct-ann', 'Ann', 'ann@example.test'))] }, async (rig) => {
    const win = await rig.open({ answering: EMPTY_MAILBOX });
    const { page } = win;
    await click(page, '#calendar-btn');
    const loads = (await listEvents(win)).length;
    await page.locator('#account-list .acct', { hasText: 'Ann' }).click({ button: 'right' });
    await page.locator('#account-modal').waitFor({ state: 'visible' });
    await page.locator('#acct-name').fill('Ann B');
    await page.locator('#acct-save').click();
    await page.locator('#account-modal').waitFor({ state: 'hidden' });
    await page.locator('#account-list .acct-name', { hasText: 'Ann B' }).waitFor();
    await drawn(page);
    assert.equal(await page.evaluate(() => Views.currentView()), 'calendar');
    assert.equal(await page.locator('#calendar-pane').isVisible(), true);
    assert.equal(await page.locator('#list-pane').isHidden(), true);
    assert.equal((await listEvents(win)).length, loads + 1);
    // The mail behind it is the saved account's.
    await click(page, '#calendar-btn');
    assert.equal(await page.evaluate(() => Views.currentView()), 'mail');
    assert.equal(await page.locator('#account-list .acct.active .acct-name').textContent(), 'Ann B');
    assert.deepEqual([...win.errors, ...win.consoleErrors], []);
  });
});
