// One event in full, in the event modal. Every text of the event comes from a
// calendar server and goes in as text; addresses in it become links that open
// outside the app.
'use strict';

var eventModalBuilt = false;

function buildEventModal() {
  var modal = $('event-modal');
  var box = el('div', 'modal narrow');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'event-modal-title');
  var head = el('div', 'modal-head');
  var close = el('button', 'modal-x', '✕');
  close.type = 'button';
  close.setAttribute('data-close', 'event-modal');
  close.title = 'Close';
  var title = el('h2', null, 'Event');
  title.id = 'event-modal-title';
  head.append(title, close);
  var body = el('div', 'modal-body');
  var detail = el('div');
  detail.id = 'event-detail';
  body.appendChild(detail);
  var foot = el('div', 'modal-foot');
  var join = el('button', 'primary', 'Join meeting');
  join.type = 'button';
  join.id = 'event-join';
  join.hidden = true;
  join.addEventListener('click', function () {
    var url = join.getAttribute('data-url');
    if (url) call('open_external', { url: url }, { quiet: true }).catch(function () {});
  });
  var done = el('button', null, 'Close');
  done.type = 'button';
  done.setAttribute('data-close', 'event-modal');
  foot.append(join, done, el('span', 'spacer'));
  box.append(head, body, foot);
  modal.replaceChildren(box);
  eventModalBuilt = true;
}

// Web and mail addresses as links, where the reading pane's helper is there.
function linkedText(text) {
  return typeof linkifyText === 'function' ? linkifyText(text) : document.createTextNode(text);
}

function eventRow(key, value, linked) {
  var row = el('div', 'event-row');
  var cell = el('div', 'event-val');
  cell.appendChild(linked ? linkedText(value) : document.createTextNode(value));
  row.append(el('div', 'event-key', key), cell);
  return row;
}

function eventWhenLong(ev) {
  var date = dateText(eventSpan(ev).start, LONG_DAY);
  return ev.all_day ? date + ' · all day' : date + ', ' + timeRange(ev.starts_at, ev.ends_at);
}

function busyNote(ev) {
  return ev.source_account
    ? 'This time is taken by something on ' + ev.source_account +
      ". Tovra Email shows it here so you can't be double-booked. Open that account's calendar for the details."
    : 'This is a busy marker from another account, not a separate meeting.';
}

function openEvent(ev) {
  if (!eventModalBuilt) buildEventModal();
  $('event-modal-title').textContent = eventTitle(ev);
  var detail = $('event-detail');
  detail.replaceChildren();
  var calendars = [ev.account_name].concat((ev.alsoOn || []).map(function (also) { return also.name; }))
    .filter(function (name) { return name; });
  var attendees = Array.isArray(ev.attendees) ? ev.attendees : [];
  [
    ['When', eventWhenLong(ev), false],
    ['Calendar', calendars.join(', '), false],
    ['Where', ev.location || '', true],
    ['Organiser', ev.organizer || '', true],
    ['Attendees', attendees.join(', '), true],
    ['Status', ev.status && ev.status !== 'confirmed' ? ev.status : '', false],
  ].forEach(function (row) {
    if (row[1]) detail.appendChild(eventRow(row[0], row[1], row[2]));
  });
  if (isBusyMarker(ev)) detail.appendChild(el('div', 'info-box event-busy', busyNote(ev)));
  var description = typeof ev.description === 'string' ? ev.description.trim() : '';
  if (description) {
    var box = el('div', 'event-description');
    box.appendChild(linkedText(description));
    detail.appendChild(box);
  }
  if (typeof interceptLinks === 'function') interceptLinks(detail);
  var join = $('event-join');
  join.hidden = !ev.join_url;
  if (ev.join_url) join.setAttribute('data-url', ev.join_url);
  else join.removeAttribute('data-url');
  showModal('event-modal');
}
