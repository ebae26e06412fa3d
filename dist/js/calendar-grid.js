// The two grids of the calendar: hours by day (now, day and week) and the
// month. Each draws an event only where it overlaps one of its days.
'use strict';

var HOUR_PX = 46;
var SHORTEST_BLOCK = 900;
var MONTH_CHIPS = 3;

function px(value) {
  return value + 'px';
}

function localHour(unix) {
  return localDate(unix).getHours();
}

// Local time at `hour` of the day that starts at midnight; an hour past 23
// lands on the following days.
function atHour(midnight, hour) {
  var date = localDate(midnight);
  return unixOf(new Date(date.getFullYear(), date.getMonth(), date.getDate(), hour));
}

function isToday(midnight) {
  return midnight === localMidnight(nowSeconds(), 0);
}

function overlaps(ev, start, end) {
  var span = eventSpan(ev);
  return span.start < end && span.end > start;
}

function gridDays(range) {
  var days = [localMidnight(range.from, 0)];
  for (var next = localMidnight(days[0], 1); next < range.to; next = localMidnight(next, 1)) days.push(next);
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
  var first, last;
  if (calendarMode() === 'now') {
    first = localHour(range.from);
    last = hoursInto(days[0], range.to);
    return { first: first, last: Math.max(last, first + 1) };
  }
  first = 8;
  last = 19;
  days.forEach(function (midnight) {
    var next = localMidnight(midnight, 1);
    timed.forEach(function (ev) {
      if (!overlaps(ev, midnight, next)) return;
      first = Math.min(first, ev.starts_at <= midnight ? 0 : localHour(ev.starts_at));
      last = Math.max(last, ev.ends_at >= next ? 24 : hoursInto(midnight, ev.ends_at));
    });
  });
  first = Math.min(Math.max(first, 0), 23);
  last = Math.min(Math.max(last, first + 1), 24);
  return { first: first, last: last };
}

function drillDown(midnight) {
  state.calMode = 'day';
  state.calAnchor = midnight;
  patchSettings({ calendar_mode: 'day' });
  loadCalendar(false);
}

function gridHead(days) {
  var head = el('div', 'cal-grid-head');
  head.appendChild(el('div', 'cal-gutter'));
  days.forEach(function (midnight) {
    var cell = el('div', isToday(midnight) ? 'cal-col-head today' : 'cal-col-head');
    cell.append(el('span', 'dow', dateText(midnight, { weekday: 'short' })),
      el('span', 'dom', dateText(midnight, { day: 'numeric' })));
    cell.addEventListener('click', function () { drillDown(midnight); });
    head.appendChild(cell);
  });
  return head;
}

function allDayRow(days, allDay) {
  var row = el('div', 'cal-allday');
  row.appendChild(el('div', 'cal-gutter', 'All day'));
  days.forEach(function (midnight) {
    var cell = el('div', 'cal-allday-cell');
    var next = localMidnight(midnight, 1);
    allDay.forEach(function (ev) { if (overlaps(ev, midnight, next)) cell.appendChild(eventBlock(ev, 1)); });
    row.appendChild(cell);
  });
  return row;
}

function positionedBlock(ev, dayStart, dayEnd) {
  var from = Math.max(ev.starts_at, dayStart);
  var to = Math.max(Math.min(ev.ends_at, dayEnd), from + SHORTEST_BLOCK);
  var minutes = (to - from) / 60;
  var block = eventBlock(ev, minutes < 40 ? 1 : minutes < 75 ? 2 : 3);
  block.classList.add('ev-positioned');
  block.style.top = px((from - dayStart) / HOUR_SECONDS * HOUR_PX);
  block.style.height = px((to - from) / HOUR_SECONDS * HOUR_PX);
  block.style.left = 'calc(' + (ev.col / ev.of * 100) + '% + 2px)';
  block.style.width = 'calc(' + (100 / ev.of) + '% - 4px)';
  return block;
}

