// The window's one state record: every part of the page reads and writes it.
// Each window has its own; windows share only the back end and its events.
'use strict';

const State = (() => {
  const DEFAULT_ACCOUNT_COLOR = '#0ea5e9';

  const FOLDER_ICONS = {
    inbox: '📥',
    sent: '📤',
    drafts: '📝',
    trash: '🗑',
    junk: '⚠︎',
    archive: '🗄',
    other: '📁',
  };

  const state = {
    accounts: [],
    settings: {},
    accountId: null,
    folders: [],
    folder: 'INBOX',
    folderRole: 'inbox',
    messages: [],
    selected: null,
    selectedKey: null,
    searching: false,
    view: 'mail',
    calMode: 'week',
    grouping: 'none',
    standalone: null,
    archivedMessage: null,
  };

  function folderIcon(role) {
    return Object.prototype.hasOwnProperty.call(FOLDER_ICONS, role) ? FOLDER_ICONS[role] : FOLDER_ICONS.other;
  }

  function accountById(id) {
    for (let i = 0; i < state.accounts.length; i++) {
      if (state.accounts[i].id === id) return state.accounts[i];
    }
    return null;
  }

  function colorOf(id) {
    const account = accountById(id);
    return account && account.color ? account.color : DEFAULT_ACCOUNT_COLOR;
  }

  return { DEFAULT_ACCOUNT_COLOR, accountById, colorOf, folderIcon, state };
})();
