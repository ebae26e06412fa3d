// One event in full, in the event modal. Every text of the event comes from a
// calendar server and goes in as text; addresses in it become links that open
// outside the app.
'use strict';

const CalendarEvent = (() => {
  const { $, el } = Dom;
  const { call } = Call;
  const { timeRange } = Format;
  const { showModal } = Dialogs;
  const { interceptLinks, linkifyText } = Links;
  const { LONG_DAY, dateText } = CalendarRange;
  const { eventSpan, eventTitle, isBusyMarker } = CalendarEvents;

  function eventRow(key, value, linked) {
    const row = el('div', 'event-row');
    const cell = el('div', 'event-val');
    cell.appendChild(linked ? linkifyText(value) : document.createTextNode(value));
    row.append(el('div', 'event-key', key), cell);
    return row;
  }

  function eventWhenLong(ev) {
    const date = dateText(eventSpan(ev).start, LONG_DAY);
    return ev.all_day ? date + ' · all day' : date + ', ' + timeRange(ev.starts_at, ev.ends_at);
  }

  function busyNote(ev) {
    return ev.source_account
      ? 'This time is taken by something on ' + ev.source_account +
        ". Tovra Email shows it here so you can't be double-booked. Open that account's calendar for the details."
      : 'This is a busy marker from another account, not a separate meeting.';
  }

  function openEvent(ev) {

    $('event-modal-title').textContent = eventTitle(ev);
    const detail = $('event-detail');
    detail.replaceChildren();
    const calendars = [ev.account_name].concat((ev.alsoOn || []).map((also) => also.name))
      .filter((name) => name);
    const attendees = Array.isArray(ev.attendees) ? ev.attendees : [];
    [
      ['When', eventWhenLong(ev), false],
      ['Calendar', calendars.join(', '), false],
      ['Where', ev.location || '', true],
      ['Organiser', ev.organizer || '', true],
      ['Attendees', attendees.join(', '), true],
      ['Status', ev.status && ev.status !== 'confirmed' ? ev.status : '', false],
    ].forEach((row) => {
      if (row[1]) detail.appendChild(eventRow(row[0], row[1], row[2]));
    });
    if (isBusyMarker(ev)) detail.appendChild(el('div', 'info-box event-busy', busyNote(ev)));
    const description = typeof ev.description === 'string' ? ev.description.trim() : '';
    if (description) {
      const box = el('div', 'event-description');
      box.appendChild(linkifyText(description));
      detail.appendChild(box);
    }
    interceptLinks(detail);
    const join = $('event-join');
    join.hidden = !ev.join_url;
    if (ev.join_url) join.setAttribute('data-url', ev.join_url);
    else join.removeAttribute('data-url');
    showModal('event-modal');
  }

  function wireEventModal() {
    const join = $('event-join');
    join.addEventListener('click', () => {
      const url = join.getAttribute('data-url');
      if (url) call('open_external', { url }, { quiet: true }).catch(() => {});
    });
  }

  return { openEvent, wireEventModal };
})();
