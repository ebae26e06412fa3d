// The keyboard: one handler for every key press of the page.
//
// Typing in a field never triggers a single key, and single keys never act
// while the composer or a dialog is shown, nor with Ctrl, Alt or Meta held
// (Ctrl+C copies text from the reader; it does not start a message).
'use strict';

function isTyping(target) {
  if (!target) return false;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable === true;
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
var SINGLE_KEYS = {
  r: withMessage(function () { callIfPresent('startReply', false); }),
  a: withMessage(function () { callIfPresent('startReply', true); }),
  f: withMessage(function () { callIfPresent('startForward'); }),
  e: withMessage(function () { archiveCurrent(); }),
  s: withMessage(function () { toggleStar(); }),
  u: withMessage(function () { markUnread(); }),
  c: function () { callIfPresent('openComposer'); return true; },
  '#': withMessage(function () { deleteCurrent(); }),
  Delete: withMessage(function () { deleteCurrent(); }),
  Backspace: withMessage(function () { deleteCurrent(); }),
  j: function () { step(1); return true; },
  ArrowDown: function () { step(1); return true; },
  k: function () { step(-1); return true; },
  ArrowUp: function () { step(-1); return true; },
  Enter: withMessage(function () { openInOwnWindow(currentEnvelope()); }),
};

function onKey(event) {
  var composer = composerShown();
  var modifier = event.ctrlKey || event.metaKey;
  if (event.key === 'Escape') {
    if (composer) {
      callIfPresent('closeComposer');
      return;
    }
    hideAllModals();
    callIfPresent('closeAutocomplete');
    return;
  }
  if (composer && modifier && event.key === 'Enter') {
    event.preventDefault();
    callIfPresent('sendCurrentDraft');
    return;
  }
  if (composer && modifier && (event.key === 'k' || event.key === 'K')) {
    event.preventDefault();
    callIfPresent('openLinkEditor');
    return;
  }
  if (isTyping(event.target) || composer || dialogShown()) return;
  if (modifier || event.altKey) return;
  if (!Object.prototype.hasOwnProperty.call(SINGLE_KEYS, event.key)) return;
  if (SINGLE_KEYS[event.key]()) event.preventDefault();
}

function step(delta) {
  var rows = visibleMessages();
  if (rows.length === 0) return undefined;
  var index = rows.findIndex(function (row) { return messageKey(row) === state.selectedKey; });
  var target = index < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, index + delta));
  return openMessage(rows[target]);
}
