// The calendar's window of time for each mode, how Previous and Next move it,
// and its title. Days, midnights and hours are local calendar time: a step is
// built from the calendar date, never by adding 86 400 seconds, so it stays on
// midnight across a daylight-saving change.
'use strict';

const CalendarRange = (() => {
  const { state } = State;
  const { clockTime, localDate } = Format;

  const HOUR_SECONDS = 3600;

  let anchor = Math.floor(Date.now() / 1000);   // the instant the calendar shows

  function calendarAnchor() {
    return anchor;
  }

  function setCalendarAnchor(unix) {
    anchor = unix;
  }

  function unixOf(date) {
    return Math.floor(date.getTime() / 1000);
  }

  // The local midnight of the calendar day `days` after the one holding unix.
  function localMidnight(unix, days) {
    const date = localDate(unix);
    return unixOf(new Date(date.getFullYear(), date.getMonth(), date.getDate() + (days || 0)));
  }

  // Monday is the first day of the week.
  function weekStart(unix) {
    const offset = (localDate(unix).getDay() + 6) % 7;
    return localMidnight(unix, -offset);
  }

  function monthStart(unix, months) {
    const date = localDate(unix);
    return unixOf(new Date(date.getFullYear(), date.getMonth() + (months || 0), 1));
  }

  function nowSeconds() {
    return Math.floor(Date.now() / 1000);
  }

  // An empty mode counts as a day.
  function calendarMode() {
    return state.calMode || 'day';
  }

  function calendarRange() {
    switch (calendarMode()) {
      case 'now': {
        const now = nowSeconds();
        return { from: now - HOUR_SECONDS, to: now + 3 * HOUR_SECONDS, steppable: false };
      }
      case 'week':
        return { from: weekStart(anchor), to: localMidnight(weekStart(anchor), 7), steppable: true };
      case 'month':
        return { from: monthStart(anchor, 0), to: monthStart(anchor, 1), steppable: true };
      default:
        return { from: localMidnight(anchor, 0), to: localMidnight(anchor, 1), steppable: true };
    }
  }

  // The anchor one window earlier (direction -1) or later (+1).
  function steppedAnchor(direction) {
    switch (calendarMode()) {
      case 'now': return anchor;
      case 'week': return localMidnight(anchor, 7 * direction);
      case 'month': return monthStart(anchor, direction);
      default: return localMidnight(anchor, direction);
    }
  }

  function dateText(unix, options) {
    return localDate(unix).toLocaleDateString([], options);
  }

  const LONG_DAY = { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' };

  function calendarTitle(range) {
    switch (calendarMode()) {
      case 'now':
        return 'Now — ' + clockTime(range.from) + ' to ' + clockTime(range.to);
      case 'month':
        return dateText(range.from, { month: 'long', year: 'numeric' });
      case 'week':
        return dateText(range.from, { day: 'numeric', month: 'long' }) + ' — ' +
          dateText(localMidnight(range.to, -1), { day: 'numeric', month: 'long', year: 'numeric' });
      default:
        return dateText(range.from, LONG_DAY);
    }
  }

  return {
    HOUR_SECONDS, LONG_DAY, calendarAnchor, calendarMode, calendarRange, calendarTitle, dateText,
    localMidnight, nowSeconds, setCalendarAnchor, steppedAnchor, unixOf, weekStart,
  };
})();
