// The message list column: flat, or grouped by conversation or by sender.
// The list is rebuilt whole on every change; it holds at most one load.
'use strict';

const MessageList = (() => {
  const { $, el, makeButton } = Dom;
  const { accountById, colorOf, state } = State;
  const { call } = Call;
  const { shortDate } = Format;
  const { patchSettings } = Settings;

  // What presses here lead to in views that load later, given once by
  // events.js.
  const handlers = {};

  function connect(given) {
    Object.assign(handlers, given);
  }

  const NO_SUBJECT = '(no subject)';
  const UNKNOWN_SENDER = '(unknown sender)';
  const REPLY_PREFIX = /^\s*(re|fwd|fw|aw|sv|vs)\s*(\[\d+\])?\s*:\s*/i;

  let unreadOnly = false;
  let collapsed = new Set();   // keys of the groups the user folded

  function messageKey(record) {
    return [record.account_id, record.folder, record.uid].join('/');
  }

  // The mailbox a row's UID was listed from: every action by UID sends it
  // back, and the back end refuses when the folder changed since.
  function listedArgs(record) {
    const listed = {};
    if (record && Number.isInteger(record.uid_validity)) listed.uidValidity = record.uid_validity;
    if (record && Number.isInteger(record.account_version)) listed.accountVersion = record.account_version;
    return listed;
  }

  // A message opened from a row stays the row's: the same mailbox goes with it.
  function carryListing(from, to) {
    if (from && Number.isInteger(from.uid_validity)) to.uid_validity = from.uid_validity;
    if (from && Number.isInteger(from.account_version)) to.account_version = from.account_version;
    return to;
  }

  function sameMessage(a, b) {
    return a.account_id === b.account_id && a.folder === b.folder && a.uid === b.uid;
  }

  function senderAddress(record) {
    return record.from && record.from.address ? record.from.address : '';
  }

  function senderName(record) {
    const from = record.from || {};
    return from.name || from.address || UNKNOWN_SENDER;
  }

  function renderLoading() {
    const list = $('msg-list');
    if (!list) return;
    const row = el('div', 'loading-row');
    row.appendChild(el('span', 'spinner'));
    row.appendChild(document.createTextNode(' Loading…'));
    list.removeAttribute('role');
    list.replaceChildren(row);
  }

  function renderListMessage(title, detail) {
    const list = $('msg-list');
    if (!list) return;
    const note = el('div', 'empty-state');
    note.appendChild(el('h3', null, title));
    if (detail) note.appendChild(el('p', null, detail));
    list.removeAttribute('role');
    list.replaceChildren(note);
  }

  // A list that could not be loaded: why, and a way to ask again.
  function renderListFailure(title, detail, retry) {
    renderListMessage(title, detail);
    const note = $('msg-list') && $('msg-list').firstElementChild;
    if (!note) return;
    const again = makeButton('Try again', 'action');
    again.addEventListener('click', retry);
    note.appendChild(again);
  }

  // First run: the list and the reader both point at adding an account.
  function renderNoAccounts() {
    renderListMessage('No accounts yet', 'Add your first mailbox to get started.');
    const content = $('reader-content');
    if (content) content.hidden = true;
    const bar = $('reader-bar');
    if (bar) bar.hidden = true;
    const empty = $('reader-empty');
    if (!empty) return;
    empty.hidden = false;
    const add = makeButton('Add your first account', 'action primary');
    add.addEventListener('click', () => { handlers.editAccount(null); });
    empty.replaceChildren(
      el('div', 'big', '✉︎'),
      el('h2', null, 'Welcome to Tovra Email'),
      el('p', null, "One clean inbox for every account you have. Signatures stay with the account they belong to, " +
        "there's one calendar rather than a tree of them, and every message is rendered so you can actually read it."),
      add);
  }

  function baseSubject(subject) {
    let rest = String(subject || '');
    let stripped = rest.replace(REPLY_PREFIX, '');
    while (stripped !== rest) {
      rest = stripped;
      stripped = rest.replace(REPLY_PREFIX, '');
    }
    return rest.trim().toLowerCase();
  }

  function groupKey(message) {
    const sender = senderAddress(message).toLowerCase();
    return state.grouping === 'sender' ? sender : sender + '\u0000' + baseSubject(message.subject);
  }

  function visibleMessages() {
    if (!unreadOnly) return state.messages;
    return state.messages.filter((message) => !message.seen);
  }

  function renderMessages() {
    const list = $('msg-list');
    if (!list) return;
    const rows = visibleMessages();
    if (rows.length === 0) {
      if (unreadOnly) renderListMessage('Nothing unread', "You're all caught up.");
      else renderListMessage(state.searching ? 'No matches' : 'Nothing here');
      return;
    }
    const fragment = document.createDocumentFragment();
    if (state.grouping === 'none') {
      rows.forEach((message) => { fragment.appendChild(messageRow(message, false)); });
    } else {
      const groups = new Map();
      rows.forEach((message) => {
        const key = groupKey(message);
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(message);
      });
      groups.forEach((items, key) => { fragment.appendChild(messageGroup(key, items)); });
    }
    const hadFocus = list.contains(document.activeElement);
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', 'Messages');
    list.replaceChildren(fragment);
    const current = rovingRow(list);
    if (hadFocus && current) current.focus();
  }

  // One row is in the tab order, the selected one (else the first); the
  // arrows move from it (keyboard.js), and the focus follows the selection.
  function rovingRow(list) {
    const rows = list.querySelectorAll('.msg');
    if (rows.length === 0) return null;
    const current = list.querySelector('.msg.active') || rows[0];
    current.tabIndex = 0;
    return current;
  }

  function rowName(message) {
    return [senderName(message), message.subject || NO_SUBJECT, message.seen ? 'read' : 'unread']
      .concat(message.flagged ? ['starred'] : []).join(', ');
  }

  function groupTitle(newest) {
    const title = el('span', 'group-title');
    if (state.grouping === 'sender') {
      title.appendChild(document.createTextNode(senderName(newest)));
      title.appendChild(el('span', 'group-sub', '  ' + senderAddress(newest)));
    } else {
      title.appendChild(document.createTextNode(newest.subject || NO_SUBJECT));
      const from = newest.from || {};
      title.appendChild(el('span', 'group-sub', '  ' + (from.name || from.address || '')));
    }
    return title;
  }

  function deleteEveryTip(record) {
    return 'Delete every message from ' + (senderAddress(record) || 'this sender');
  }

  function messageGroup(key, items) {
    const unseen = items.filter((message) => !message.seen).length;
    const wrapper = el('div', unseen > 0 ? 'msg-group unread' : 'msg-group');
    wrapper.setAttribute('role', 'presentation');
    if (items.length === 1) {
      wrapper.appendChild(messageRow(items[0], false));
      return wrapper;
    }
    const newest = items[0];
    const folded = collapsed.has(key);
    wrapper.classList.add('grouped');
    wrapper.setAttribute('role', 'group');
    wrapper.setAttribute('aria-label', groupTitle(newest).textContent);
    const head = el('div', 'group-head');
    head.setAttribute('role', 'button');
    head.tabIndex = 0;
    head.style.borderLeftColor = colorOf(newest.account_id);
    head.appendChild(el('span', 'group-twisty', folded ? '▶' : '▼'));
    head.appendChild(groupTitle(newest));
    head.appendChild(el('span', 'group-count', unseen > 0 ? unseen + '/' + items.length : String(items.length)));
    head.appendChild(el('span', 'msg-date', shortDate(newest.date)));
    const actions = el('span', 'group-actions');
    const all = makeButton('Delete all');
    all.setAttribute('data-tip', deleteEveryTip(newest));
    all.addEventListener('click', (event) => {
      event.stopPropagation();
      handlers.deleteAllFromSender(newest);
    });
    actions.appendChild(all);
    head.appendChild(actions);
    head.addEventListener('click', () => {
      if (collapsed.has(key)) collapsed.delete(key);
      else collapsed.add(key);
      renderMessages();
    });
    wrapper.appendChild(head);
    if (!folded) items.forEach((message) => { wrapper.appendChild(messageRow(message, true)); });
    return wrapper;
  }

  function rowButton(text, tip, label, action) {
    const button = makeButton(text);
    button.setAttribute('data-tip', tip);
    button.setAttribute('aria-label', label);
    button.tabIndex = -1;
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      action();
    });
    button.addEventListener('dblclick', (event) => { event.stopPropagation(); });
    return button;
  }

  function messageMarks(message) {
    const marks = el('div', 'msg-marks');
    if (state.accountId === null && !state.standalone) {
      const account = accountById(message.account_id);
      const chip = el('span', 'msg-acct', account ? account.name : '');
      const color = colorOf(message.account_id);
      chip.style.color = color;
      chip.style.background = color + '22';
      marks.appendChild(chip);
    }
    if (message.flagged) marks.appendChild(el('span', 'star', '★'));
    if (message.has_attachments) marks.appendChild(el('span', null, '📎'));
    if (message.answered) marks.appendChild(el('span', null, '↩'));
    return marks.childNodes.length > 0 ? marks : null;
  }

  function messageRow(message, child) {
    const row = el('div', 'msg');
    row.classList.toggle('unread', !message.seen);
    row.classList.toggle('active', messageKey(message) === state.selectedKey);
    row.classList.toggle('grouped', child);
    row.tabIndex = -1;
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', String(messageKey(message) === state.selectedKey));
    row.setAttribute('aria-label', rowName(message));
    const stripe = el('span', 'msg-stripe');
    stripe.style.background = colorOf(message.account_id);
    row.appendChild(stripe);

    const body = el('div', 'msg-body');
    const top = el('div', 'msg-top');
    top.appendChild(el('span', 'msg-from', senderName(message)));
    top.appendChild(el('span', 'msg-date', shortDate(message.date)));
    body.appendChild(top);
    body.appendChild(el('div', 'msg-subject', message.subject || NO_SUBJECT));
    if (message.preview) body.appendChild(el('div', 'msg-preview', message.preview));
    const marks = messageMarks(message);
    if (marks) body.appendChild(marks);
    row.appendChild(body);

    const actions = el('div', 'msg-actions');
    actions.appendChild(rowButton('🗑', 'Delete this message', 'Delete this message',
      () => { handlers.deleteOne(message); }));
    actions.appendChild(rowButton('⌫', deleteEveryTip(message), 'Delete all from this sender',
      () => { handlers.deleteAllFromSender(message); }));
    row.appendChild(actions);

    row.addEventListener('click', () => { handlers.openMessage(message); });
    row.addEventListener('dblclick', (event) => {
      event.preventDefault();
      openInOwnWindow(message);
    });
    return row;
  }

  function openInOwnWindow(envelope) {
    if (!envelope) return Promise.resolve();
    return call('open_message_window', Object.assign({
      accountId: envelope.account_id,
      folder: envelope.folder,
      uid: envelope.uid,
      title: envelope.subject || 'Message',
    }, listedArgs(envelope))).catch(() => {});
  }

  function setGrouping(mode) {
    state.grouping = mode;
    collapsed = new Set();
    const saved = patchSettings({ grouping: mode });
    renderMessages();
    return saved;
  }

  function toggleUnreadFilter() {
    unreadOnly = !unreadOnly;
    const button = $('unread-filter');
    if (button) {
      button.classList.toggle('on', unreadOnly);
      button.setAttribute('aria-pressed', String(unreadOnly));
    }
    renderMessages();
  }

  function rowOf(record) {
    return state.messages.find((row) => sameMessage(row, record)) || null;
  }

  function currentGrouping() {
    return state.grouping;
  }

  // The rows of the last load, whatever the unread filter hides.
  function listedRows() {
    return state.messages.slice();
  }

  return {
    carryListing, listedArgs,
    NO_SUBJECT, connect, currentGrouping, listedRows, messageKey, openInOwnWindow, renderListFailure,
    renderListMessage, renderLoading, renderMessages, renderNoAccounts, rowOf, sameMessage, senderAddress,
    setGrouping, toggleUnreadFilter, visibleMessages,
  };
})();