function dayColumn(midnight, hours, timed) {
  var column = el('div', 'cal-col');
  for (var hour = hours.first; hour < hours.last; hour++) column.appendChild(el('div', 'cal-hour-line'));
  var dayStart = atHour(midnight, hours.first);
  var dayEnd = atHour(midnight, hours.last);
  var inDay = timed.filter(function (ev) { return overlaps(ev, dayStart, dayEnd); })
    .map(function (ev) { return Object.assign({}, ev); })
    .sort(byStartThenEnd);
  packColumns(inDay).forEach(function (ev) { column.appendChild(positionedBlock(ev, dayStart, dayEnd)); });
  var now = nowSeconds();
  if (now >= dayStart && now <= dayEnd) {
    var line = el('div', 'cal-now');
    line.style.top = px((now - dayStart) / HOUR_SECONDS * HOUR_PX);
    line.appendChild(el('span', 'cal-now-dot'));
    column.appendChild(line);
  }
  return column;
}

function renderTimeGrid(view, range, events) {
  var days = timeGridDays(range);
  var timed = events.filter(function (ev) { return !ev.all_day; });
  var allDay = events.filter(function (ev) { return ev.all_day; });
  var hours = drawnHours(range, days, timed);
  var grid = el('div', days.length === 1 ? 'cal-grid single' : 'cal-grid');
  grid.style.setProperty('--days', String(days.length));
  grid.appendChild(gridHead(days));
  if (allDay.length) grid.appendChild(allDayRow(days, allDay));
  var body = el('div', 'cal-grid-body');
  body.style.setProperty('--hour-px', px(HOUR_PX));
  var gutter = el('div', 'cal-gutter cal-hours');
  for (var hour = hours.first; hour < hours.last; hour++) {
    gutter.appendChild(el('div', 'cal-hour', localDate(atHour(days[0], hour)).toLocaleTimeString([], { hour: 'numeric' })));
  }
  body.appendChild(gutter);
  days.forEach(function (midnight) { body.appendChild(dayColumn(midnight, hours, timed)); });
  grid.appendChild(body);
  view.appendChild(grid);

  var now = nowSeconds();
  var showsNow = now >= days[0] && now < localMidnight(days[days.length - 1], calendarMode() === 'now' ? 2 : 1);
  requestAnimationFrame(function () {
    view.scrollTop = showsNow ? Math.max(0, (localHour(now) - hours.first - 1) * HOUR_PX) : 0;
  });
}

function monthCells(range) {
  var cells = [];
  for (var day = weekStart(range.from); day < range.to || cells.length % 7 !== 0; day = localMidnight(day, 1)) {
    cells.push(day);
  }
  return cells;
}

function allDayFirstThenStart(a, b) {
  return (b.all_day === true) - (a.all_day === true) || a.starts_at - b.starts_at;
}

function monthChip(ev) {
  var chip = eventBlock(ev, 1);
  chip.classList.add('ev-chip');
  if (!ev.all_day) {
    var title = chip.querySelector('.ev-title');
    title.insertBefore(el('span', 'ev-chip-time', clockTime(ev.starts_at) + ' '), title.firstChild);
  }
  return chip;
}

function monthCell(midnight, range, events) {
  var inMonth = midnight >= range.from && midnight < range.to;
  var cell = el('div', 'cal-cell');
  if (!inMonth) cell.classList.add('outside');
  if (isToday(midnight)) cell.classList.add('today');
  var number = el('button', isToday(midnight) ? 'cal-cell-num today' : 'cal-cell-num', dateText(midnight, { day: 'numeric' }));
  number.type = 'button';
  number.setAttribute('data-tip', 'Open this day');
  number.addEventListener('click', function () { drillDown(midnight); });
  cell.appendChild(number);
  var next = localMidnight(midnight, 1);
  var onDay = events.filter(function (ev) { return overlaps(ev, midnight, next); }).sort(allDayFirstThenStart);
  onDay.slice(0, MONTH_CHIPS).forEach(function (ev) { cell.appendChild(monthChip(ev)); });
  if (onDay.length > MONTH_CHIPS) {
    var more = el('button', 'cal-more', '+' + (onDay.length - MONTH_CHIPS) + ' more');
    more.type = 'button';
    more.addEventListener('click', function () { drillDown(midnight); });
    cell.appendChild(more);
  }
  return cell;
}

function renderMonthGrid(view, range, events) {
  var cells = monthCells(range);
  var head = el('div', 'cal-month-head');
  cells.slice(0, 7).forEach(function (day) { head.appendChild(el('div', null, dateText(day, { weekday: 'short' }))); });
  var grid = el('div', 'cal-month');
  cells.forEach(function (day) { grid.appendChild(monthCell(day, range, events)); });
  view.append(head, grid);
}
