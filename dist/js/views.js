// Which view fills the reading area: mail, the calendar or the contacts.
'use strict';

const Views = (() => {
  const { $ } = Dom;
  const { state } = State;

  function setPaneShown(id, shown) {
    const pane = $(id);
    if (pane) pane.hidden = !shown;
  }

  // The calendar or the contacts in place of the reading pane's bar and
  // scroll area; the message list gives way to the calendar only.
  function showPaneView(view) {
    state.view = view;
    $('app').classList.toggle('calendar-open', view === 'calendar');
    setPaneShown('reader-bar', false);
    setPaneShown('reader-scroll', false);
    setPaneShown('calendar-pane', view === 'calendar');
    setPaneShown('contacts-pane', view === 'contacts');
  }

  function showMailView() {
    state.view = 'mail';
    $('app').classList.remove('calendar-open');
    setPaneShown('calendar-pane', false);
    setPaneShown('contacts-pane', false);
    setPaneShown('reader-scroll', true);
    setPaneShown('reader-bar', !!state.selected);
  }

  // "mail", "calendar" or "contacts".
  function currentView() {
    return state.view;
  }

  return { currentView, showMailView, showPaneView };
})();
