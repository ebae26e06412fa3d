// The sidebar: the accounts and the choice of what the message list shows.
// So far the choice is only recorded; the entries, the folders and the list
// are drawn by the sidebar's and the list's own code.
'use strict';

function renderAccounts() {
  var list = $('account-list');
  if (list) list.replaceChildren();
}

async function selectAccount(id) {
  state.accountId = id;
  state.selected = null;
  state.selectedKey = null;
  state.searching = false;
  state.folders = [];
  state.folder = 'INBOX';
  state.folderRole = 'inbox';
  renderAccounts();
}
