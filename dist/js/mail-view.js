// The mail view's controls, menu items and new-mail event.
'use strict';

const MailView = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { toggleUnreadFilter } = MessageList;
  const { loadMessages } = Mailbox;
  const { sendAndReceiveNow } = StatusBar;
  const { archiveCurrent, deleteCurrent, markUnread, toggleStar } = MessageActions;
  const { wireSearch } = Search;
  const { startForward, startReply } = Composer;
  const { loadCalendar } = Calendar;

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
    if (calendarShown()) return loadCalendar(true);
    return loadMessages(true);
  }

  // The menu's refresh: the calendar in the calendar view, else a whole send
  // and receive (the list follows from its new-mail event).
  function refreshFromMenu() {
    if (calendarShown()) return loadCalendar(true);
    return sendAndReceiveNow();
  }

  function wireReaderBar() {
    const actions = {
      'reply-btn': () => { startReply(false); },
      'reply-all-btn': () => { startReply(true); },
      'forward-btn': () => { startForward(); },
      'star-btn': toggleStar,
      'unread-btn': markUnread,
      'archive-btn': archiveCurrent,
      'delete-btn': deleteCurrent,
    };
    Object.keys(actions).forEach((id) => {
      const button = $(id);
      if (button) button.addEventListener('click', () => { actions[id](); });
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

  return { onMailArrived, refreshFromMenu, wireMailView };
})();
