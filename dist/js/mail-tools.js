// What the PDF, clean-up and archive tools share: the account and folder they
// act on, whether a delete there really goes to Trash, their dialog frames,
// status lines and the "Saved …" notice.
'use strict';

// The selected account and the folder shown, else the first account's Inbox;
// null without accounts.
function cleanupTarget() {
  var selected = state.accountId === null ? null : accountById(state.accountId);
  if (selected) return { account: selected, folder: state.folder, folderRole: state.folderRole };
  if (state.accounts.length === 0) return null;
  return { account: state.accounts[0], folder: 'INBOX', folderRole: 'inbox' };
}

// The target, or null after telling the user there is no account to act on.
function toolTarget() {
  var target = cleanupTarget();
  if (!target) toast('Add an account first', 'error');
  return target;
}

function targetLabel(target) {
  return target.folder + ' · ' + target.account.name;
}

// A delete moves messages to the account's Trash only when it has one and the
// folder is not that Trash; otherwise they are gone for good. When the
// folders cannot be read the answer is no, so no text promises a Trash that
// may not exist.
async function deletesGoToTrash(target) {
  if (target.folderRole === 'trash') return false;
  var folders = await call('list_folders', { accountId: target.account.id }, { quiet: true }).catch(function () { return []; });
  if (!Array.isArray(folders)) return false;
  var folder = target.folder.toLowerCase();
  return folders.some(function (entry) {
    return entry && entry.role === 'trash' && String(entry.path).toLowerCase() !== folder;
  });
}

function plural(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

function setStatusLine(id, text, isError) {
  var line = $(id);
  if (!line) return;
  line.className = isError ? 'status error' : 'status';
  line.textContent = text || '';
}

// The status bar belongs to its own view; without it the tools still work.
function showBusyStatus(text, busy) {
  if (typeof setStatus === 'function') setStatus(text, busy);
}

// "Saved {file}" with a way to see the file in the file manager; the
// file manager's refusals are not the user's concern.
function savedToast(path) {
  toast('Saved ' + fileNameOf(path), null, {
    label: 'Show in Files',
    run: function () { call('reveal_file', { path: path }, { quiet: true }).catch(function () {}); },
  });
}

// A save picker with one filter; resolves to the chosen path or null.
async function pickSavePath(title, suggested, filterName, extension) {
  var chosen = await window.__TOVRA__.dialog.save({
    title: title,
    defaultPath: suggested,
    filters: [{ name: filterName, extensions: [extension] }],
  });
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

function toolButton(id, text, className) {
  var button = el('button', className, text);
  button.type = 'button';
  if (id) button.id = id;
  return button;
}

// A dialog's frame inside its (empty) container: head with title and close
// cross, body, foot. Returns the three parts to fill.
function buildToolModal(containerId, titleNodes, options) {
  var wide = options && options.wide;
  var container = $(containerId);
  var modal = el('div', wide ? 'modal wide' : 'modal');
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  var head = el('div', 'modal-head');
  var title = el('h2');
  title.id = (options && options.titleId) || containerId + '-title';
  modal.setAttribute('aria-labelledby', title.id);
  title.append.apply(title, titleNodes);
  var close = toolButton(null, '✕', 'modal-x');
  close.title = 'Close';
  close.setAttribute('data-close', containerId);
  head.append(title, close);
  var body = el('div', 'modal-body');
  var foot = el('div', 'modal-foot');
  modal.append(head, body, foot);
  container.replaceChildren(modal);
  return { head: head, body: body, foot: foot };
}

// The tools' dialogs and the reading pane's PDF button; the reading pane
// itself is drawn by its own view.
function wireMailTools() {
  wireCleanup();
  wireYearArchive();
  wireArchiveBrowser();
  $('pdf-btn').addEventListener('click', exportAsPdf);
}
