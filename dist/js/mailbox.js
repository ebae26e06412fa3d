// What the message list shows: one folder of an account, or the unified
// inbox, chosen in the sidebar.
//
// Each choice takes a new list token; an answer that arrives after the user
// has moved on carries an old token and is dropped, so a slow answer for a
// folder left behind never replaces the list of the one shown now.
//
// Loading the list it already shows again (new mail, a refresh) keeps its
// rows until the new ones come: a row the user is about to press does not
// turn into "Loading…" under the pointer.
'use strict';

const Mailbox = (() => {
  const { $ } = Dom;
  const { errText } = Errors;
  const { accountById, state } = State;
  const { toast } = Toast;
  const { call, onListCleared, wasStopped } = Call;
  const { showMailView } = Views;
  const { renderListFailure, renderListMessage, renderLoading, renderMessages } = MessageList;
  const { accountWorkFailed, renderAccounts, renderFolders, setAccountProblem } = Sidebar;
  const { renderReaderEmpty } = Reader;

  const LIST_LIMIT = 200;

  let listToken = 0;
  // The mailbox whose rows the list shows, or null while it shows anything
  // else (loading, search results, a note).
  let drawnMailbox = null;

  function mailboxKey() {
    return JSON.stringify([state.accountId, state.folder, state.searching]);
  }

  function takeListToken() {
    listToken += 1;
    return listToken;
  }

  // A new choice of what the list shows: whatever it shows is no longer
  // the rows of a mailbox.
  function nextListToken() {
    drawnMailbox = null;
    return takeListToken();
  }

  function isCurrentList(token) {
    return token === listToken;
  }

  function setListTitle(text) {
    const title = $('list-title');
    if (title) title.textContent = text;
  }

  // Leaving a search keeps its text in the hidden field.
  function leaveSearch() {
    state.searching = false;
    const row = $('search-row');
    if (row) row.hidden = true;
  }

  // keepView: the calendar or the address book stays in front (an account
  // saved or removed there); the list behind it follows the choice.
  async function selectAccount(id, keepView) {
    const token = nextListToken();
    state.accountId = id;
    state.selected = null;
    state.selectedKey = null;
    leaveSearch();
    if (!keepView) showMailView();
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
    const account = accountById(id);
    setListTitle('Inbox');
    renderFolders();
    renderReaderEmpty();
    if (account && account.paused) {
      renderListMessage('This account is paused.', 'Turn it back on in Settings → Accounts.');
      return;
    }
    // Whatever the list showed before (the welcome, another account) is not
    // this account's: it says mail is coming while the server is asked.
    renderLoading();
    let folders;
    try {
      folders = await call('list_folders', { accountId: id }, { quiet: true });
    } catch (failure) {
      // A save of the account stopped the listing; the page redraws from it.
      if (!isCurrentList(token) || wasStopped(failure)) return;
      await showKeptMail(id, token, failure);
      return;
    }
    if (!isCurrentList(token)) return;
    setAccountProblem(id, null);
    showFolders(folders);
    await loadMessages(false);
  }

  // The inbox first, else the first folder, else "INBOX".
  function showFolders(folders) {
    state.folders = Array.isArray(folders) ? folders : [];
    const first = state.folders.find((folder) => folder.role === 'inbox') || state.folders[0];
    state.folder = first ? first.path : 'INBOX';
    state.folderRole = first ? first.role : 'inbox';
    renderFolders();
  }

  // The server could not list the folders: the folders and messages the cache
  // holds are shown as they were last seen, the failure is said once and the
  // account carries its mark. The server is not asked again for the rows:
  // what failed once (a server away, a reply too large) would only fail again,
  // at the same cost; "Try again" asks.
  async function showKeptMail(id, token, failure) {
    const kept = await call('cached_folders', { accountId: id }, { quiet: true }).catch(() => []);
    if (!isCurrentList(token)) return;
    toast(errText(failure), 'error');
    setAccountProblem(id, errText(failure));
    showFolders(kept);
    await loadMessages(false, () => {
      renderListFailure("Couldn't reach this account.", 'Check its settings, then try again.',
        () => selectAccount(id));
    }, true);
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

  function messagesRequest(refresh, keptOnly) {
    if (state.accountId === null) {
      return call('unified_inbox', { limit: LIST_LIMIT, refresh: !!refresh }, { quiet: true });
    }
    const mailbox = { accountId: state.accountId, folder: state.folder, limit: LIST_LIMIT };
    if (keptOnly) return call('cached_messages', mailbox, { quiet: true });
    return call('list_messages', Object.assign(mailbox, { refresh: !!refresh }), { quiet: true });
  }

  // Only the newest request draws; an older one's rows and errors are dropped.
  // A list that could not be loaded is no empty folder: the list says why and
  // offers to ask again, or `failed` draws what it should say. Rows already
  // shown for the same mailbox stay when a new load of it fails (a refresh
  // with the server away): the failure is said beside them. keptOnly reads
  // what the cache holds, and nothing there counts as a failure.
  async function loadMessages(refresh, failed, keptOnly) {
    const key = mailboxKey();
    const token = takeListToken();
    // "Get new mail" of one account reaches its server or marks it.
    const fetching = refresh && !keptOnly ? state.accountId : null;
    const unified = state.accountId === null;
    if (drawnMailbox !== key) {
      drawnMailbox = null;
      renderLoading();
    }
    let rows;
    try {
      rows = await messagesRequest(refresh, keptOnly);
    } catch (failure) {
      if (wasStopped(failure)) return;
      const said = fetching !== null ? accountWorkFailed(fetching, 'get new mail', errText(failure)) : errText(failure);
      if (unified) await markAccountsAsKept();
      if (!isCurrentList(token)) return;
      if (drawnMailbox === key) {
        toast(said, 'error');
        return;
      }
      drawnMailbox = null;
      state.messages = [];
      if (failed) failed(failure);
      else renderListFailure(said, '', () => loadMessages(refresh));
      return;
    }
    if (fetching !== null) setAccountProblem(fetching, null);
    if (!isCurrentList(token)) return;
    state.messages = answeredRows(rows);
    if (keptOnly && failed && state.messages.length === 0) {
      failed(null);
      return;
    }
    renderMessages();
    drawnMailbox = key;
  }

  // The unified inbox answers its rows with the accounts it could not read,
  // which are marked, not taken for empty inboxes, and those whose server it
  // reached, whose marks go. An account answered from the cache alone keeps
  // its mark.
  function answeredRows(answer) {
    if (Array.isArray(answer)) return answer;
    if (!answer || typeof answer !== 'object') return [];
    if (Array.isArray(answer.reached)) answer.reached.forEach((id) => setAccountProblem(String(id), null));
    if (Array.isArray(answer.problems)) {
      answer.problems.forEach((problem) => setAccountProblem(problem.account_id, String(problem.error)));
    }
    return Array.isArray(answer.messages) ? answer.messages : [];
  }

  // No account of the unified inbox could be read: the program kept why for
  // each one, and the marks say it.
  async function markAccountsAsKept() {
    const accounts = await call('list_accounts', {}, { quiet: true }).catch(() => []);
    (Array.isArray(accounts) ? accounts : []).forEach((account) => {
      if (account.problem) setAccountProblem(account.id, String(account.problem));
    });
  }

  // Once a window that opens on the unified inbox has drawn the rows the cache
  // holds, one refresh asks every account's server: an account that cannot be
  // reached is marked within seconds, not at the first pass minutes later,
  // and its cached rows stay. A list that could not be drawn had asked them.
  function refreshOpeningInbox() {
    if (state.accountId !== null || state.searching || drawnMailbox !== mailboxKey()) return Promise.resolve();
    return loadMessages(true);
  }

  // The shown account's folders with the server's counts of now (after an
  // action here or in another window); the chosen folder stays chosen.
  async function refreshCounts(accountId) {
    if (accountId !== state.accountId) return;
    const folders = await call('list_folders', { accountId: accountId }, { quiet: true }).catch(() => null);
    if (!Array.isArray(folders) || accountId !== state.accountId) return;
    state.folders = folders;
    renderFolders();
  }

  // Actions this window has asked for and not yet had answered, by account
  // and folder. Every window is told what an action changed, this one too;
  // this one follows its own actions itself.
  const acting = [];

  // A folder the back end cleared leaves the list at once: its rows name
  // other messages now, until the folder is listed again.
  onListCleared((accountId, folder) => {
    const before = state.messages.length;
    state.messages = state.messages.filter((row) => !(row.account_id === accountId && row.folder === folder));
    const shown = state.selected;
    if (shown && shown.account_id === accountId && shown.folder === folder) {
      state.selected = null;
      state.selectedKey = null;
      renderReaderEmpty();
    }
    if (state.messages.length === before) return;
    drawnMailbox = null;
    renderMessages();
  });

  function actingOn(accountId, folder, promise) {
    const entry = { accountId: accountId, folder: folder };
    acting.push(entry);
    const done = () => { acting.splice(acting.indexOf(entry), 1); };
    promise.then(done, done);
    return promise;
  }

  function isActingOn(accountId, folder) {
    return acting.some((entry) => entry.accountId === accountId && entry.folder === folder);
  }

  // What the list shows now: the account (null for the unified inbox), the
  // folder and whether it shows search results.
  function shownMailbox() {
    return { accountId: state.accountId, folder: state.folder, folderRole: state.folderRole, searching: state.searching };
  }

  return {
    actingOn, isActingOn, isCurrentList, loadMessages, nextListToken, refreshCounts, refreshOpeningInbox, selectAccount,
    selectFolder, shownMailbox,
  };
})();
