// The sidebar: the accounts and the folders of the chosen account, with
// their unread counts. What a press on one of them shows is the mailbox's
// (mailbox.js).
'use strict';

const Sidebar = (() => {
  const { $, el, makeButton } = Dom;
  const { DEFAULT_ACCOUNT_COLOR, folderIcon, state } = State;
  const { call } = Call;
  const { setTip } = Tooltips;

  // What presses here lead to in views that load later, given once by
  // events.js.
  const handlers = {};

  function connect(given) {
    Object.assign(handlers, given);
  }

  function renderAccounts() {
    const list = $('account-list');
    if (!list) return;
    list.replaceChildren();
    if (state.accounts.length === 0) {
      const empty = makeButton('', 'side-empty');
      empty.appendChild(el('b', null, 'No accounts yet'));
      empty.appendChild(el('span', null, 'Click to add your first one.'));
      empty.addEventListener('click', () => { handlers.editAccount(null); });
      list.appendChild(empty);
      return;
    }
    if (state.accounts.length > 1) {
      list.appendChild(accountButton({ id: null, name: 'All accounts', email: state.accounts.length + ' mailboxes' },
        state.accountId === null, true));
    }
    state.accounts.forEach((account) => {
      list.appendChild(accountButton(account, account.id === state.accountId, false));
    });
  }

  function accountButton(account, active, all) {
    const button = makeButton('', 'acct');
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', String(active));
    button.classList.toggle('all', all);
    button.classList.toggle('paused', !all && account.paused === true);
    const dot = el('span', 'dot');
    if (!all) dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
    button.appendChild(dot);
    const text = el('span', 'acct-text');
    text.appendChild(el('div', 'acct-name', account.name || account.email));
    text.appendChild(el('div', 'acct-mail', !all && account.paused ? account.email + ' · paused' : account.email));
    button.appendChild(text);
    if (!all && account.problem) button.appendChild(problemMark(account.problem));
    button.addEventListener('click', () => { handlers.selectAccount(all ? null : account.id); });
    button.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      if (!all) handlers.editAccount(account);
    });
    return button;
  }

  // An account the last receive pass (or the page's own folder listing) could
  // not reach: the sentence saying why is the mark's tooltip, until the
  // account is reached again.
  function problemMark(sentence) {
    const mark = el('span', 'acct-problem', '⚠︎');
    mark.setAttribute('role', 'img');
    mark.setAttribute('aria-label', sentence);
    setTip(mark, sentence);
    return mark;
  }

  function folderButton(icon, name, active) {
    const button = makeButton('', active ? 'folder active' : 'folder');
    button.setAttribute('aria-pressed', String(active));
    const glyph = el('span', 'ic', icon);
    glyph.setAttribute('aria-hidden', 'true');
    button.appendChild(glyph);
    button.appendChild(el('span', 'fname', name));
    return button;
  }

  function renderFolders() {
    const list = $('folder-list');
    if (!list) return;
    list.replaceChildren();
    const head = $('folder-head');
    if (head) head.firstElementChild.textContent = state.accountId === null ? 'Unified' : 'Folders';
    if (state.accountId === null) {
      list.appendChild(folderButton(folderIcon('inbox'), 'All inboxes', true));
      return;
    }
    // The back end gives the folders as a tree: each one followed by those under it.
    state.folders.forEach((folder, index) => {
      const indent = 8 + 12 * Math.min(folderDepth(folder), 3) + 'px';
      if (!folder.selectable) {
        if (!holdsOpenFolders(state.folders, index)) return;
        const heading = el('div', 'folder heading');
        heading.append(el('span', 'ic', folderIcon(folder.role)), el('span', 'fname', folder.name));
        heading.style.paddingLeft = indent;
        list.appendChild(heading);
        return;
      }
      const button = folderButton(folderIcon(folder.role), folder.role === 'inbox' ? 'Inbox' : folder.name,
        folder.path === state.folder);
      button.style.paddingLeft = indent;
      if (folder.unseen > 0) button.appendChild(el('span', 'fcount', folder.unseen));
      button.addEventListener('click', () => { handlers.selectFolder(folder); });
      list.appendChild(button);
    });
  }

  function folderDepth(folder) {
    return Number(folder.depth) || 0;
  }

  // A folder that holds no mail is drawn only above folders that do, as a plain
  // heading: without it they would seem to sit under the folder drawn before.
  function holdsOpenFolders(folders, index) {
    const depth = folderDepth(folders[index]);
    for (let i = index + 1; i < folders.length && folderDepth(folders[i]) > depth; i += 1) {
      if (folders[i].selectable) return true;
    }
    return false;
  }

  // The unread count of a folder of the shown account follows what the user
  // does at once; the server's own count comes with the next folder listing.
  function changeUnseen(accountId, path, delta) {
    if (!delta || accountId !== state.accountId) return;
    const folder = state.folders.find((item) => item.path === path);
    if (!folder) return;
    folder.unseen = Math.max(0, (Number(folder.unseen) || 0) + delta);
    renderFolders();
  }

  // The shown account's folder with a role, or null.
  function folderWithRole(accountId, role) {
    if (accountId !== state.accountId) return null;
    return state.folders.find((folder) => folder.role === role && folder.selectable) || null;
  }

  // A mark the page learnt of itself (an archive that could not reach the
  // server) stays through a new listing: it goes only when the account is
  // reached or removed.
  async function loadAccounts() {
    const accounts = await call('list_accounts', {}, { quiet: true }).catch(() => []);
    const known = new Map(state.accounts.map((account) => [account.id, account.problem]));
    state.accounts = Array.isArray(accounts) ? accounts : [];
    state.accounts.forEach((account) => {
      if (!account.problem && known.get(account.id)) account.problem = known.get(account.id);
    });
    renderAccounts();
  }

  // What the page itself learnt of an account's server: the sentence that
  // says why it could not be reached, or null once it was. The mark follows
  // at once, and so does whoever shows the accounts' state.
  function setAccountProblem(id, sentence) {
    const account = state.accounts.find((item) => item.id === id);
    if (!account || (account.problem || null) === (sentence || null)) return;
    if (sentence) account.problem = sentence;
    else delete account.problem;
    renderAccounts();
    if (handlers.problemsChanged) handlers.problemsChanged();
  }

  // Work on an account's server that failed while the program runs counts
  // as a failure at start does: the account is marked (and the status bar
  // says so). The sentence to show names the account and what failed.
  function accountWorkFailed(id, action, sentence) {
    setAccountProblem(id, sentence);
    const account = state.accounts.find((item) => item.id === id);
    const name = account ? account.name || account.email : '';
    return "Couldn't " + action + (name ? ' for ' + name : '') + ': ' + sentence;
  }

  function listedAccounts() {
    return state.accounts.slice();
  }

  return {
    accountButton, accountWorkFailed, changeUnseen, connect, folderWithRole, listedAccounts, loadAccounts,
    renderAccounts, renderFolders, setAccountProblem,
  };
})();
