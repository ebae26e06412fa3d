// The reading pane: one opened message, its notices and attachments, and
// the sanitised body on its sheet of paper.
//
// The body is the back end's sanitised HTML in a tree of its own on the paper
// (mail-body.js); the page's content-security policy runs only the program's
// own scripts, so a body the sanitiser let something slip through still runs
// nothing. Everything else from the message is set as text.
'use strict';

const Reader = (() => {
  const { $, el, makeButton } = Dom;
  const { errText } = Errors;
  const { accountById, colorOf, state } = State;
  const { toast } = Toast;
  const { call, wasStopped } = Call;
  const { fullDate, humanSize, shortFileName } = Format;
  const { formatContacts } = Recipients;
  const { setTip } = Tooltips;
  const { choosePath } = Dialogs;
  const { mailtoRecipients } = Links;
  const { showMailBody } = MailBody;
  const { NO_SUBJECT, carryListing, listedArgs, messageKey, renderMessages, rowOf, sameMessage } = MessageList;
  const { changeUnseen } = Sidebar;
  const { drawn, layingOut, nothingShown } = PagePlace;

  // What presses here lead to in views that load later, given once by
  // events.js.
  const handlers = {};

  function connect(given) {
    Object.assign(handlers, given);
  }

  let readerToken = 0;

  function setReaderActionsEnabled(enabled) {
    ['star-btn', 'unread-btn', 'archive-btn', 'delete-btn'].forEach((id) => {
      const button = $(id);
      if (button) button.disabled = !enabled;
    });
  }

  function renderReaderEmpty() {
    readerToken += 1;
    state.selected = null;
    nothingShown();
    const bar = $('reader-bar');
    if (bar) bar.hidden = true;
    const content = $('reader-content');
    if (content) {
      content.hidden = true;
      content.replaceChildren();
    }
    const empty = $('reader-empty');
    if (!empty) return;
    empty.hidden = false;
    empty.replaceChildren(el('div', 'big', '✉︎'), el('h2', null, 'Nothing selected'),
      el('p', null, 'Pick a message on the left, or start a new one.'));
  }

  function renderReaderWaiting() {
    state.selected = null;
    nothingShown();
    setReaderActionsEnabled(false);
    const content = $('reader-content');
    if (content) {
      content.hidden = true;
      content.replaceChildren();
    }
  }

  // Only the newest opening draws: quick steps through the list send one
  // request each, and an answer for a message the user has passed is dropped.
  async function openMessage(record, loadRemoteImages) {
    const token = ++readerToken;
    state.selectedKey = messageKey(record);
    renderMessages();
    // The letter shown before never stands under the new selection while
    // this one comes (a page loaded again after a freeze takes seconds).
    if (state.selected && !sameMessage(state.selected, record)) renderReaderWaiting();
    let view;
    try {
      view = await call('open_message', Object.assign({
        accountId: record.account_id,
        folder: record.folder,
        uid: record.uid,
        loadRemoteImages: loadRemoteImages === true,
      }, listedArgs(record)), { quiet: true });
    } catch (failure) {
      if (token !== readerToken) return;
      // An opening a save of the account stopped is no failure to show.
      if (!wasStopped(failure)) toast(errText(failure), 'error');
      renderReaderEmpty();
      return;
    }
    if (token !== readerToken) return;
    // The program hears which message this is before the page lays it out:
    // one that stops the page is shown as its text when the page is back.
    await layingOut(record);
    if (token !== readerToken) return;
    state.selected = carryListing(record, view);
    state.archivedMessage = null;
    setReaderActionsEnabled(true);
    renderMessage(view);
    drawn();
    // Marked read on the server only once the letter is kept here: a letter
    // the cache could not keep (a full disk) stays unread.
    if (record.seen !== true && !view.notKept) markSeenAfterShowing(record);
  }

  // The read mark of the message opened last while it is being saved. The
  // back end runs commands side by side, so an action on the same message
  // waits for it (seenSaved): a message archived at once arrives read, and
  // "mark unread" is not overtaken by the mark it undoes.
  let savingSeen = null;

  function seenSaved(record) {
    return savingSeen && sameMessage(savingSeen.record, record) ? savingSeen.settled : Promise.resolve();
  }

  // The row and its folder's count show the message read at once; both go
  // back when the server refuses. The list's row decides whether the count
  // changes, so opening the shown message again does not count it twice.
  async function markSeenAfterShowing(record) {
    const row = rowOf(record) || record;
    const counted = row.seen !== true;
    row.seen = true;
    record.seen = true;
    if (counted) changeUnseen(record.account_id, record.folder, -1);
    renderMessages();
    const saving = call('set_seen', Object.assign({ accountId: record.account_id, folder: record.folder, uids: [record.uid],
      seen: true }, listedArgs(record)), { quiet: true });
    const mark = { record, settled: saving.then(() => {}, () => {}) };
    savingSeen = mark;
    mark.settled.then(() => {
      if (savingSeen === mark) savingSeen = null;
    });
    try {
      await saving;
    } catch (ignored) {
      if (!counted) return;
      row.seen = false;
      record.seen = false;
      changeUnseen(record.account_id, record.folder, 1);
      renderMessages();
    }
  }

  function headRow(label, value) {
    const row = el('div', 'head-row');
    row.appendChild(el('span', 'head-label', label));
    row.appendChild(el('span', 'head-value', value || '—'));
    return row;
  }

  function accountChip(accountId) {
    const account = accountById(accountId);
    const color = colorOf(accountId);
    const chip = el('span', 'acct-chip');
    chip.style.color = color;
    chip.style.background = color + '22';
    const dot = el('span', 'dot');
    dot.style.background = color;
    chip.appendChild(dot);
    chip.appendChild(document.createTextNode(account ? account.name : ''));
    return chip;
  }

  // Recipients a header row names; the others are counted, as a list row
  // carries them.
  const HEAD_CONTACTS = 20;

  function headContacts(list, more) {
    const all = Array.isArray(list) ? list : [];
    const rest = all.length - Math.min(all.length, HEAD_CONTACTS) + (Number(more) || 0);
    const text = formatContacts(all.slice(0, HEAD_CONTACTS));
    return rest > 0 ? text + ' and ' + rest.toLocaleString('en-US') + (rest === 1 ? ' other' : ' others') : text;
  }

  function messageHead(msg) {
    const head = el('div', 'msg-head');
    head.appendChild(el('h1', null, msg.subject || NO_SUBJECT));
    head.appendChild(headRow('From', formatContacts(msg.from && msg.from.address ? [msg.from] : [])));
    head.appendChild(headRow('To', headContacts(msg.to, msg.to_more)));
    if (Array.isArray(msg.cc) && msg.cc.length > 0) head.appendChild(headRow('Cc', headContacts(msg.cc, msg.cc_more)));
    const meta = el('div', 'head-meta');
    meta.appendChild(accountChip(msg.account_id));
    meta.appendChild(el('span', null, ' ' + fullDate(msg.date)));
    if (msg.size) meta.appendChild(el('span', null, ' · ' + humanSize(msg.size)));
    if (msg.unsubscribe) {
      const link = el('a', 'unsubscribe', 'Unsubscribe');
      link.href = '#';
      link.addEventListener('click', (event) => {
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
    const box = el('div', className, text);
    const button = makeButton(buttonLabel);
    button.addEventListener('click', action);
    box.appendChild(button);
    return box;
  }

  // A chip keeps its size and its button whatever the name: a long one is cut
  // in the middle and shown whole as the tooltip.
  const CHIP_NAME_CHARS = 22;

  function attachmentName(name) {
    const text = String(name || '');
    const shown = el('span', 'name', shortFileName(text, CHIP_NAME_CHARS));
    if (shown.textContent !== text) setTip(shown, text);
    return shown;
  }

  function attachmentRow(msg) {
    const listed = (msg.attachments || []).filter((attachment) => !attachment.inline);
    if (listed.length === 0) return null;
    const row = el('div', 'attachments');
    listed.forEach((attachment) => {
      const chip = el('div', 'attachment');
      chip.appendChild(el('span', null, '📎'));
      chip.appendChild(attachmentName(attachment.name));
      chip.appendChild(el('span', 'size', humanSize(attachment.size)));
      const save = makeButton('Save');
      save.addEventListener('click', () => { saveAttachment(msg, attachment); });
      chip.appendChild(save);
      row.appendChild(chip);
    });
    return row;
  }

  function renderMessage(msg) {
    const content = $('reader-content');
    if (!content) return;
    $('reader-empty').hidden = true;
    $('reader-bar').hidden = false;
    $('star-btn').textContent = msg.flagged ? '★' : '☆';
    $('star-btn').setAttribute('aria-pressed', String(!!msg.flagged));
    content.hidden = false;
    content.replaceChildren(messageHead(msg));

    if (msg.blocked_images > 0) {
      const count = msg.blocked_images;
      content.appendChild(notice('notice', count + (count === 1 ? ' remote image' : ' remote images') +
        ' blocked — loading them tells the sender you opened this.', 'Load images',
      () => { openMessage(msg, true); }));
    }
    if (msg.invitation) {
      content.appendChild(notice('notice invite', "This message is a meeting invitation — it's already on your calendar.",
        'Open calendar', () => { handlers.showCalendar(); }));
    }
    const attachments = attachmentRow(msg);
    if (attachments) content.appendChild(attachments);

    const paper = el('div', 'paper fold-quotes');
    const body = showMailBody(paper, msg.html, msg.image_pixels);
    content.appendChild(paper);
    // A long text's later pieces join the body afterwards: its markup says
    // whether any of them quotes.
    if (body.querySelector('blockquote.mail-quote') || String(msg.html || '').includes('<blockquote class="mail-quote">')) {
      content.appendChild(quoteToggle(paper));
    }
    const scroll = $('reader-scroll');
    if (scroll) scroll.scrollTop = 0;
  }

  function quoteToggle(paper) {
    const button = makeButton('··· Show quoted text', 'quote-toggle');
    button.addEventListener('click', () => {
      const folded = paper.classList.toggle('fold-quotes');
      button.textContent = folded ? '··· Show quoted text' : '··· Hide quoted text';
    });
    return button;
  }

  async function saveAttachment(msg, attachment) {
    const folder = await choosePath('open', { directory: true, title: 'Save attachment to…' }).catch(() => null);
    if (!folder) return;
    let saved;
    try {
      saved = await call('save_attachment', Object.assign({
        accountId: msg.account_id, folder: msg.folder, uid: msg.uid, index: attachment.index, destDir: folder,
      }, listedArgs(msg)));
    } catch (ignored) {
      return;
    }
    toast('Saved ' + String(saved).split(/[\\/]/).pop());
  }

  function unsubscribe(msg) {
    const target = msg.unsubscribe;
    if (!/^mailto:/i.test(target)) {
      call('open_external', { url: target }, { quiet: true }).catch(() => {});
      return;
    }
    const parts = mailtoRecipients(target);
    const subject = new URLSearchParams(parts.query).get('subject');
    handlers.compose({ to: parts.to, subject: subject || 'unsubscribe', body: 'unsubscribe' });
  }

  // The message open in the reading pane, or null.
  function shownMessage() {
    return state.selected;
  }

  return { attachmentName, connect, notice, openMessage, renderMessage, renderReaderEmpty, seenSaved, shownMessage };
})();
