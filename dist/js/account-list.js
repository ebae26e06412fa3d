// The accounts list: every saved account with its order, Edit and Delete.
// Names, addresses and summaries come from the user's servers and files, so
// they are set as text.
'use strict';

var ACCOUNTS_LIST_HTML = [
  '<div class="modal" role="dialog" aria-modal="true" aria-labelledby="accounts-modal-title">',
  '<div class="modal-head"><h2 id="accounts-modal-title">Accounts</h2>',
  '<button class="modal-x" type="button" data-close="accounts-modal" title="Close" aria-label="Close">✕</button></div>',
  '<div id="accounts-rows" class="modal-body"></div>',
  '<div class="modal-foot"><button id="accounts-add" class="primary" type="button">Add an account</button>',
  '<span class="spacer"></span></div>',
  '</div>',
].join('');

function buildAccountsList() {
  var modal = $('accounts-modal');
  if (modal && !$('accounts-rows')) modal.innerHTML = ACCOUNTS_LIST_HTML;
}

function showAccountsList() {
  buildAccountsList();
  renderAccountsList();
  showModal('accounts-modal');
}

function openEditorFromList(account) {
  hideModal('accounts-modal');
  openAccountEditor(account);
}

function renderAccountsList() {
  var rows = $('accounts-rows');
  rows.replaceChildren();
  if (state.accounts.length === 0) {
    var empty = el('div', 'empty-state');
    var add = el('button', 'primary', 'Add your first account');
    add.type = 'button';
    add.addEventListener('click', function () { openEditorFromList(null); });
    empty.append(el('h3', null, 'No accounts yet'),
      el('p', null, 'Add a mailbox and Tovra Email will fetch its folders, its calendar and the people you write to.'), add);
    rows.appendChild(empty);
    return;
  }
  state.accounts.forEach(function (account, index) {
    rows.appendChild(accountRow(account, index));
  });
}

function accountRowButton(text, className, title, action) {
  var button = el('button', className, text);
  button.type = 'button';
  if (title) {
    button.title = title;
    button.setAttribute('aria-label', title);
  }
  button.addEventListener('click', action);
  return button;
}

function accountRow(account, index) {
  var row = el('div', 'account-row');
  var dot = el('span', 'dot');
  dot.style.background = account.color || DEFAULT_ACCOUNT_COLOR;
  var text = el('div', 'account-row-text');
  var line = (account.email || '') + ' · ' + (account.summary || '') +
    (account.has_signature === true ? ' · signature set' : ' · no signature');
  text.append(el('div', 'account-row-name', account.name), el('div', 'account-row-sub', line));
  var up = accountRowButton('↑', 'action', 'Move up', function () { moveAccount(index, -1); });
  var down = accountRowButton('↓', 'action', 'Move down', function () { moveAccount(index, 1); });
  up.disabled = index === 0;
  down.disabled = index === state.accounts.length - 1;
  row.append(dot, text, up, down,
    accountRowButton('Edit', 'action', null, function () { openEditorFromList(account); }),
    accountRowButton('Delete', 'action del', null, function () { deleteFromList(account); }));
  return row;
}

// Swaps a row with its neighbour; the back end numbers every account anew.
async function moveAccount(index, step) {
  var ids = state.accounts.map(function (account) { return account.id; });
  var other = index + step;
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
  if (state.accountId === account.id) await selectIfBuilt(state.accounts.length ? state.accounts[0].id : null);
  toast('Account removed');
}

function wireAccountsList() {
  $('accounts-add').addEventListener('click', function () { openEditorFromList(null); });
}
