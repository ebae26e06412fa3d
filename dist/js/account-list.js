// The accounts list: every saved account with its order, Edit and Delete.
// Names, addresses and summaries come from the user's servers and files, so
// they are set as text.
'use strict';

const AccountList = (() => {
  const { $, el, makeButton } = Dom;
  const { DEFAULT_ACCOUNT_COLOR, state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { hideModal, showModal } = Dialogs;
  const { loadAccounts } = Sidebar;
  const { selectAccount } = Mailbox;
  const { deleteAccountAsked, openAccountEditor } = AccountEditor;

  function showAccountsList() {
    renderAccountsList();
    showModal('accounts-modal');
  }

  function openEditorFromList(account) {
    hideModal('accounts-modal');
    openAccountEditor(account);
  }

  function renderAccountsList() {
    const rows = $('accounts-rows');
    rows.replaceChildren();
    if (state.accounts.length === 0) {
      const empty = el('div', 'empty-state');
      const add = makeButton('Add your first account', 'primary');
      add.addEventListener('click', () => { openEditorFromList(null); });
      empty.append(el('h3', null, 'No accounts yet'),
        el('p', null, 'Add a mailbox and Tovra Email will fetch its folders, its calendar and the people you write to.'), add);
      rows.appendChild(empty);
      return;
    }
    state.accounts.forEach((account, index) => {
      rows.appendChild(accountRow(account, index));
    });
  }

  function accountRowButton(text, className, title, action) {
    const button = makeButton(text, className);
    if (title) {
      button.title = title;
      button.setAttribute('aria-label', title);
    }
    button.addEventListener('click', action);
    return button;
  }

  function accountRow(account, index) {
    const row = el('div', 'account-row');
    const dot = el('span', 'dot');
    dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
    const text = el('div', 'account-row-text');
    const line = (account.email || '') + ' · ' + (account.summary || '') +
      (account.has_signature === true ? ' · signature set' : ' · no signature');
    text.append(el('div', 'account-row-name', account.name), el('div', 'account-row-sub', line));
    const up = accountRowButton('↑', 'action', 'Move up', () => { moveAccount(index, -1); });
    const down = accountRowButton('↓', 'action', 'Move down', () => { moveAccount(index, 1); });
    up.disabled = index === 0;
    down.disabled = index === state.accounts.length - 1;
    row.append(dot, text, up, down,
      accountRowButton('Edit', 'action', null, () => { openEditorFromList(account); }),
      accountRowButton('Delete', 'action del', null, () => { deleteFromList(account); }));
    return row;
  }

  // Swaps a row with its neighbour; the back end numbers every account anew.
  async function moveAccount(index, step) {
    const ids = state.accounts.map((account) => account.id);
    const other = index + step;
    if (other < 0 || other >= ids.length) return;
    ids.splice(other, 0, ids.splice(index, 1)[0]);
    try {
      await call('reorder_accounts', { ids: ids });
    } catch (ignored) {
      return;
    }
    await loadAccounts();
    renderAccountsList();
  }

  async function deleteFromList(account) {
    if (!(await deleteAccountAsked(account))) return;
    renderAccountsList();
    if (state.accountId === account.id) await selectAccount(state.accounts.length ? state.accounts[0].id : null);
    toast('Account removed');
  }

  function wireAccountsList() {
    $('accounts-add').addEventListener('click', () => { openEditorFromList(null); });
  }

  return { showAccountsList, wireAccountsList };
})();
