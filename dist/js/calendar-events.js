// Events as the calendar draws them: busy markers folded into the meeting they
// mirror, overlapping events packed side by side, and one event's block.
'use strict';

var BUSY_PREFIX = 'busy:';

function isBusyMarker(ev) {
  return ev.mirrored === true && typeof ev.uid === 'string' && ev.uid.indexOf(BUSY_PREFIX) === 0;
}

// "busy:{account id}:{uid}" → uid; account ids hold no ":".
function mirroredUid(uid) {
  var rest = uid.slice(BUSY_PREFIX.length);
  var colon = rest.indexOf(':');
  return colon < 0 ? '' : rest.slice(colon + 1);
}

var DAY_SECONDS = 86400;

function utcDateAsLocal(unix) {
  var date = localDate(unix);
  return unixOf(new Date(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()));
}

// All-day events arrive as dates at UTC midnight. They are the same calendar
// days wherever the user is, so they are placed on those local days rather
// than shifted by the zone's offset onto the day before or after.
function eventSpan(ev) {
  if (!ev.all_day || ev.starts_at % DAY_SECONDS !== 0 || ev.ends_at % DAY_SECONDS !== 0) {
    return { start: ev.starts_at, end: ev.ends_at };
  }
  return { start: utcDateAsLocal(ev.starts_at), end: utcDateAsLocal(ev.ends_at) };
}

function byStartThenEnd(a, b) {
  return (a.starts_at - b.starts_at) || (a.ends_at - b.ends_at);
}

// A marker is linked to its meeting by uid alone, never by matching times,
// so two different meetings that clash still show as a clash.
function mergeMirrors(events) {
  var index = {};
  var kept = [];
  var markers = [];
  events.forEach(function (source) {
    var ev = Object.assign({}, source, { alsoOn: [] });
    if (isBusyMarker(ev)) {
      markers.push(ev);
      return;
    }
    index[ev.uid] = ev;
    kept.push(ev);
  });
  markers.forEach(function (marker) {
    var uid = mirroredUid(marker.uid);
    if (Object.prototype.hasOwnProperty.call(index, uid)) {
      index[uid].alsoOn.push({ name: marker.account_name, color: marker.color });
    } else {
      kept.push(marker);
    }
  });
  return kept.sort(byStartThenEnd);
}

// Gives each event of one day column `col` and `of`: a cluster is a chain of
// overlapping events, and its members share its number of columns.
function packColumns(events) {
  var cluster = [];
  var clusterEnd = -Infinity;
  var close = function () {
    var of = 0;
    cluster.forEach(function (ev) { of = Math.max(of, ev.col + 1); });
    cluster.forEach(function (ev) { ev.of = of; });
    cluster = [];
  };
  events.forEach(function (ev) {
    if (cluster.length && ev.starts_at >= clusterEnd) close();
    if (!cluster.length) clusterEnd = -Infinity;
    var used = {};
    cluster.forEach(function (other) { if (other.ends_at > ev.starts_at) used[other.col] = true; });
    var col = 0;
    while (used[col]) col++;
    ev.col = col;
    cluster.push(ev);
    clusterEnd = Math.max(clusterEnd, ev.ends_at);
  });
  if (cluster.length) close();
  return events;
}

function eventWhen(ev) {
  return ev.all_day ? 'All day' : timeRange(ev.starts_at, ev.ends_at);
}

function eventTitle(ev) {
  return ev.title ? ev.title : '(no title)';
}

function accountStripes(ev) {
  var bars = el('span', 'ev-bars');
  var colors = [ev.color || DEFAULT_ACCOUNT_COLOR].concat(ev.alsoOn.map(function (also) { return also.color; }));
  colors.forEach(function (color) {
    var bar = el('span', 'ev-bar');
    bar.style.background = color || DEFAULT_ACCOUNT_COLOR;
    bars.appendChild(bar);
  });
  return bars;
}

// lines: 1 for a compact block, 2 with the time, 3 with the place as well.
function eventBlock(ev, lines) {
  if (lines === undefined) lines = 3;
  var block = el('div', 'ev');
  if (lines === 1) block.classList.add('tight');
  if (ev.status === 'cancelled') block.classList.add('cancelled');
  if (isBusyMarker(ev)) block.classList.add('mirrored');
  block.tabIndex = 0;
  block.setAttribute('role', 'button');
  block.setAttribute('data-tip', eventWhen(ev) + ' · ' + eventTitle(ev));
  var body = el('span', 'ev-body');
  body.appendChild(el('span', 'ev-title', eventTitle(ev)));
  if (lines >= 2 && !ev.all_day) body.appendChild(el('span', 'ev-time', timeRange(ev.starts_at, ev.ends_at)));
  if (lines >= 3 && ev.location) body.appendChild(el('span', 'ev-where', ev.location));
  block.append(accountStripes(ev), body);
  block.addEventListener('click', function (event) {
    event.stopPropagation();
    openEvent(ev);
  });
  block.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    event.stopPropagation();
    openEvent(ev);
  });
  return block;
}
