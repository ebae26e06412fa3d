// The sidebar: the accounts, the folders of the chosen account, and the
// choice of what the message list shows (one folder, or the unified inbox).
//
// Each choice takes a new list token; an answer that arrives after the user
// has moved on carries an old token and is dropped, so a slow answer for a
// folder left behind never replaces the list of the one shown now.
'use strict';

var LIST_LIMIT = 200;
var listToken = 0;

function nextListToken() {
  listToken += 1;
  return listToken;
}

function isCurrentList(token) {
  return token === listToken;
}

// Runs another view's function when that view is on the page.
function callIfPresent(name) {
  var fn = window[name];
  if (typeof fn !== 'function') return undefined;
  return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}

function renderAccounts() {
  var list = $('account-list');
  if (!list) return;
  list.replaceChildren();
  if (state.accounts.length === 0) {
    var empty = el('button', 'side-empty');
    empty.type = 'button';
    empty.appendChild(el('b', null, 'No accounts yet'));
    empty.appendChild(el('span', null, 'Click to add your first one.'));
    empty.addEventListener('click', function () { callIfPresent('openAccountEditor', null); });
    list.appendChild(empty);
    return;
  }
  if (state.accounts.length > 1) {
    list.appendChild(accountButton({ id: null, name: 'All accounts', email: state.accounts.length + ' mailboxes' },
      state.accountId === null, true));
  }
  state.accounts.forEach(function (account) {
    list.appendChild(accountButton(account, account.id === state.accountId, false));
  });
}

function accountButton(account, active, all) {
  var button = el('button', 'acct');
  button.type = 'button';
  button.classList.toggle('active', active);
  button.classList.toggle('all', all);
  button.classList.toggle('paused', !all && account.paused === true);
  var dot = el('span', 'dot');
  if (!all) dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
  button.appendChild(dot);
  var text = el('span', 'acct-text');
  text.appendChild(el('div', 'acct-name', account.name || account.email));
  text.appendChild(el('div', 'acct-mail', !all && account.paused ? account.email + ' · paused' : account.email));
  button.appendChild(text);
  if (!all && account.problem) button.appendChild(problemMark(account.problem));
  button.addEventListener('click', function () { selectAccount(all ? null : account.id); });
  button.addEventListener('contextmenu', function (event) {
    event.preventDefault();
    if (!all) callIfPresent('openAccountEditor', account);
  });
  return button;
}

// An account the last receive pass could not reach: the sentence saying why
// is the mark's tooltip, until a pass reaches the account again.
function problemMark(sentence) {
  var mark = el('span', 'acct-problem', '⚠︎');
  mark.setAttribute('role', 'img');
  mark.setAttribute('aria-label', sentence);
  setTip(mark, sentence);
  return mark;
}

function folderButton(icon, name, active) {
  var button = el('button', active ? 'folder active' : 'folder');
  button.type = 'button';
  button.appendChild(el('span', 'ic', icon));
  button.appendChild(el('span', 'fname', name));
  return button;
}

function renderFolders() {
  var list = $('folder-list');
  if (!list) return;
  list.replaceChildren();
  var head = $('folder-head');
  if (head) head.firstElementChild.textContent = state.accountId === null ? 'Unified' : 'Folders';
  if (state.accountId === null) {
    list.appendChild(folderButton(folderIcon('inbox'), 'All inboxes', true));
    return;
  }
  // The back end gives the folders as a tree: each one followed by those under it.
  state.folders.forEach(function (folder, index) {
    var indent = 8 + 12 * Math.min(folderDepth(folder), 3) + 'px';
    if (!folder.selectable) {
      if (!holdsOpenFolders(state.folders, index)) return;
      var heading = el('div', 'folder heading');
      heading.append(el('span', 'ic', folderIcon(folder.role)), el('span', 'fname', folder.name));
      heading.style.paddingLeft = indent;
      list.appendChild(heading);
      return;
    }
    var button = folderButton(folderIcon(folder.role), folder.role === 'inbox' ? 'Inbox' : folder.name,
      folder.path === state.folder);
    button.style.paddingLeft = indent;
    if (folder.unseen > 0) button.appendChild(el('span', 'fcount', folder.unseen));
    button.addEventListener('click', function () { selectFolder(folder); });
    list.appendChild(button);
  });
}

function folderDepth(folder) {
  return Number(folder.depth) || 0;
}

