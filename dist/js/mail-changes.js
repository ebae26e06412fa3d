// What an action in another window changed: the back end tells every
// window which messages of which folder left it or had a flag changed, and
// this window's list, reading pane and folder counts follow. A window's own
// actions are followed where they are made, so their news is not taken twice.
'use strict';

const MailChanges = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { renderMessages, sameMessage } = MessageList;
  const { renderReaderEmpty } = Reader;
  const { isActingOn, loadMessages, refreshCounts } = Mailbox;

  const FLAGS = ['seen', 'flagged'];

  function ofFolder(change) {
    return (row) => row.account_id === change.account_id && row.folder === change.folder;
  }

  // The rows of the change still listed; true when one of them changed.
  function followRows(change) {
    const uids = new Set(change.uids.map(Number));
    const hit = state.messages.filter((row) => ofFolder(change)(row) && uids.has(row.uid));
    if (change.removed === true) {
      if (hit.length === 0) return false;
      state.messages = state.messages.filter((row) => !hit.includes(row));
      renderMessages();
      return true;
    }
    let changed = false;
    hit.forEach((row) => {
      FLAGS.forEach((flag) => {
        if (typeof change[flag] !== 'boolean' || row[flag] === change[flag]) return;
        row[flag] = change[flag];
        changed = true;
      });
    });
    if (changed) renderMessages();
    return changed;
  }

  // The message the reading pane (or a message window) shows.
  function followShown(change) {
    const shown = state.selected;
    if (!shown || !ofFolder(change)(shown)) return;
    const uids = Array.isArray(change.uids) ? change.uids.map(Number) : null;
    if (uids && !uids.includes(shown.uid)) return;
    if (change.removed === true) {
      renderReaderEmpty();
      return;
    }
    if (!uids) return;
    FLAGS.forEach((flag) => {
      if (typeof change[flag] === 'boolean') shown[flag] = change[flag];
    });
    const star = $('star-btn');
    if (star && typeof change.flagged === 'boolean' && sameMessage(shown, state.selected)) {
      star.textContent = change.flagged ? '★' : '☆';
    }
  }

  function onMailChanged(event) {
    const change = event && event.payload;
    if (!change || typeof change.account_id !== 'string' || typeof change.folder !== 'string') return undefined;
    if (isActingOn(change.account_id, change.folder)) return undefined;
    followShown(change);
    if (state.standalone) return undefined;
    const countsMayDiffer = change.removed === true || typeof change.seen === 'boolean';
    if (!Array.isArray(change.uids)) {
      // Removed by the folder-wide tools: the rows as the cache has them now.
      const shows = (state.accountId === change.account_id && state.folder === change.folder) ||
        state.messages.some(ofFolder(change));
      if (shows && state.view === 'mail' && !state.searching) loadMessages(false);
      return refreshCounts(change.account_id);
    }
    const changed = followRows(change);
    // Counts of a folder this list does not show have changed too.
    const elsewhere = state.accountId === change.account_id && state.folder !== change.folder;
    if (countsMayDiffer && (changed || elsewhere)) return refreshCounts(change.account_id);
    return undefined;
  }

  return { onMailChanged };
})();
