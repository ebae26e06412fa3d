// The calendar view: one calendar for every account, in place of the reading
// pane, and the way back to mail. A load's reply is drawn only while it is
// the newest load; one that arrives after the user moved on is dropped.
'use strict';

const Calendar = (() => {
  const { $, el } = Dom;
  const { DEFAULT_ACCOUNT_COLOR, state } = State;
  const { call } = Call;
  const { patchSettings } = Settings;
  const { showMailView, showPaneView } = Views;
  const {
    calendarMode, calendarRange, calendarTitle, nowSeconds, setCalendarAnchor, steppedAnchor,
  } = CalendarRange;
  const { mergeMirrors } = CalendarEvents;
  const { wireEventModal } = CalendarEvent;
  const { renderMonthGrid, renderTimeGrid } = CalendarGrid;

  let calendarLoads = 0;

  function showCalendar() {
    showPaneView('calendar');
    return loadCalendar(false);
  }

  function calendarAccounts() {
    return state.accounts.filter((account) => account.calendar && account.calendar.kind && account.calendar.kind !== 'none');
  }

  function calendarLegend(accounts) {
    const legend = el('div', 'cal-legend');
    accounts.forEach((account) => {
      const item = el('span', 'cal-legend-item');
      const dot = el('span', 'cal-legend-dot');
      dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
      item.append(dot, el('span', null, account.name));
      legend.appendChild(item);
    });
    return legend;
  }

  function showCalendarBar(range) {
    $('cal-title').textContent = calendarTitle(range);
    document.querySelectorAll('#cal-modes .cal-mode').forEach((button) => {
      button.classList.toggle('active', button.getAttribute('data-mode') === calendarMode());
      button.setAttribute('aria-pressed', String(button.getAttribute('data-mode') === calendarMode()));
    });
    $('cal-prev').disabled = !range.steppable;
    $('cal-next').disabled = !range.steppable;
  }

  function loadingRow(text) {
    const row = el('div', 'loading-row');
    row.append(el('span', 'spinner'), el('span', null, text));
    return row;
  }

  async function loadCalendar(refresh) {
    const load = ++calendarLoads;
    const view = $('calendar-view');
    view.replaceChildren(loadingRow('Loading your calendar…'));
    const range = calendarRange();
    showCalendarBar(range);
    let reply;
    try {
      reply = await call('list_events', { from: range.from, to: range.to, refresh: !!refresh });
    } catch (failure) {
      if (load !== calendarLoads) return;
      view.replaceChildren(el('div', 'cal-empty', "Couldn't load your calendar."));
      return;
    }
    if (load !== calendarLoads) return;
    const events = reply && Array.isArray(reply.events) ? reply.events : [];
    const problems = reply && Array.isArray(reply.problems) ? reply.problems : [];
    view.replaceChildren();
    const accounts = calendarAccounts();
    if (accounts.length > 1) view.appendChild(calendarLegend(accounts));
    if (!events.length) {
      view.appendChild(el('div', 'cal-empty', accounts.length
        ? 'Nothing scheduled in this range.'
        : 'No account has a calendar set up yet. Open an account and pick a calendar source.'));
    }
    const merged = mergeMirrors(events);
    if (calendarMode() === 'month') renderMonthGrid(view, range, merged, drillDown);
    else renderTimeGrid(view, range, merged, drillDown);
    problems.forEach((problem) => {
      view.appendChild(el('div', 'cal-problem hint-box', "Couldn't reach " + problem));
    });
  }

  function chooseCalendarMode(mode) {
    state.calMode = mode;
    if (mode === 'now') setCalendarAnchor(nowSeconds());
    patchSettings({ calendar_mode: mode });
    return loadCalendar(false);
  }

  function stepCalendar(direction) {
    if (!calendarRange().steppable) return null;
    setCalendarAnchor(steppedAnchor(direction));
    return loadCalendar(false);
  }

  function toggleCalendar() {
    return state.view === 'calendar' ? showMailView() : showCalendar();
  }

  function wireCalendar() {
    wireEventModal();
    $('calendar-btn').addEventListener('click', toggleCalendar);
    document.querySelectorAll('#cal-modes .cal-mode').forEach((button) => {
      button.addEventListener('click', () => { chooseCalendarMode(button.getAttribute('data-mode')); });
    });
    $('cal-prev').addEventListener('click', () => { stepCalendar(-1); });
    $('cal-next').addEventListener('click', () => { stepCalendar(1); });
    $('cal-today').addEventListener('click', () => {
      setCalendarAnchor(nowSeconds());
      loadCalendar(false);
    });
    $('cal-refresh').addEventListener('click', () => { loadCalendar(true); });
    $('cal-close').addEventListener('click', showMailView);
  }

  function drillDown(midnight) {
    state.calMode = 'day';
    setCalendarAnchor(midnight);
    patchSettings({ calendar_mode: 'day' });
    loadCalendar(false);
  }

  return { loadCalendar, showCalendar, wireCalendar };
})();