// A folder that holds no mail is drawn only above folders that do, as a plain
// heading: without it they would seem to sit under the folder drawn before.
function holdsOpenFolders(folders, index) {
  var depth = folderDepth(folders[index]);
  for (var i = index + 1; i < folders.length && folderDepth(folders[i]) > depth; i += 1) {
    if (folders[i].selectable) return true;
  }
  return false;
}

function setListTitle(text) {
  var title = $('list-title');
  if (title) title.textContent = text;
}

// Leaving a search keeps its text in the hidden field.
function leaveSearch() {
  state.searching = false;
  var row = $('search-row');
  if (row) row.hidden = true;
}

async function selectAccount(id) {
  var token = nextListToken();
  state.accountId = id;
  state.selected = null;
  state.selectedKey = null;
  leaveSearch();
  callIfPresent('showMailView');
  state.folders = [];
  renderAccounts();
  if (id === null) {
    state.folder = 'INBOX';
    state.folderRole = 'inbox';
    renderFolders();
    setListTitle('All inboxes');
    renderReaderEmpty();
    await loadMessages(false);
    return;
  }
  var account = accountById(id);
  setListTitle('Inbox');
  renderFolders();
  renderReaderEmpty();
  if (account && account.paused) {
    state.loading = false;
    renderListMessage('This account is paused.', 'Turn it back on in Settings → Accounts.');
    return;
  }
  // Whatever the list showed before (the welcome, another account) is not
  // this account's: it says mail is coming while the server is asked.
  renderLoading();
  var folders;
  try {
    folders = await call('list_folders', { accountId: id }, { quiet: true });
  } catch (failure) {
    if (!isCurrentList(token)) return;
    await showKeptMail(id, token, failure);
    return;
  }
  if (!isCurrentList(token)) return;
  showFolders(folders);
  await loadMessages(false);
}

// The inbox first, else the first folder, else "INBOX".
function showFolders(folders) {
  state.folders = Array.isArray(folders) ? folders : [];
  var first = state.folders.find(function (folder) { return folder.role === 'inbox'; }) || state.folders[0];
  state.folder = first ? first.path : 'INBOX';
  state.folderRole = first ? first.role : 'inbox';
  renderFolders();
}

// The server could not list the folders: the folders and messages the cache
// holds are shown as they were last seen, and the failure is said once.
async function showKeptMail(id, token, failure) {
  var kept = await call('cached_folders', { accountId: id }, { quiet: true }).catch(function () { return []; });
  if (!isCurrentList(token)) return;
  toast(errText(failure), 'error');
  showFolders(kept);
  await loadMessages(false, function () {
    renderListFailure("Couldn't reach this account.", 'Check its settings, then try again.',
      function () { return selectAccount(id); });
  });
}

function selectFolder(folder) {
  state.folder = folder.path;
  state.folderRole = folder.role;
  leaveSearch();
  setListTitle(folder.role === 'inbox' ? 'Inbox' : folder.name);
  renderFolders();
  renderReaderEmpty();
  return loadMessages(false);
}

// Only the newest request draws; an older one's rows and errors are dropped.
// A list that could not be loaded is no empty folder: the list says why and
// offers to ask again, or `failed` draws what it should say.
async function loadMessages(refresh, failed) {
  var token = nextListToken();
  state.loading = true;
  renderLoading();
  var request = state.accountId === null
    ? call('unified_inbox', { limit: LIST_LIMIT, refresh: !!refresh }, { quiet: true })
    : call('list_messages', { accountId: state.accountId, folder: state.folder, limit: LIST_LIMIT, refresh: !!refresh },
      { quiet: true });
  var rows;
  try {
    rows = await request;
  } catch (failure) {
    if (!isCurrentList(token)) return;
    state.messages = [];
    state.loading = false;
    if (failed) failed(failure);
    else renderListFailure(errText(failure), '', function () { return loadMessages(refresh); });
    return;
  }
  if (!isCurrentList(token)) return;
  state.messages = Array.isArray(rows) ? rows : [];
  state.loading = false;
  renderMessages();
}

// The unread count of a folder of the shown account follows what the user
// does at once; the server's own count comes with the next folder listing.
function changeUnseen(accountId, path, delta) {
  if (!delta || accountId !== state.accountId) return;
  var folder = state.folders.find(function (item) { return item.path === path; });
  if (!folder) return;
  folder.unseen = Math.max(0, (Number(folder.unseen) || 0) + delta);
  renderFolders();
}

// The shown account's folder with a role, or null.
function folderWithRole(accountId, role) {
  if (accountId !== state.accountId) return null;
  return state.folders.find(function (folder) { return folder.role === role && folder.selectable; }) || null;
}
