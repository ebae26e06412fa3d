// Search: the field above the list replaces the folder's rows by the
// server's answer. The list's token covers searches too, so a search answer
// that comes after the user changed the text, the folder or the account is
// dropped.
//
// A search that could not run is never "No matches": one account's failure
// is the list's failure; in the unified inbox the back end searches the
// accounts side by side, and an account that could not be searched is said
// beside the results as the back end words it.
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

  // The back end searches every account that has an Inbox to search, side
  // by side, and says which could not be searched; all of them failing is
  // the failure.
  async function searchUnified(query, token) {
    let answer;
    try {
      answer = await call('unified_search', { query: query, limit: UNIFIED_SEARCH_LIMIT }, { quiet: true });
    } catch (failure) {
      if (isCurrentList(token)) showFailure(errText(failure), query);
      return;
    }
    if (!isCurrentList(token)) return;
    state.messages = rowsOf(answer && answer.messages);
    showProblems((answer && Array.isArray(answer.problems) ? answer.problems : []).map((problem) => problem.line));
    renderMessages();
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
      // A search left before the pause (another account, the field closed)
      // is no longer asked for.
      searchTimer = setTimeout(() => {
        if (!$('search-row').hidden) runSearch(text);
      }, SEARCH_WAIT_MS);
    });
  }

  return { showSearch, wireSearch };
})();
