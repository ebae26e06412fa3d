// The message list column: flat, or grouped by conversation or by sender.
// The list is rebuilt whole on every change; it holds at most one load.
'use strict';

var NO_SUBJECT = '(no subject)';
var UNKNOWN_SENDER = '(unknown sender)';
var REPLY_PREFIX = /^\s*(re|fwd|fw|aw|sv|vs)\s*(\[\d+\])?\s*:\s*/i;

function messageKey(record) {
  return [record.account_id, record.folder, record.uid].join('/');
}

function sameMessage(a, b) {
  return a.account_id === b.account_id && a.folder === b.folder && a.uid === b.uid;
}

function senderAddress(record) {
  return record.from && record.from.address ? record.from.address : '';
}

function senderName(record) {
  var from = record.from || {};
  return from.name || from.address || UNKNOWN_SENDER;
}

function renderLoading() {
  var list = $('msg-list');
  if (!list) return;
  var row = el('div', 'loading-row');
  row.appendChild(el('span', 'spinner'));
  row.appendChild(document.createTextNode(' Loading…'));
  list.replaceChildren(row);
}

function renderListMessage(title, detail) {
  var list = $('msg-list');
  if (!list) return;
  var note = el('div', 'empty-state');
  note.appendChild(el('h3', null, title));
  if (detail) note.appendChild(el('p', null, detail));
  list.replaceChildren(note);
}

// A list that could not be loaded: why, and a way to ask again.
function renderListFailure(title, detail, retry) {
  renderListMessage(title, detail);
  var note = $('msg-list') && $('msg-list').firstElementChild;
  if (!note) return;
  var again = el('button', 'action', 'Try again');
  again.type = 'button';
  again.addEventListener('click', retry);
  note.appendChild(again);
}

// First run: the list and the reader both point at adding an account.
function renderNoAccounts() {
  renderListMessage('No accounts yet', 'Add your first mailbox to get started.');
  var content = $('reader-content');
  if (content) content.hidden = true;
  var bar = $('reader-bar');
  if (bar) bar.hidden = true;
  var empty = $('reader-empty');
  if (!empty) return;
  empty.hidden = false;
  var add = el('button', 'action primary', 'Add your first account');
  add.type = 'button';
  add.addEventListener('click', function () { callIfPresent('openAccountEditor', null); });
  empty.replaceChildren(
    el('div', 'big', '✉︎'),
    el('h2', null, 'Welcome to Tovra Email'),
    el('p', null, "One clean inbox for every account you have. Signatures stay with the account they belong to, " +
      "there's one calendar rather than a tree of them, and every message is rendered so you can actually read it."),
    add);
}

function baseSubject(subject) {
  var rest = String(subject || '');
  var stripped = rest.replace(REPLY_PREFIX, '');
  while (stripped !== rest) {
    rest = stripped;
    stripped = rest.replace(REPLY_PREFIX, '');
  }
  return rest.trim().toLowerCase();
}

function groupKey(message) {
  var sender = senderAddress(message).toLowerCase();
  return state.grouping === 'sender' ? sender : sender + '\u0000' + baseSubject(message.subject);
}

function visibleMessages() {
  if (!state.unreadOnly) return state.messages;
  return state.messages.filter(function (message) { return !message.seen; });
}

function renderMessages() {
  var list = $('msg-list');
  if (!list) return;
  var rows = visibleMessages();
  if (rows.length === 0) {
    if (state.unreadOnly) renderListMessage('Nothing unread', "You're all caught up.");
    else renderListMessage(state.searching ? 'No matches' : 'Nothing here');
    return;
  }
  var fragment = document.createDocumentFragment();
  if (state.grouping === 'none') {
    rows.forEach(function (message) { fragment.appendChild(messageRow(message, false)); });
  } else {
    var groups = new Map();
    rows.forEach(function (message) {
      var key = groupKey(message);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(message);
    });
    groups.forEach(function (items, key) { fragment.appendChild(messageGroup(key, items)); });
  }
  list.replaceChildren(fragment);
}

function groupTitle(newest) {
  var title = el('span', 'group-title');
  if (state.grouping === 'sender') {
    title.appendChild(document.createTextNode(senderName(newest)));
    title.appendChild(el('span', 'group-sub', '  ' + senderAddress(newest)));
  } else {
    title.appendChild(document.createTextNode(newest.subject || NO_SUBJECT));
    var from = newest.from || {};
    title.appendChild(el('span', 'group-sub', '  ' + (from.name || from.address || '')));
  }
  return title;
}

