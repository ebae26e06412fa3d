// Search: the field above the list replaces the folder's rows by the
// server's answer. The list's token covers searches too, so a search answer
// that comes after the user changed the text, the folder or the account is
// dropped.
'use strict';

const Search = (() => {
  const { $ } = Dom;
  const { errText } = Errors;
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { renderLoading, renderMessages } = MessageList;
  const { isCurrentList, loadMessages, nextListToken } = Mailbox;

  const SEARCH_WAIT_MS = 380;
  const SEARCH_LIMIT = 100;
  const UNIFIED_SEARCH_LIMIT = 50;
  let searchTimer = null;

  function showSearch() {
    const row = $('search-row');
    if (!row) return;
    row.hidden = false;
    $('search-input').focus();
  }

  // Hiding the field while results are shown ends the search.
  function toggleSearch() {
    const row = $('search-row');
    if (!row) return;
    if (row.hidden) {
      showSearch();
      return;
    }
    row.hidden = true;
    if (state.searching) {
      $('search-input').value = '';
      runSearch('');
    }
  }

  function rowsOf(answer) {
    return Array.isArray(answer) ? answer : [];
  }

  async function searchUnified(query, token) {
    let rows = [];
    for (let i = 0; i < state.accounts.length && isCurrentList(token); i++) {
      const account = state.accounts[i];
      if (account.paused) continue;
      const found = await call('search_messages',
        { accountId: account.id, folder: 'INBOX', query: query, limit: UNIFIED_SEARCH_LIMIT }, { quiet: true })
        .catch(() => []);
      rows = rows.concat(rowsOf(found));
    }
    // Array sort is stable: equal dates keep the accounts' order.
    return rows.sort((a, b) => b.date - a.date);
  }

  async function runSearch(query) {
    if (String(query).trim() === '') {
      state.searching = false;
      return loadMessages(false);
    }
    const token = nextListToken();
    state.searching = true;
    renderLoading();
    let rows;
    if (state.accountId === null) {
      rows = await searchUnified(query, token);
    } else {
      try {
        rows = rowsOf(await call('search_messages',
          { accountId: state.accountId, folder: state.folder, query: query, limit: SEARCH_LIMIT }, { quiet: true }));
      } catch (failure) {
        if (!isCurrentList(token)) return undefined;
        toast(errText(failure), 'error');
        rows = [];
      }
    }
    if (!isCurrentList(token)) return undefined;
    state.messages = rows;
    renderMessages();
    return undefined;
  }

  function wireSearch() {
    $('search-btn').addEventListener('click', toggleSearch);
    $('search-input').addEventListener('input', (event) => {
      const text = event.target.value;
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => { runSearch(text); }, SEARCH_WAIT_MS);
    });
  }

  return { showSearch, wireSearch };
})();
