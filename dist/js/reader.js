// The reading pane: one opened message, its notices and attachments, and
// the sanitised body on its sheet of paper.
//
// The body is the back end's sanitised HTML in a tree of its own on the paper
// (mail-body.js); the page's content-security policy runs only the program's
// own scripts, so a body the sanitiser let something slip through still runs
// nothing. Everything else from the message is set as text.
'use strict';

var readerToken = 0;

function setReaderActionsEnabled(enabled) {
  ['star-btn', 'unread-btn', 'archive-btn', 'delete-btn'].forEach(function (id) {
    var button = $(id);
    if (button) button.disabled = !enabled;
  });
}

function renderReaderEmpty() {
  readerToken += 1;
  state.selected = null;
  var bar = $('reader-bar');
  if (bar) bar.hidden = true;
  var content = $('reader-content');
  if (content) {
    content.hidden = true;
    content.replaceChildren();
  }
  var empty = $('reader-empty');
  if (!empty) return;
  empty.hidden = false;
  empty.replaceChildren(el('div', 'big', '✉︎'), el('h2', null, 'Nothing selected'),
    el('p', null, 'Pick a message on the left, or start a new one.'));
}

// Only the newest opening draws: quick steps through the list send one
// request each, and an answer for a message the user has passed is dropped.
async function openMessage(record, loadRemoteImages) {
  var token = ++readerToken;
  state.selectedKey = messageKey(record);
  renderMessages();
  var view;
  try {
    view = await call('open_message', {
      accountId: record.account_id,
      folder: record.folder,
      uid: record.uid,
      loadRemoteImages: loadRemoteImages === true,
    }, { quiet: true });
  } catch (failure) {
    if (token !== readerToken) return;
    toast(errText(failure), 'error');
    renderReaderEmpty();
    return;
  }
  if (token !== readerToken) return;
  state.selected = view;
  state.archivedMessage = null;
  setReaderActionsEnabled(true);
  renderMessage(view);
  if (record.seen !== true) markSeenAfterShowing(record);
}

// The row and its folder's count show the message read at once; both go
// back when the server refuses. The list's row decides whether the count
// changes, so opening the shown message again does not count it twice.
async function markSeenAfterShowing(record) {
  var row = rowOf(record) || record;
  var counted = row.seen !== true;
  row.seen = true;
  record.seen = true;
  if (counted) changeUnseen(record.account_id, record.folder, -1);
  renderMessages();
  try {
    await call('set_seen', { accountId: record.account_id, folder: record.folder, uids: [record.uid], seen: true },
      { quiet: true });
  } catch (ignored) {
    if (!counted) return;
    row.seen = false;
    record.seen = false;
    changeUnseen(record.account_id, record.folder, 1);
    renderMessages();
  }
}

function headRow(label, value) {
  var row = el('div', 'head-row');
  row.appendChild(el('span', 'head-label', label));
  row.appendChild(el('span', 'head-value', value || '—'));
  return row;
}

function accountChip(accountId) {
  var account = accountById(accountId);
  var color = colorOf(accountId);
  var chip = el('span', 'acct-chip');
  chip.style.color = color;
  chip.style.background = color + '22';
  var dot = el('span', 'dot');
  dot.style.background = color;
  chip.appendChild(dot);
  chip.appendChild(document.createTextNode(account ? account.name : ''));
  return chip;
}

function messageHead(msg) {
  var head = el('div', 'msg-head');
  head.appendChild(el('h1', null, msg.subject || NO_SUBJECT));
  head.appendChild(headRow('From', formatContacts(msg.from && msg.from.address ? [msg.from] : [])));
  head.appendChild(headRow('To', formatContacts(msg.to)));
  if (Array.isArray(msg.cc) && msg.cc.length > 0) head.appendChild(headRow('Cc', formatContacts(msg.cc)));
  var meta = el('div', 'head-meta');
  meta.appendChild(accountChip(msg.account_id));
  meta.appendChild(el('span', null, ' ' + fullDate(msg.date)));
  if (msg.size) meta.appendChild(el('span', null, ' · ' + humanSize(msg.size)));
  if (msg.unsubscribe) {
    var link = el('a', 'unsubscribe', 'Unsubscribe');
    link.href = '#';
    link.addEventListener('click', function (event) {
      event.preventDefault();
      unsubscribe(msg);
    });
    meta.appendChild(document.createTextNode(' · '));
    meta.appendChild(link);
  }
  head.appendChild(meta);
  return head;
}

function notice(className, text, buttonLabel, action) {
  var box = el('div', className, text);
  var button = el('button', null, buttonLabel);
  button.type = 'button';
  button.addEventListener('click', action);
  box.appendChild(button);
  return box;
}

// A chip keeps its size and its button whatever the name: a long one is cut
// in the middle and shown whole as the tooltip.
var CHIP_NAME_CHARS = 22;

function attachmentName(name) {
  var text = String(name || '');
  var shown = el('span', 'name', shortFileName(text, CHIP_NAME_CHARS));
  if (shown.textContent !== text) setTip(shown, text);
  return shown;
}

