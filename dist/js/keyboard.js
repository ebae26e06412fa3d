// The keyboard: one handler for every key press of the page.
//
// Typing in a field never triggers a single key, and single keys never act
// while the composer or a dialog is shown, nor with Ctrl, Alt or Meta held
// (Ctrl+C copies text from the reader; it does not start a message). While a
// dialog is in front no key of the page reaches what is behind it; Escape
// closes that dialog alone.
'use strict';

const Keyboard = (() => {
  const { state } = State;
  const { dialogInFront, escapeFront } = FocusTrap;
  const { messageKey, openInOwnWindow, visibleMessages } = MessageList;
  const { openMessage } = Reader;
  const { archiveCurrent, currentEnvelope, deleteCurrent, markUnread, toggleStar } = MessageActions;
  const { openLinkEditor } = ComposerFormat;
  const { closeAutocomplete } = ComposerSuggest;
  const { closeComposer, composerShown, openComposer, sendCurrentDraft, startForward, startReply } = Composer;

  function isTyping(target) {
    if (!target) return false;
    return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable === true;
  }

  // A control the focus is on takes Enter itself (a button is pressed, a
  // link followed); a message row, or the page, opens the message.
  function pressesEnterItself(target) {
    return !!target && typeof target.closest === 'function' && !target.closest('[role="option"]') &&
      target.closest('button, a[href], select, summary, [role="button"], [role="tab"], [role="menuitem"], ' +
        '[role="checkbox"], [role="switch"], [role="radio"]') !== null;
  }

  function dialogShown() {
    return document.querySelector('.modal-backdrop:not([hidden])') !== null;
  }

  function withMessage(action) {
    return function () {
      if (state.selected) action();
      return !!state.selected;
    };
  }

  // Each returns whether it handled the key.
  const SINGLE_KEYS = {
    r: withMessage(() => { startReply(false); }),
    a: withMessage(() => { startReply(true); }),
    f: withMessage(() => { startForward(); }),
    e: withMessage(() => { archiveCurrent(); }),
    s: withMessage(() => { toggleStar(); }),
    u: withMessage(() => { markUnread(); }),
    c: () => { openComposer(); return true; },
    '#': withMessage(() => { deleteCurrent(); }),
    Delete: withMessage(() => { deleteCurrent(); }),
    Backspace: withMessage(() => { deleteCurrent(); }),
    j: () => { step(1); return true; },
    ArrowDown: () => { step(1); return true; },
    k: () => { step(-1); return true; },
    ArrowUp: () => { step(-1); return true; },
    Enter: withMessage(() => { openInOwnWindow(currentEnvelope()); }),
  };

  function onKey(event) {
    const composer = composerShown();
    const modifier = event.ctrlKey || event.metaKey;
    if (event.key === 'Escape') {
      if (escapeFront()) {
        event.preventDefault();
        return;
      }
      if (composer) {
        closeComposer();
        return;
      }
      closeAutocomplete();
      return;
    }
    if (dialogInFront()) return;
    if (composer && modifier && event.key === 'Enter') {
      event.preventDefault();
      sendCurrentDraft();
      return;
    }
    if (composer && modifier && (event.key === 'k' || event.key === 'K')) {
      event.preventDefault();
      openLinkEditor();
      return;
    }
    if (isTyping(event.target) || composer || dialogShown()) return;
    if (modifier || event.altKey) return;
    if (event.key === 'Enter' && pressesEnterItself(event.target)) return;
    if (!Object.prototype.hasOwnProperty.call(SINGLE_KEYS, event.key)) return;
    if (SINGLE_KEYS[event.key]()) event.preventDefault();
  }

  function step(delta) {
    const rows = visibleMessages();
    if (rows.length === 0) return undefined;
    const index = rows.findIndex((row) => messageKey(row) === state.selectedKey);
    const target = index < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, index + delta));
    return openMessage(rows[target]);
  }

  return { dialogShown, onKey, step };
})();
