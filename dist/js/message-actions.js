// What the user does to messages: star, mark unread, archive, delete one,
// delete everything from a sender.
//
// A delete is for good in the Trash folder itself and in an account without
// a Trash folder; anywhere else the server moves the message to Trash. The
// question and the toast follow what will really happen, in the main window,
// the unified inbox and a message window alike: where the account's folders
// cannot be read, the page asks first and says "Deleted".
//
// A message another program has moved or deleted meanwhile is not there to
// act on: the back end says so, the page shows that sentence, takes the row
// away and asks the server for the folder counts again.
'use strict';

const MessageActions = (() => {
  const { $ } = Dom;
  const { folderLabel } = Format;
  const { errText } = Errors;
  const { accountById, state } = State;
  const { toast } = Toast;
  const { call, wasStopped } = Call;
  const { confirmDialog } = Dialogs;
  const { NO_SUBJECT, listedArgs, renderMessages, rowOf, sameMessage, senderAddress } = MessageList;
  const { accountWorkFailed, changeUnseen, folderWithRole } = Sidebar;
  const { renderReaderEmpty, seenSaved } = Reader;
  const { actingOn, refreshCounts } = Mailbox;

  // The back end's sentence for a message no longer in its folder.
  const GONE = / (is|are) no longer (in|on) /;

  const knownFolders = {};

  function currentEnvelope() {
    return state.selected || null;
  }

  // A message from a year archive is only read here; nothing acts on it.
  function actOnCurrent(action) {
    const message = currentEnvelope();
    if (!message || state.archivedMessage) return Promise.resolve();
    return seenSaved(message).then(() => action(message));
  }

  async function foldersOf(accountId) {
    if (accountId === state.accountId && state.folders.length > 0) return state.folders;
    if (Object.prototype.hasOwnProperty.call(knownFolders, accountId)) return knownFolders[accountId];
    const folders = await call('list_folders', { accountId: accountId }, { quiet: true }).catch(() => null);
    if (Array.isArray(folders)) knownFolders[accountId] = folders;
    return Array.isArray(folders) ? folders : null;
  }

  // True when deleting in this account's folder removes the message for good.
  async function deletesForGood(record) {
    if (!state.standalone && state.accountId === record.account_id && record.folder === state.folder &&
        state.folderRole === 'trash') {
      return true;
    }
    const folders = await foldersOf(record.account_id);
    if (!folders) return true;
    const trash = folders.find((folder) => folder.role === 'trash');
    return !trash || trash.path === record.folder;
  }

  function sameSender(row, accountId, folder, address) {
    return row.account_id === accountId && row.folder === folder && senderAddress(row).toLowerCase() === address.toLowerCase();
  }

  function dropRows(keep) {
    state.messages = state.messages.filter(keep);
    state.selectedKey = null;
    renderMessages();
    renderReaderEmpty();
  }

  function dropFromList(record) {
    dropRows((row) => !sameMessage(row, record));
  }

  function uidsOf(record) {
    return Object.assign({ accountId: record.account_id, folder: record.folder, uids: [record.uid] }, listedArgs(record));
  }

  // One action on the record's folder; other windows are told of it, this
  // one follows it itself.
  function act(record, cmd, args, options) {
    return actingOn(record.account_id, record.folder, call(cmd, Object.assign(uidsOf(record), args), options));
  }

  // True when the failure says the message is no longer there: its row goes
  // and the counts are the server's again.
  function whenGone(record, failure) {
    if (wasStopped(failure) || !GONE.test(errText(failure, ''))) return false;
    dropFromList(record);
    refreshCounts(record.account_id);
    return true;
  }

  // Whether the message counts as unread: its list row knows best, as the
  // reader's copy keeps the state it was opened in.
  function isUnread(record) {
    const row = rowOf(record);
    return (row || record).seen !== true;
  }

  // Unread messages leaving a folder take its count with them at once, and
  // the folder they go to (by role) gains them; the returned function puts
  // both counts back.
  function moveUnseen(record, unseen, role) {
    if (!unseen) return function () {};
    const destination = role ? folderWithRole(record.account_id, role) : null;
    changeUnseen(record.account_id, record.folder, -unseen);
    if (destination) changeUnseen(record.account_id, destination.path, unseen);
    return function () {
      changeUnseen(record.account_id, record.folder, unseen);
      if (destination) changeUnseen(record.account_id, destination.path, -unseen);
    };
  }

  function toggleStar() {
    return actOnCurrent(async (message) => {
      const flagged = !message.flagged;
      try {
        await act(message, 'set_flagged', { flagged: flagged });
      } catch (failure) {
        whenGone(message, failure);
        throw failure;
      }
      message.flagged = flagged;
      const row = rowOf(message);
      if (row) row.flagged = flagged;
      // The reader may have loaded the message afresh meanwhile: the same
      // message in a new record still shows the new state.
      const shown = state.selected;
      if (shown && sameMessage(shown, message)) {
        shown.flagged = flagged;
        $('star-btn').textContent = flagged ? '★' : '☆';
        $('star-btn').setAttribute('aria-pressed', String(flagged));
      }
      renderMessages();
    }).catch(() => {});
  }

  function markUnread() {
    return actOnCurrent(async (message) => {
      // The row and the count change at once and go back when the server
      // refuses, so an action that follows at once sees the message unread.
      const row = rowOf(message);
      const counted = !isUnread(message);
      if (counted) changeUnseen(message.account_id, message.folder, 1);
      if (row) row.seen = false;
      renderMessages();
      try {
        await act(message, 'set_seen', { seen: false });
      } catch (failure) {
        if (counted) changeUnseen(message.account_id, message.folder, -1);
        if (row && counted) row.seen = true;
        if (!whenGone(message, failure)) renderMessages();
        throw failure;
      }
      toast('Marked unread');
    }).catch(() => {});
  }

  // A server that could not remove the originals without removing messages
  // another program marked leaves them marked; the answer's note says so.
  function noteOf(answer) {
    return answer && typeof answer.note === 'string' ? answer.note : '';
  }

  function archiveCurrent() {
    return actOnCurrent(async (message) => {
      const undo = moveUnseen(message, isUnread(message) ? 1 : 0, 'archive');
      let answer;
      try {
        answer = await act(message, 'archive_messages', {}, { quiet: true });
      } catch (failure) {
        undo();
        // Stopped by a save of the account: the page redraws from it.
        if (wasStopped(failure)) throw failure;
        // A message that is gone says nothing about the account's server.
        if (whenGone(message, failure)) toast(errText(failure), 'error');
        else toast(accountWorkFailed(message.account_id, 'archive the message', errText(failure)), 'error');
        throw failure;
      }
      dropFromList(message);
      toast(noteOf(answer) || 'Archived');
    }).catch(() => {});
  }

  async function deleteRecord(record) {
    const forGood = await deletesForGood(record);
    if (forGood) {
      const yes = await confirmDialog('Delete permanently?',
        '"' + (record.subject || NO_SUBJECT) + '" will be removed from the server. This can\'t be undone.', 'Delete');
      if (!yes) return;
    }
    const undo = moveUnseen(record, isUnread(record) ? 1 : 0, forGood ? null : 'trash');
    let answer;
    try {
      answer = await act(record, 'delete_messages', {});
    } catch (failure) {
      undo();
      whenGone(record, failure);
      return;
    }
    dropFromList(record);
    toast(noteOf(answer) || (forGood ? 'Deleted' : 'Moved to Trash'));
  }

  function deleteCurrent() {
    return actOnCurrent(deleteRecord);
  }

  function deleteOne(row) {
    return seenSaved(row).then(() => deleteRecord(row));
  }

  async function deleteAllFromSender(row) {
    const address = senderAddress(row);
    if (!address) return;
    const name = row.from && row.from.name ? row.from.name : '';
    const who = name ? name + ' (' + address + ')' : address;
    const where = { accountId: row.account_id, folder: row.folder, address: address };
    let count;
    try {
      count = Number(await call('count_from_sender', where));
    } catch (ignored) {
      return;
    }
    if (!count) {
      toast('Nothing from ' + address + ' in this folder');
      return;
    }
    const forGood = await deletesForGood(row);
    const account = accountById(row.account_id);
    const text = 'Every message from ' + who + ' in ' + folderLabel(row.folder) +
      (account ? ' (' + account.name + ')' : '') +
      ' will be ' + (forGood ? 'removed from the server. This can\'t be undone.' : 'moved to Trash.');
    const yes = await confirmDialog(count === 1 ? 'Delete 1 message?' : 'Delete ' + count + ' messages?', text,
      'Delete ' + count);
    if (!yes) return;
    let deleted;
    try {
      deleted = Number(await actingOn(row.account_id, row.folder, call('delete_from_sender', where)));
    } catch (ignored) {
      return;
    }
    const unseen = state.messages.filter((other) => sameSender(other, row.account_id, row.folder, address) && other.seen !== true).length;
    moveUnseen(row, unseen, forGood ? null : 'trash');
    dropRows((other) => !sameSender(other, row.account_id, row.folder, address));
    toast('Deleted ' + deleted + (deleted === 1 ? ' message from ' : ' messages from ') + address);
  }

  return {
    archiveCurrent, currentEnvelope, deleteAllFromSender, deleteCurrent, deleteOne, markUnread, toggleStar,
  };
})();