function deleteEveryTip(record) {
  return 'Delete every message from ' + (senderAddress(record) || 'this sender');
}

function messageGroup(key, items) {
  var unseen = items.filter(function (message) { return !message.seen; }).length;
  var wrapper = el('div', unseen > 0 ? 'msg-group unread' : 'msg-group');
  if (items.length === 1) {
    wrapper.appendChild(messageRow(items[0], false));
    return wrapper;
  }
  var newest = items[0];
  var folded = state.collapsed.has(key);
  wrapper.classList.add('grouped');
  var head = el('div', 'group-head');
  head.setAttribute('role', 'button');
  head.tabIndex = 0;
  head.style.borderLeftColor = colorOf(newest.account_id);
  head.appendChild(el('span', 'group-twisty', folded ? '▶' : '▼'));
  head.appendChild(groupTitle(newest));
  head.appendChild(el('span', 'group-count', unseen > 0 ? unseen + '/' + items.length : String(items.length)));
  head.appendChild(el('span', 'msg-date', shortDate(newest.date)));
  var actions = el('span', 'group-actions');
  var all = el('button', null, 'Delete all');
  all.type = 'button';
  all.setAttribute('data-tip', deleteEveryTip(newest));
  all.addEventListener('click', function (event) {
    event.stopPropagation();
    deleteAllFromSender(newest);
  });
  actions.appendChild(all);
  head.appendChild(actions);
  head.addEventListener('click', function () {
    if (state.collapsed.has(key)) state.collapsed.delete(key);
    else state.collapsed.add(key);
    renderMessages();
  });
  wrapper.appendChild(head);
  if (!folded) items.forEach(function (message) { wrapper.appendChild(messageRow(message, true)); });
  return wrapper;
}

function rowButton(text, tip, label, action) {
  var button = el('button', null, text);
  button.type = 'button';
  button.setAttribute('data-tip', tip);
  button.setAttribute('aria-label', label);
  button.addEventListener('click', function (event) {
    event.stopPropagation();
    action();
  });
  button.addEventListener('dblclick', function (event) { event.stopPropagation(); });
  return button;
}

function messageMarks(message) {
  var marks = el('div', 'msg-marks');
  if (state.accountId === null && !state.standalone) {
    var account = accountById(message.account_id);
    var chip = el('span', 'msg-acct', account ? account.name : '');
    var color = colorOf(message.account_id);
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
  var row = el('div', 'msg');
  row.classList.toggle('unread', !message.seen);
  row.classList.toggle('active', messageKey(message) === state.selectedKey);
  row.classList.toggle('grouped', child);
  row.tabIndex = -1;
  var stripe = el('span', 'msg-stripe');
  stripe.style.background = colorOf(message.account_id);
  row.appendChild(stripe);

  var body = el('div', 'msg-body');
  var top = el('div', 'msg-top');
  top.appendChild(el('span', 'msg-from', senderName(message)));
  top.appendChild(el('span', 'msg-date', shortDate(message.date)));
  body.appendChild(top);
  body.appendChild(el('div', 'msg-subject', message.subject || NO_SUBJECT));
  if (message.preview) body.appendChild(el('div', 'msg-preview', message.preview));
  var marks = messageMarks(message);
  if (marks) body.appendChild(marks);
  row.appendChild(body);

  var actions = el('div', 'msg-actions');
  actions.appendChild(rowButton('🗑', 'Delete this message', 'Delete this message',
    function () { deleteOne(message); }));
  actions.appendChild(rowButton('⌫', deleteEveryTip(message), 'Delete all from this sender',
    function () { deleteAllFromSender(message); }));
  row.appendChild(actions);

  row.addEventListener('click', function () { openMessage(message); });
  row.addEventListener('dblclick', function (event) {
    event.preventDefault();
    openInOwnWindow(message);
  });
  return row;
}

function openInOwnWindow(envelope) {
  if (!envelope) return Promise.resolve();
  return call('open_message_window', {
    accountId: envelope.account_id,
    folder: envelope.folder,
    uid: envelope.uid,
    title: envelope.subject || 'Message',
  }).catch(function () {});
}

function setGrouping(mode) {
  state.grouping = mode;
  state.collapsed = new Set();
  var saved = patchSettings({ grouping: mode });
  renderMessages();
  return saved;
}

function toggleUnreadFilter() {
  state.unreadOnly = !state.unreadOnly;
  var button = $('unread-filter');
  if (button) {
    button.classList.toggle('on', state.unreadOnly);
    button.setAttribute('aria-pressed', String(state.unreadOnly));
  }
  renderMessages();
}
