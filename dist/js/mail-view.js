// The mail view's controls, menu items and new-mail event.
'use strict';

function calendarShown() {
  return state.view === 'calendar';
}

// New mail redraws the list from the cache; search results and the other
// views stay as they are.
function onMailArrived() {
  if (state.standalone || state.view !== 'mail' || state.searching || state.accounts.length === 0) return undefined;
  return loadMessages(false);
}

function refreshMail() {
  if (calendarShown() && typeof loadCalendar === 'function') return loadCalendar(true);
  return loadMessages(true);
}

// The menu's refresh: the calendar in the calendar view, else a whole send
// and receive (the list follows from its new-mail event).
function refreshFromMenu() {
  if (calendarShown() && typeof loadCalendar === 'function') return loadCalendar(true);
  if (typeof sendAndReceiveNow === 'function') return sendAndReceiveNow();
  return loadMessages(true);
}

function wireReaderBar() {
  var actions = {
    'reply-btn': function () { callIfPresent('startReply', false); },
    'reply-all-btn': function () { callIfPresent('startReply', true); },
    'forward-btn': function () { callIfPresent('startForward'); },
    'star-btn': toggleStar,
    'unread-btn': markUnread,
    'archive-btn': archiveCurrent,
    'delete-btn': deleteCurrent,
  };
  Object.keys(actions).forEach(function (id) {
    var button = $(id);
    if (button) button.addEventListener('click', function () { actions[id](); });
  });
  $('reply-btn').classList.add('primary');
  $('delete-btn').classList.add('danger');
}

function wireMailView() {
  $('refresh-btn').addEventListener('click', refreshMail);
  $('unread-filter').addEventListener('click', toggleUnreadFilter);
  wireSearch();
  wireReaderBar();
}
