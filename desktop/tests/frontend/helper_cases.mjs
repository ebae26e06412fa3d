// The page helpers' cases, one table each, shared by the tests that run the
// page's files in Node (page_helpers_test.mjs) and, for what depends on the
// browser's own locale data, in Chromium (browser/helpers_test.mjs). Now is
// Saturday 14 March 2026, 15:30 UTC (11:30 in New York, where the tables are
// read unless a case names another locale).

export const at = (iso) => Date.parse(iso) / 1000;

// Intl writes a narrow no-break space before AM and PM; the tables use blanks.
export const plain = (text) => String(text).replace(/[\u202f\u00a0]/g, ' ');

// [bytes, text] of Format.humanSize.
export const SIZES = [
  [0, '0 B'], [undefined, '0 B'], ['x', '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
  [5 * 1024 * 1024, '5.0 MB'], [3 * 1024 ** 3, '3.0 GB'], [2048 * 1024 ** 3, '2048.0 GB'],
];

// [function of Format, Unix seconds, text] in en-US.
export const DATES = [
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

// [locale, from, to, text] of Format.timeRange: a shared day-half marker
// once, 24-hour times whole.
export const TIME_RANGES = [
  ['en-US', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '02:22 – 02:37 PM'],
  ['en-US', '2026-03-14T13:00:00Z', '2026-03-14T13:15:00Z', '09:00 – 09:15 AM'],
  ['en-US', '2026-03-14T15:00:00Z', '2026-03-14T17:30:00Z', '11:00 AM – 01:30 PM'],
  ['en-US', '2026-03-14T15:50:00Z', '2026-03-14T16:10:00Z', '11:50 AM – 12:10 PM'],
  ['en-CA', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '02:22 – 02:37 p.m.'],
  ['en-GB', '2026-03-14T18:22:00Z', '2026-03-14T18:37:00Z', '14:22 – 14:37'],
  ['de-DE', '2026-03-14T08:00:00Z', '2026-03-14T09:15:00Z', '04:00 – 05:15'],
];

// [field text, contacts] of Recipients.parseContacts.
export const PARSED_RECIPIENTS = [
  ['', []],
  [undefined, []],
  [null, []],
  ['Ann <ann@example.test>; bob@example.test,, ,', [{ name: 'Ann', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }]],
  ['"Ann Lee" <ann@example.test>; bob@example.test,, ,',
    [{ name: 'Ann Lee', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }]],
  // A comma inside a quoted name still splits.
  ['"Lee, Cat" <cat@example.test>', [{ name: '', address: '"Lee' }, { name: 'Cat', address: 'cat@example.test' }]],
  ['"Dee" <dee@example.test>', [{ name: 'Dee', address: 'dee@example.test' }]],
  ['  <solo@example.test>  ', [{ name: '', address: 'solo@example.test' }]],
  ['  < only@example.test >  ', [{ name: '', address: 'only@example.test' }]],
  ['Ann <ann@example.test> later', [{ name: '', address: 'Ann <ann@example.test> later' }]],
];

// [contacts, field text] of Recipients.formatContacts.
export const FORMATTED_RECIPIENTS = [
  [undefined, ''],
  [[], ''],
  [[{ name: 'Ann', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }], 'Ann <ann@example.test>, bob@example.test'],
  [[{ name: 'Ann Lee', address: 'ann@example.test' }, { name: '', address: 'bob@example.test' }], 'Ann Lee <ann@example.test>, bob@example.test'],
];
