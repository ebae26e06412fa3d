// Search: the field above the list replaces the folder's rows by the
// server's answer. The list's token covers searches too, so a search answer
// that comes after the user changed the text, the folder or the account is
// dropped.
//
// A search that could not run is never "No matches": one account's failure
// is the list's failure; in the unified inbox the accounts are searched side
// by side, each one's rows shown as they come, and an account that could not
// be searched is said beside the results (all of them failing is the
// failure).
'use strict';

const Search = (() => {
  const { $ } = Dom;
  const { errText } = Errors;
  const { state } = State;
  const { call } = Call;
  const { renderListFailure, renderLoading, renderMessages } = MessageList;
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

  // One line per account that could not be searched; none hides the note.
  function showProblems(lines) {
    const note = $('search-problems');
    if (!note) return;
    note.textContent = lines.join('\n');
    note.hidden = lines.length === 0;
  }

  function showFailure(sentence, query) {
    state.messages = [];
    renderListFailure(sentence, '', () => runSearch(query));
  }

  // Each account's answer is drawn as it comes, so a slow server holds back
  // only its own rows. Rows of equal dates keep the accounts' order.
  async function searchUnified(query, token) {
    const accounts = state.accounts.filter((account) => !account.paused);
    const found = accounts.map(() => []);
    const problems = accounts.map(() => null);
    let pending = accounts.length;
    const lines = () => accounts.map((account, i) => (problems[i] === null ? null : account.name + ': ' + problems[i]))
      .filter((line) => line !== null);
    const draw = () => {
      const rows = [].concat(...found).sort((a, b) => b.date - a.date);
      const everyOneFailed = accounts.length > 0 && problems.every((problem) => problem !== null);
      if (pending === 0 && everyOneFailed) {
        showProblems([]);
        showFailure(lines().join('; '), query);
        return;
      }
      if (rows.length === 0 && pending > 0) return;  // still "Loading…"
      state.messages = rows;
      showProblems(lines());
      renderMessages();
    };
    await Promise.all(accounts.map(async (account, i) => {
      try {
        found[i] = rowsOf(await call('search_messages',
          { accountId: account.id, folder: 'INBOX', query: query, limit: UNIFIED_SEARCH_LIMIT }, { quiet: true }));
      } catch (failure) {
        problems[i] = errText(failure);
      }
      pending -= 1;
      if (isCurrentList(token)) draw();
    }));
    if (accounts.length === 0 && isCurrentList(token)) draw();
  }

  async function searchAccount(query, token) {
    let rows;
    try {
      rows = rowsOf(await call('search_messages',
        { accountId: state.accountId, folder: state.folder, query: query, limit: SEARCH_LIMIT }, { quiet: true }));
    } catch (failure) {
      if (isCurrentList(token)) showFailure(errText(failure), query);
      return;
    }
    if (!isCurrentList(token)) return;
    state.messages = rows;
    renderMessages();
  }

  async function runSearch(query) {
    showProblems([]);
    if (String(query).trim() === '') {
      state.searching = false;
      return loadMessages(false);
    }
    const token = nextListToken();
    state.searching = true;
    renderLoading();
    if (state.accountId === null) await searchUnified(query, token);
    else await searchAccount(query, token);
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
