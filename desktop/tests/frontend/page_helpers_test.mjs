// The page's pure helpers in Node, as tables: sizes, dates and times,
// recipient fields and the calendar's windows. The page's own files run in
// a context of their own, with the clock, the locale and the time zone each
// table names; nothing else of the page is loaded.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import { DATES, FORMATTED_RECIPIENTS, PARSED_RECIPIENTS, SIZES, TIME_RANGES, at, plain } from './helper_cases.mjs';

const JS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'dist', 'js');

// Saturday 14 March 2026, 15:30 UTC.
const NOW = Date.parse('2026-03-14T15:30:00Z');

// The named page files (in the page's order) over a fixed clock, in a locale
// and time zone. Returns the context, where each file's namespace is a global.
function page(files, { locale = 'en-US', timeZone = 'America/New_York' } = {}) {
  process.env.TZ = timeZone;
  const context = vm.createContext({ console, process: undefined });
  vm.runInContext(`
    const RealDate = Date;
    Date = class extends RealDate {
      constructor(...args) { if (args.length === 0) super(${NOW}); else super(...args); }
      static now() { return ${NOW}; }
    };
    const RealFormat = Intl.DateTimeFormat;
    Intl.DateTimeFormat = function (locales, options) { return new RealFormat(${JSON.stringify(locale)}, options); };
    for (const name of ['toLocaleString', 'toLocaleDateString', 'toLocaleTimeString']) {
      const own = RealDate.prototype[name];
      RealDate.prototype[name] = function (locales, options) { return own.call(this, ${JSON.stringify(locale)}, options); };
    }
  `, context);
  // Top-level const of a classic script is not a property: hand each out.
  for (const file of files) {
    const name = path.basename(file, '.js').split('-').map((w) => w[0].toUpperCase() + w.slice(1)).join('');
    vm.runInContext(`${readFileSync(path.join(JS, file), 'utf8')}\nglobalThis.${name} = ${name};`, context, { filename: file });
  }
  return context;
}

test('sizes in B, KB, MB and GB', () => {
  const { Format } = page(['format.js']);
  for (const [bytes, text] of SIZES) assert.equal(Format.humanSize(bytes), text, `humanSize(${bytes})`);
});

test('dates by how far they are from today, and times, in New York', () => {
  const { Format } = page(['format.js']);
  for (const [fn, unix, text] of DATES) assert.equal(plain(Format[fn](unix)), text, `${fn}(${unix})`);
});

test('a time range says a shared day-half marker once, and keeps 24-hour times whole', () => {
  for (const [locale, from, to, text] of TIME_RANGES) {
    const { Format } = page(['format.js'], { locale });
    assert.equal(plain(Format.timeRange(at(from), at(to))), text, `${locale} ${from}`);
  }
});

// The page's own sentences name a folder as the core's do: decoded, and a
// path that is no modified UTF-7 as it came.
test('folder paths as people read them', () => {
  const { Format } = page(['format.js']);
  const cases = [
    ['INBOX', 'INBOX'],
    ['R&AOk-unions 2027', 'R\u00e9unions 2027'],
    ['&BBQEPgQ6BEMEPAQ1BD0EQgRL-/&ANw-nter', '\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b/\u00dcnter'],
    ['Tom &- Jerry', 'Tom & Jerry'],
    ['&2D3eAA-', '\u{1f600}'],
    ['R\u00e9unions', 'R\u00e9unions'],  // a server that sends UTF-8
    ['Half &AOk', 'Half &AOk'],  // a run never ended
    ['Odd &A*k-', 'Odd &A*k-'],  // a letter outside the alphabet
    ['Stray &AOl-', 'Stray &AOl-'],  // bits left over
  ];
  for (const [path, shown] of cases) assert.equal(Format.folderLabel(path), shown, path);
});

test('recipient fields into names and addresses, and back', () => {
  const { Recipients } = page(['recipients.js']);
  for (const [raw, list] of PARSED_RECIPIENTS) {
    assert.deepEqual(JSON.parse(JSON.stringify(Recipients.parseContacts(raw))), list, `parseContacts(${raw})`);
  }
  for (const [list, text] of FORMATTED_RECIPIENTS) assert.equal(Recipients.formatContacts(list), text);
});

test('the calendar window of each mode, and its steps across a daylight-saving change, in two zones', () => {
  const cases = [
    // zone, mode, anchor, window from, window to
    ['America/New_York', 'day', '2026-03-08T12:00:00-04:00', '2026-03-08T00:00:00-05:00', '2026-03-09T00:00:00-04:00'],
    ['America/New_York', 'week', '2026-03-11T12:00:00-04:00', '2026-03-09T00:00:00-04:00', '2026-03-16T00:00:00-04:00'],
    ['America/New_York', 'week', '2026-03-08T12:00:00-04:00', '2026-03-02T00:00:00-05:00', '2026-03-09T00:00:00-04:00'],
    ['America/New_York', 'month', '2026-03-31T23:00:00-04:00', '2026-03-01T00:00:00-05:00', '2026-04-01T00:00:00-04:00'],
    ['Europe/Berlin', 'day', '2026-03-29T12:00:00+02:00', '2026-03-29T00:00:00+01:00', '2026-03-30T00:00:00+02:00'],
    ['Europe/Berlin', 'week', '2026-10-25T12:00:00+01:00', '2026-10-19T00:00:00+02:00', '2026-10-26T00:00:00+01:00'],
  ];
  for (const [timeZone, mode, anchor, from, to] of cases) {
    const { CalendarRange, State } = page(['format.js', 'state.js', 'calendar-range.js'], { timeZone });
    State.state.calMode = mode;
    CalendarRange.setCalendarAnchor(at(anchor));
    const range = CalendarRange.calendarRange();
    assert.deepEqual([range.from, range.to, range.steppable], [at(from), at(to), true], `${timeZone} ${mode} ${anchor}`);
    // One step on and one back lands on the same window.
    CalendarRange.setCalendarAnchor(CalendarRange.steppedAnchor(1));
    CalendarRange.setCalendarAnchor(CalendarRange.steppedAnchor(-1));
    assert.equal(CalendarRange.calendarRange().from, at(from), `${timeZone} ${mode} there and back`);
  }
});

test('the now window is the hour before to three after, and does not step', () => {
  const { CalendarRange, State } = page(['format.js', 'state.js', 'calendar-range.js']);
  State.state.calMode = 'now';
  assert.deepEqual({ ...CalendarRange.calendarRange() }, { from: NOW / 1000 - 3600, to: NOW / 1000 + 3 * 3600, steppable: false });
  assert.equal(plain(CalendarRange.calendarTitle(CalendarRange.calendarRange())), 'Now — 10:30 AM to 02:30 PM');
});
