// Which view fills the reading area: mail, the calendar or the contacts.
'use strict';

const Views = (() => {
  const { $ } = Dom;
  const { state } = State;

  function setPaneShown(id, shown) {
    const pane = $(id);
    if (pane) pane.hidden = !shown;
  }

  // The reading pane's bar and scroll area give way to the calendar or the
  // contacts.
  function hideReadingPane() {
    setPaneShown('reader-bar', false);
    setPaneShown('reader-scroll', false);
  }

  function showMailView() {
    state.view = 'mail';
    $('app').classList.remove('calendar-open');
    setPaneShown('calendar-pane', false);
    setPaneShown('contacts-pane', false);
    setPaneShown('reader-scroll', true);
    setPaneShown('reader-bar', !!state.selected);
  }

  return { hideReadingPane, setPaneShown, showMailView };
})();