function attachmentRow(msg) {
  var listed = (msg.attachments || []).filter(function (attachment) { return !attachment.inline; });
  if (listed.length === 0) return null;
  var row = el('div', 'attachments');
  listed.forEach(function (attachment) {
    var chip = el('div', 'attachment');
    chip.appendChild(el('span', null, '📎'));
    chip.appendChild(attachmentName(attachment.name));
    chip.appendChild(el('span', 'size', humanSize(attachment.size)));
    var save = el('button', null, 'Save');
    save.type = 'button';
    save.addEventListener('click', function () { saveAttachment(msg, attachment); });
    chip.appendChild(save);
    row.appendChild(chip);
  });
  return row;
}

function renderMessage(msg) {
  var content = $('reader-content');
  if (!content) return;
  $('reader-empty').hidden = true;
  $('reader-bar').hidden = false;
  $('star-btn').textContent = msg.flagged ? '★' : '☆';
  content.hidden = false;
  content.replaceChildren(messageHead(msg));

  if (msg.blocked_images > 0) {
    var count = msg.blocked_images;
    content.appendChild(notice('notice', count + (count === 1 ? ' remote image' : ' remote images') +
      ' blocked — loading them tells the sender you opened this.', 'Load images',
    function () { openMessage(msg, true); }));
  }
  if (msg.invitation) {
    content.appendChild(notice('notice invite', "This message is a meeting invitation — it's already on your calendar.",
      'Open calendar', function () { callIfPresent('showCalendar'); }));
  }
  var attachments = attachmentRow(msg);
  if (attachments) content.appendChild(attachments);

  var paper = el('div', 'paper fold-quotes');
  var body = showMailBody(paper, msg.html);
  content.appendChild(paper);
  if (body.querySelector('blockquote.mail-quote')) content.appendChild(quoteToggle(paper));
  var scroll = $('reader-scroll');
  if (scroll) scroll.scrollTop = 0;
}

function quoteToggle(paper) {
  var button = el('button', 'quote-toggle', '··· Show quoted text');
  button.type = 'button';
  button.addEventListener('click', function () {
    var folded = paper.classList.toggle('fold-quotes');
    button.textContent = folded ? '··· Show quoted text' : '··· Hide quoted text';
  });
  return button;
}

function mailtoRecipients(href) {
  var rest = href.slice('mailto:'.length);
  var query = rest.indexOf('?');
  var to = query >= 0 ? rest.slice(0, query) : rest;
  try {
    to = decodeURIComponent(to);
  } catch (ignored) {
    // an address with a stray percent sign stays as written
  }
  return { to: parseContacts(to), query: query >= 0 ? rest.slice(query + 1) : '' };
}

// Links never navigate the page: mail addresses open the composer, anything
// else goes to the back end, which opens only web and mail addresses.
function interceptLinks(root) {
  root.querySelectorAll('a[href]').forEach(function (link) {
    link.addEventListener('click', function (event) {
      event.preventDefault();
      var href = link.getAttribute('href');
      if (/^mailto:/i.test(href)) {
        callIfPresent('openComposer', { to: mailtoRecipients(href).to });
        return;
      }
      call('open_external', { url: href }, { quiet: true }).catch(function () {});
    });
  });
}

var LINKABLE = /https?:\/\/[^\s<>"'\]]+|www\.[^\s<>"'\]]+|[^\s<>"'@]+@[^\s<>"'@,;]+\.[a-z]{2,}/gi;
var LINK_TAIL = /[.,;:!?)\]}>'"]+$/;

function linkifyText(text) {
  var fragment = document.createDocumentFragment();
  var source = String(text || '');
  var last = 0;
  var match;
  LINKABLE.lastIndex = 0;
  while ((match = LINKABLE.exec(source)) !== null) {
    var found = match[0];
    var tail = LINK_TAIL.exec(found);
    var linked = tail ? found.slice(0, found.length - tail[0].length) : found;
    if (linked === '') continue;
    if (match.index > last) fragment.appendChild(document.createTextNode(source.slice(last, match.index)));
    var web = /^https?:\/\//i.test(linked);
    var link = el('a', null, linked.trim());
    link.href = web ? linked : (linked.indexOf('@') >= 0 ? 'mailto:' : 'https://') + linked;
    link.rel = 'noopener noreferrer';
    fragment.appendChild(link);
    last = match.index + linked.length;
  }
  if (last < source.length) fragment.appendChild(document.createTextNode(source.slice(last)));
  return fragment;
}

async function saveAttachment(msg, attachment) {
  var bridge = window.__TOVRA__;
  var folder = await Promise.resolve(bridge.dialog.open({ directory: true, title: 'Save attachment to…' }))
    .catch(function () { return null; });
  if (typeof folder !== 'string' || folder === '') return;
  var saved;
  try {
    saved = await call('save_attachment', {
      accountId: msg.account_id, folder: msg.folder, uid: msg.uid, index: attachment.index, destDir: folder,
    });
  } catch (ignored) {
    return;
  }
  toast('Saved ' + String(saved).split(/[\\/]/).pop());
}

function unsubscribe(msg) {
  var target = msg.unsubscribe;
  if (!/^mailto:/i.test(target)) {
    call('open_external', { url: target }, { quiet: true }).catch(function () {});
    return;
  }
  var parts = mailtoRecipients(target);
  var subject = new URLSearchParams(parts.query).get('subject');
  callIfPresent('openComposer', { to: parts.to, subject: subject || 'unsubscribe', body: 'unsubscribe' });
}
