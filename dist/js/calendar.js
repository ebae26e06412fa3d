// The calendar view: one calendar for every account, in place of the reading
// pane, and the way back to mail. A load's reply is drawn only while it is
// the newest load; one that arrives after the user moved on is dropped.
'use strict';

var calendarLoads = 0;

function setPaneShown(id, shown) {
  var pane = $(id);
  if (pane) pane.hidden = !shown;
}

// The reading pane's bar and scroll area give way to the calendar or the
// contacts.
function hideReadingPane() {
  setPaneShown('reader-bar', false);
  setPaneShown('reader-scroll', false);
}

function showCalendar() {
  state.view = 'calendar';
  $('app').classList.add('calendar-open');
  hideReadingPane();
  setPaneShown('contacts-pane', false);
  setPaneShown('calendar-pane', true);
  return loadCalendar(false);
}

function showMailView() {
  state.view = 'mail';
  $('app').classList.remove('calendar-open');
  setPaneShown('calendar-pane', false);
  setPaneShown('contacts-pane', false);
  setPaneShown('reader-scroll', true);
  setPaneShown('reader-bar', !!state.selected);
}

function calendarAccounts() {
  return state.accounts.filter(function (account) {
    return account.calendar && account.calendar.kind && account.calendar.kind !== 'none';
  });
}

function calendarLegend(accounts) {
  var legend = el('div', 'cal-legend');
  accounts.forEach(function (account) {
    var item = el('span', 'cal-legend-item');
    var dot = el('span', 'cal-legend-dot');
    dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
    item.append(dot, el('span', null, account.name));
    legend.appendChild(item);
  });
  return legend;
}

function showCalendarBar(range) {
  $('cal-title').textContent = calendarTitle(range);
  document.querySelectorAll('#cal-modes .cal-mode').forEach(function (button) {
    button.classList.toggle('active', button.getAttribute('data-mode') === calendarMode());
  });
  $('cal-prev').disabled = !range.steppable;
  $('cal-next').disabled = !range.steppable;
}

function loadingRow(text) {
  var row = el('div', 'loading-row');
  row.append(el('span', 'spinner'), el('span', null, text));
  return row;
}

async function loadCalendar(refresh) {
  var load = ++calendarLoads;
  var view = $('calendar-view');
  view.replaceChildren(loadingRow('Loading your calendar…'));
  var range = calendarRange();
  showCalendarBar(range);
  var reply;
  try {
    reply = await call('list_events', { from: range.from, to: range.to, refresh: !!refresh });
  } catch (failure) {
    if (load !== calendarLoads) return;
    view.replaceChildren(el('div', 'cal-empty', "Couldn't load your calendar."));
    return;
  }
  if (load !== calendarLoads) return;
  var events = reply && Array.isArray(reply.events) ? reply.events : [];
  var problems = reply && Array.isArray(reply.problems) ? reply.problems : [];
  view.replaceChildren();
  var accounts = calendarAccounts();
  if (accounts.length > 1) view.appendChild(calendarLegend(accounts));
  if (!events.length) {
    view.appendChild(el('div', 'cal-empty', accounts.length
      ? 'Nothing scheduled in this range.'
      : 'No account has a calendar set up yet. Open an account and pick a calendar source.'));
  }
  var merged = mergeMirrors(events);
  if (calendarMode() === 'month') renderMonthGrid(view, range, merged);
  else renderTimeGrid(view, range, merged);
  problems.forEach(function (problem) {
    view.appendChild(el('div', 'cal-problem hint-box', "Couldn't reach " + problem));
  });
}

function chooseCalendarMode(mode) {
  state.calMode = mode;
  if (mode === 'now') state.calAnchor = nowSeconds();
  patchSettings({ calendar_mode: mode });
  return loadCalendar(false);
}

function stepCalendar(direction) {
  if (!calendarRange().steppable) return null;
  state.calAnchor = steppedAnchor(direction);
  return loadCalendar(false);
}

function toggleCalendar() {
  return state.view === 'calendar' ? showMailView() : showCalendar();
}


function wireCalendar() {
  $('calendar-btn').addEventListener('click', toggleCalendar);
  document.querySelectorAll('#cal-modes .cal-mode').forEach(function (button) {
    button.addEventListener('click', function () { chooseCalendarMode(button.getAttribute('data-mode')); });
  });
  $('cal-prev').addEventListener('click', function () { stepCalendar(-1); });
  $('cal-next').addEventListener('click', function () { stepCalendar(1); });
  $('cal-today').addEventListener('click', function () {
    state.calAnchor = nowSeconds();
    loadCalendar(false);
  });
  $('cal-refresh').addEventListener('click', function () { loadCalendar(true); });
  $('cal-close').addEventListener('click', showMailView);
}
