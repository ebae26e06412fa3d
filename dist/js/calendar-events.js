// Events as the calendar draws them: busy markers folded into the meeting they
// mirror, overlapping events packed side by side, and one event's block.
'use strict';

const CalendarEvents = (() => {
  const { localDate } = Format;
  const { unixOf } = CalendarRange;

  const BUSY_PREFIX = 'busy:';

  function isBusyMarker(ev) {
    return ev.mirrored === true && typeof ev.uid === 'string' && ev.uid.indexOf(BUSY_PREFIX) === 0;
  }

  // "busy:{account id}:{uid}" → uid; account ids hold no ":".
  function mirroredUid(uid) {
    const rest = uid.slice(BUSY_PREFIX.length);
    const colon = rest.indexOf(':');
    return colon < 0 ? '' : rest.slice(colon + 1);
  }

  const DAY_SECONDS = 86400;

  function utcDateAsLocal(unix) {
    const date = localDate(unix);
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
    const index = {};
    const kept = [];
    const markers = [];
    events.forEach((source) => {
      const ev = Object.assign({}, source, { alsoOn: [] });
      if (isBusyMarker(ev)) {
        markers.push(ev);
        return;
      }
      index[ev.uid] = ev;
      kept.push(ev);
    });
    markers.forEach((marker) => {
      const uid = mirroredUid(marker.uid);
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
    let cluster = [];
    let clusterEnd = -Infinity;
    const close = () => {
      let of = 0;
      cluster.forEach((ev) => { of = Math.max(of, ev.col + 1); });
      cluster.forEach((ev) => { ev.of = of; });
      cluster = [];
    };
    events.forEach((ev) => {
      if (cluster.length && ev.starts_at >= clusterEnd) close();
      if (!cluster.length) clusterEnd = -Infinity;
      const used = {};
      cluster.forEach((other) => { if (other.ends_at > ev.starts_at) used[other.col] = true; });
      let col = 0;
      while (used[col]) col++;
      ev.col = col;
      cluster.push(ev);
      clusterEnd = Math.max(clusterEnd, ev.ends_at);
    });
    if (cluster.length) close();
    return events;
  }

  function eventTitle(ev) {
    return ev.title ? ev.title : '(no title)';
  }

  return { byStartThenEnd, eventSpan, eventTitle, isBusyMarker, mergeMirrors, packColumns };
})();
