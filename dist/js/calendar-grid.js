// The two grids of the calendar: hours by day (now, day and week) and the
// month. Each draws an event only where it overlaps one of its days.
'use strict';

const CalendarGrid = (() => {
  const { el, makeButton } = Dom;
  const { DEFAULT_ACCOUNT_COLOR } = State;
  const { clockTime, localDate, timeRange } = Format;
  const {
    HOUR_SECONDS, LONG_DAY, calendarMode, dateText, localMidnight, nowSeconds, unixOf, weekStart,
  } = CalendarRange;
  const { byStartThenEnd, eventSpan, eventTitle, isBusyMarker, packColumns } = CalendarEvents;
  const { openEvent } = CalendarEvent;

  const HOUR_PX = 46;
  const SHORTEST_BLOCK = 900;
  const MONTH_CHIPS = 3;

  function px(value) {
    return value + 'px';
  }

  function localHour(unix) {
    return localDate(unix).getHours();
  }

  // Local time at `hour` of the day that starts at midnight; an hour past 23
  // lands on the following days.
  function atHour(midnight, hour) {
    const date = localDate(midnight);
    return unixOf(new Date(date.getFullYear(), date.getMonth(), date.getDate(), hour));
  }

  function isToday(midnight) {
    return midnight === localMidnight(nowSeconds(), 0);
  }

  function overlaps(ev, start, end) {
    const span = eventSpan(ev);
    return span.start < end && span.end > start;
  }

  function gridDays(range) {
    const days = [localMidnight(range.from, 0)];
    for (let next = localMidnight(days[0], 1); next < range.to; next = localMidnight(next, 1)) days.push(next);
    return days;
  }

  // The now window is one column from its first hour, running past midnight
  // when the window does, so nothing of it is cut off.
  function timeGridDays(range) {
    return calendarMode() === 'now' ? [localMidnight(range.from, 0)] : gridDays(range);
  }

  // Hours past midnight (rounded up) at which `unix` lies, counted from the day
  // that starts at midnight.
  function hoursInto(midnight, unix) {
    return Math.ceil((unix - midnight) / HOUR_SECONDS);
  }

  // First hour inclusive, last exclusive. An event is counted by its part on
  // each drawn day, so one that runs across midnight widens the hours for both
  // of its parts and is drawn whole.
  function drawnHours(range, days, timed) {
    let first, last;
    if (calendarMode() === 'now') {
      first = localHour(range.from);
      last = hoursInto(days[0], range.to);
      return { first: first, last: Math.max(last, first + 1) };
    }
    first = 8;
    last = 19;
    days.forEach((midnight) => {
      const next = localMidnight(midnight, 1);
      timed.forEach((ev) => {
        if (!overlaps(ev, midnight, next)) return;
        first = Math.min(first, ev.starts_at <= midnight ? 0 : localHour(ev.starts_at));
        last = Math.max(last, ev.ends_at >= next ? 24 : hoursInto(midnight, ev.ends_at));
      });
    });
    first = Math.min(Math.max(first, 0), 23);
    last = Math.min(Math.max(last, first + 1), 24);
    return { first: first, last: last };
  }

  function gridHead(days, openDay) {
    const head = el('div', 'cal-grid-head');
    head.appendChild(el('div', 'cal-gutter'));
    days.forEach((midnight) => {
      const cell = el('div', isToday(midnight) ? 'cal-col-head today' : 'cal-col-head');
      cell.append(el('span', 'dow', dateText(midnight, { weekday: 'short' })),
        el('span', 'dom', dateText(midnight, { day: 'numeric' })));
      cell.addEventListener('click', () => { openDay(midnight); });
      head.appendChild(cell);
    });
    return head;
  }

  function allDayRow(days, allDay) {
    const row = el('div', 'cal-allday');
    row.appendChild(el('div', 'cal-gutter', 'All day'));
    days.forEach((midnight) => {
      const cell = el('div', 'cal-allday-cell');
      const next = localMidnight(midnight, 1);
      allDay.forEach((ev) => { if (overlaps(ev, midnight, next)) cell.appendChild(eventBlock(ev, 1)); });
      row.appendChild(cell);
    });
    return row;
  }

  function positionedBlock(ev, dayStart, dayEnd) {
    const from = Math.max(ev.starts_at, dayStart);
    const to = Math.max(Math.min(ev.ends_at, dayEnd), from + SHORTEST_BLOCK);
    const minutes = (to - from) / 60;
    const block = eventBlock(ev, minutes < 40 ? 1 : minutes < 75 ? 2 : 3);
    block.classList.add('ev-positioned');
    block.style.top = px((from - dayStart) / HOUR_SECONDS * HOUR_PX);
    block.style.height = px((to - from) / HOUR_SECONDS * HOUR_PX);
    block.style.left = 'calc(' + (ev.col / ev.of * 100) + '% + 2px)';
    block.style.width = 'calc(' + (100 / ev.of) + '% - 4px)';
    return block;
  }

  function dayColumn(midnight, hours, timed) {
    const column = el('div', 'cal-col');
    for (let hour = hours.first; hour < hours.last; hour++) column.appendChild(el('div', 'cal-hour-line'));
    const dayStart = atHour(midnight, hours.first);
    const dayEnd = atHour(midnight, hours.last);
    const inDay = timed.filter((ev) => overlaps(ev, dayStart, dayEnd))
      .map((ev) => Object.assign({}, ev))
      .sort(byStartThenEnd);
    packColumns(inDay).forEach((ev) => { column.appendChild(positionedBlock(ev, dayStart, dayEnd)); });
    const now = nowSeconds();
    if (now >= dayStart && now <= dayEnd) {
      const line = el('div', 'cal-now');
      line.style.top = px((now - dayStart) / HOUR_SECONDS * HOUR_PX);
      line.appendChild(el('span', 'cal-now-dot'));
      column.appendChild(line);
    }
    return column;
  }

  // openDay(midnight) runs when a day's heading is pressed.
  function renderTimeGrid(view, range, events, openDay) {
    const days = timeGridDays(range);
    const timed = events.filter((ev) => !ev.all_day);
    const allDay = events.filter((ev) => ev.all_day);
    const hours = drawnHours(range, days, timed);
    const grid = el('div', days.length === 1 ? 'cal-grid single' : 'cal-grid');
    grid.style.setProperty('--days', String(days.length));
    grid.appendChild(gridHead(days, openDay));
    if (allDay.length) grid.appendChild(allDayRow(days, allDay));
    const body = el('div', 'cal-grid-body');
    body.style.setProperty('--hour-px', px(HOUR_PX));
    const gutter = el('div', 'cal-gutter cal-hours');
    for (let hour = hours.first; hour < hours.last; hour++) {
      gutter.appendChild(el('div', 'cal-hour', localDate(atHour(days[0], hour)).toLocaleTimeString([], { hour: 'numeric' })));
    }
    body.appendChild(gutter);
    days.forEach((midnight) => { body.appendChild(dayColumn(midnight, hours, timed)); });
    grid.appendChild(body);
    view.appendChild(grid);

    const now = nowSeconds();
    const showsNow = now >= days[0] && now < localMidnight(days[days.length - 1], calendarMode() === 'now' ? 2 : 1);
    requestAnimationFrame(() => {
      view.scrollTop = showsNow ? Math.max(0, (localHour(now) - hours.first - 1) * HOUR_PX) : 0;
    });
  }

  function monthCells(range) {
    const cells = [];
    for (let day = weekStart(range.from); day < range.to || cells.length % 7 !== 0; day = localMidnight(day, 1)) {
      cells.push(day);
    }
    return cells;
  }

  function allDayFirstThenStart(a, b) {
    return (b.all_day === true) - (a.all_day === true) || a.starts_at - b.starts_at;
  }

  function monthChip(ev) {
    const chip = eventBlock(ev, 1);
    chip.classList.add('ev-chip');
    if (!ev.all_day) {
      const title = chip.querySelector('.ev-title');
      title.insertBefore(el('span', 'ev-chip-time', clockTime(ev.starts_at) + ' '), title.firstChild);
    }
    return chip;
  }

  function monthCell(midnight, range, events, openDay) {
    const inMonth = midnight >= range.from && midnight < range.to;
    const cell = el('div', 'cal-cell');
    if (!inMonth) cell.classList.add('outside');
    if (isToday(midnight)) cell.classList.add('today');
    const number = makeButton(dateText(midnight, { day: 'numeric' }), isToday(midnight) ? 'cal-cell-num today' : 'cal-cell-num');
    number.setAttribute('data-tip', 'Open this day');
    number.setAttribute('aria-label', dateText(midnight, LONG_DAY));
    number.addEventListener('click', () => { openDay(midnight); });
    cell.appendChild(number);
    const next = localMidnight(midnight, 1);
    const onDay = events.filter((ev) => overlaps(ev, midnight, next)).sort(allDayFirstThenStart);
    onDay.slice(0, MONTH_CHIPS).forEach((ev) => { cell.appendChild(monthChip(ev)); });
    if (onDay.length > MONTH_CHIPS) {
      const more = makeButton('+' + (onDay.length - MONTH_CHIPS) + ' more', 'cal-more');
      more.addEventListener('click', () => { openDay(midnight); });
      cell.appendChild(more);
    }
    return cell;
  }

  function renderMonthGrid(view, range, events, openDay) {
    const cells = monthCells(range);
    const head = el('div', 'cal-month-head');
    cells.slice(0, 7).forEach((day) => { head.appendChild(el('div', null, dateText(day, { weekday: 'short' }))); });
    const grid = el('div', 'cal-month');
    cells.forEach((day) => { grid.appendChild(monthCell(day, range, events, openDay)); });
    view.append(head, grid);
  }

  function eventWhen(ev) {
    return ev.all_day ? 'All day' : timeRange(ev.starts_at, ev.ends_at);
  }

  function accountStripes(ev) {
    const bars = el('span', 'ev-bars');
    const colors = [ev.color || DEFAULT_ACCOUNT_COLOR].concat(ev.alsoOn.map((also) => also.color));
    colors.forEach((color) => {
      const bar = el('span', 'ev-bar');
      bar.style.background = color || DEFAULT_ACCOUNT_COLOR;
      bars.appendChild(bar);
    });
    return bars;
  }

  // lines: 1 for a compact block, 2 with the time, 3 with the place as well.
  function eventBlock(ev, lines) {
    if (lines === undefined) lines = 3;
    const block = el('div', 'ev');
    if (lines === 1) block.classList.add('tight');
    if (ev.status === 'cancelled') block.classList.add('cancelled');
    if (isBusyMarker(ev)) block.classList.add('mirrored');
    block.tabIndex = 0;
    block.setAttribute('role', 'button');
    block.setAttribute('data-tip', eventWhen(ev) + ' · ' + eventTitle(ev));
    const body = el('span', 'ev-body');
    body.appendChild(el('span', 'ev-title', eventTitle(ev)));
    if (lines >= 2 && !ev.all_day) body.appendChild(el('span', 'ev-time', timeRange(ev.starts_at, ev.ends_at)));
    if (lines >= 3 && ev.location) body.appendChild(el('span', 'ev-where', ev.location));
    block.append(accountStripes(ev), body);
    block.addEventListener('click', (event) => {
      event.stopPropagation();
      openEvent(ev);
    });
    block.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      event.stopPropagation();
      openEvent(ev);
    });
    return block;
  }

  return { eventBlock, px, renderMonthGrid, renderTimeGrid };
})();
