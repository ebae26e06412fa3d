// Dates, times and sizes in the user's locale and local time zone (the
// system's default locale; none is named).
'use strict';

var HOUR_MINUTE = { hour: '2-digit', minute: '2-digit' };

function localDate(unix) {
  return new Date(unix * 1000);
}

function shortDate(unix) {
  if (!unix) return '';
  var date = localDate(unix);
  var now = new Date();
  if (date.toDateString() === now.toDateString()) return date.toLocaleTimeString([], HOUR_MINUTE);
  if (date.getFullYear() === now.getFullYear()) {
    return date.toLocaleDateString([], { day: 'numeric', month: 'short' });
  }
  return date.toLocaleDateString([], { year: 'numeric', month: 'short', day: 'numeric' });
}

function fullDate(unix) {
  if (!unix) return '';
  return localDate(unix).toLocaleString([], {
    weekday: 'short', day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit',
  });
}

function clockTime(unix) {
  return localDate(unix).toLocaleTimeString([], HOUR_MINUTE);
}

// "2:22 – 2:37 PM" rather than "2:22 PM – 2:37 PM" when both share the marker.
var MERIDIEM = /\s?[AaPp]\.?[Mm]\.?$/;

function timeRange(start, end) {
  var from = clockTime(start);
  var to = clockTime(end);
  var fromMarker = (from.match(MERIDIEM) || [''])[0];
  var toMarker = (to.match(MERIDIEM) || [''])[0];
  if (fromMarker !== '' && fromMarker === toMarker) {
    from = from.slice(0, from.length - fromMarker.length).trim();
  }
  return from + ' – ' + to;
}

var SIZE_UNITS = ['B', 'KB', 'MB', 'GB'];

function humanSize(bytes) {
  var value = Number(bytes) || 0;
  var unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? value + ' B' : value.toFixed(1) + ' ' + SIZE_UNITS[unit];
}
