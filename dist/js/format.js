// Dates, times and sizes in the user's locale and local time zone (the
// system's default locale; none is named).
'use strict';

const Format = (() => {
  const HOUR_MINUTE = { hour: '2-digit', minute: '2-digit' };
  const DAY_MONTH = { day: 'numeric', month: 'short' };
  const DAY_MONTH_YEAR = { year: 'numeric', month: 'short', day: 'numeric' };

  // A formatter is costly to make and a list dates hundreds of rows: one per
  // set of options, in the system's default locale.
  const formatters = new Map();

  function formatWith(options, date) {
    let formatter = formatters.get(options);
    if (!formatter) {
      formatter = new Intl.DateTimeFormat([], options);
      formatters.set(options, formatter);
    }
    return formatter.format(date);
  }

  function localDate(unix) {
    return new Date(unix * 1000);
  }

  function shortDate(unix) {
    if (!unix) return '';
    const date = localDate(unix);
    const now = new Date();
    if (date.toDateString() === now.toDateString()) return formatWith(HOUR_MINUTE, date);
    if (date.getFullYear() === now.getFullYear()) return formatWith(DAY_MONTH, date);
    return formatWith(DAY_MONTH_YEAR, date);
  }

  function fullDate(unix) {
    if (!unix) return '';
    return localDate(unix).toLocaleString([], {
      weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit',
    });
  }

  function clockTime(unix) {
    return formatWith(HOUR_MINUTE, localDate(unix));
  }

  // "2:22 – 2:37 PM" rather than "2:22 PM – 2:37 PM" when both share the marker.
  const MERIDIEM = /\s?[AaPp]\.?[Mm]\.?$/;

  function timeRange(start, end) {
    let from = clockTime(start);
    const to = clockTime(end);
    const fromMarker = (from.match(MERIDIEM) || [''])[0];
    const toMarker = (to.match(MERIDIEM) || [''])[0];
    if (fromMarker !== '' && fromMarker === toMarker) {
      from = from.slice(0, from.length - fromMarker.length).trim();
    }
    return from + ' – ' + to;
  }

  const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];

  function humanSize(bytes) {
    let value = Number(bytes) || 0;
    let unit = 0;
    while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
      value /= 1024;
      unit++;
    }
    return unit === 0 ? value + ' B' : value.toFixed(1) + ' ' + SIZE_UNITS[unit];
  }

  // The last part of a path, whichever separator it uses.
  function fileNameOf(path) {
    return String(path || '').split(/[\\/]/).pop();
  }

  // A long file name cut in its middle, so its end and its extension stay in
  // view: "Quartalsbericht…Q4.pdf". Names of at most max characters are kept.
  function shortFileName(name, max) {
    const chars = Array.from(String(name || ''));
    if (chars.length <= max) return chars.join('');
    const dot = chars.lastIndexOf('.');
    const extension = dot > 0 && chars.length - dot <= 8 ? chars.length - dot : 0;
    const tail = extension ? Math.min(extension + 2, max - 2) : Math.floor(max / 3);
    return chars.slice(0, max - 1 - tail).join('') + '…' + chars.slice(chars.length - tail).join('');
  }

  const MODIFIED_BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,';

  // The UTF-16 text of one "&…-" run's letters; null when it is no such run
  // (a letter outside the alphabet, no whole unit, stray bits).
  function utf16Run(letters) {
    let bits = 0;
    let count = 0;
    let text = '';
    for (const letter of letters) {
      const value = MODIFIED_BASE64.indexOf(letter);
      if (value < 0) return null;
      bits = ((bits << 6) | value) & 0x3fffff;
      count += 6;
      if (count >= 16) {
        count -= 16;
        text += String.fromCharCode((bits >> count) & 0xffff);
      }
    }
    return text !== '' && (bits & ((1 << count) - 1)) === 0 ? text : null;
  }

  // A folder path as people read it: the server's modified UTF-7
  // ("R&AOk-unions 2027") decoded, as the core's sentences name folders. A
  // path that is no such text (a server that sends UTF-8) is shown as it came.
  function folderLabel(path) {
    const text = String(path ?? '');
    if (!/^[\x20-\x7e]*$/.test(text)) return text;
    let shown = '';
    for (let at = 0; at < text.length; at += 1) {
      if (text[at] !== '&') {
        shown += text[at];
        continue;
      }
      const end = text.indexOf('-', at + 1);
      const run = end < 0 ? null : end === at + 1 ? '&' : utf16Run(text.slice(at + 1, end));
      if (run === null) return text;
      shown += run;
      at = end;
    }
    return shown;
  }

  return { clockTime, fileNameOf, folderLabel, fullDate, humanSize, localDate, shortDate, shortFileName, timeRange };
})();
