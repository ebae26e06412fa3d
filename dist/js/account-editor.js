// The account editor: opening it, the account kinds, and what saves, tests,
// signs in or deletes. Save, Test connection and Sign in each save first;
// all three stay disabled while a save is under way, so a second press can
// never store a new account twice.
'use strict';

const AccountEditor = (() => {
  const { $ } = Dom;
  const { DEFAULT_ACCOUNT_COLOR, accountById, state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { choosePath, confirmDialog, hideModal, setTab, showModal } = Dialogs;
  const { landFocus } = FocusTrap;
  const { renderLoading } = MessageList;
  const { loadAccounts } = Sidebar;
  const { renderReaderEmpty } = Reader;
  const { selectAccount } = Mailbox;
  const { wireAccountPanels } = AccountPanels;
  const {
    DEFAULT_IMAP_PORT, DEFAULT_SMTP_PORT, OAUTH_KINDS, accountFromForm, editor, fillAccountForm, isOauthKind,
    kindOf, renderSwatches, showCalendarUrlField, showPopLeaveRow,
  } = AccountEditorForm;

  const EXAMPLE_ADDRESS = 'you@example.com';
  const ACCOUNT_BUTTONS = ['acct-save', 'acct-test', 'oauth-btn'];

  let accountSaveInFlight = false;
  let pressedButton = null;  // the one that had the focus as the buttons went busy
  // What an account saved or removed here means to the views that load after
  // this one (the calendar shows the sources as saved).
  const handlers = {};

  function connect(given) {
    Object.assign(handlers, given);
  }

  // The account open in the editor, as last saved; null for a new one.
  function editingAccount() {
    return editor.account;
  }

  function openAccountEditor(account) {
    editor.account = account ? Object.assign({}, account) : null;
    editor.provider = null;
    $('account-modal-title').textContent = account ? 'Edit ' + (account.name || '') : 'Add an account';
    $('acct-delete').hidden = !account;
    setAccountStatus('', '');
    setTab('account-tabs', 'basics');
    fillAccountForm(account);
    renderSwatches(account ? account.color : DEFAULT_ACCOUNT_COLOR);
    renderKinds(account ? kindOf(account) : 'imap');
    showModal('account-modal');
    $('acct-email').focus();
  }

  function setAccountStatus(text, kind) {
    const line = $('acct-status');
    line.textContent = text;
    line.className = kind ? 'status ' + kind : 'status';
  }

  function renderKinds(kind) {
    editor.kind = kind;
    document.querySelectorAll('#acct-kinds .kind').forEach((button) => {
      button.classList.toggle('active', button.getAttribute('data-kind') === kind);
      button.setAttribute('aria-pressed', String(button.getAttribute('data-kind') === kind));
    });
    $('acct-advanced-row').hidden = kind !== 'imap' && kind !== 'pop3';
    const password = $('acct-password');
    const label = $('acct-password-label');
    const signIn = $('oauth-btn');
    if (isOauthKind(kind)) {
      const vendor = OAUTH_KINDS[kind];
      password.disabled = true;
      password.value = '';
      password.placeholder = 'Not used — ' + vendor + ' signs you in';
      label.textContent = 'Password (not used with ' + vendor + ')';
      signIn.textContent = 'Sign in with ' + vendor;
    } else {
      const saved = editor.account && editor.account.id;
      password.disabled = false;
      label.textContent = 'Password or app password';
      signIn.textContent = 'Sign in with your provider';
      password.placeholder = saved ? 'Leave blank to keep the saved one' : 'Password or app password';
    }
    $('oauth-row').hidden = !isOauthKind(kind);
    // Only a provider's own servers are filled in; a server of one's own is
    // never guessed from the address.
    $('acct-servers-hint').textContent = isOauthKind(kind)
      ? 'Filled in for ' + OAUTH_KINDS[kind] + '. Change these only if your provider says otherwise.'
      : "Your provider's help pages list these servers; nothing is filled in from your address.";
  }

  function chooseKind(button) {
    const kind = button.getAttribute('data-kind');
    renderKinds(kind);
    editor.provider = button.getAttribute('data-provider');
    applyProviderDefaults(kind);
  }

  async function applyProviderDefaults(kind) {
    const email = $('acct-email').value.trim();
    if ($('acct-name').value === '' && email.indexOf('@') >= 0) {
      $('acct-name').value = email.split('@')[0];
    }
    $('oauth-row').hidden = !isOauthKind(kind);
    if (kind === 'imap' || kind === 'pop3') {
      const fresh = editor.account === null;
      $('acct-incoming-kind').value = kind;
      showPopLeaveRow();
      if (fresh || $('acct-imap-port').value === '') $('acct-imap-port').value = kind === 'pop3' ? 995 : DEFAULT_IMAP_PORT;
      if (fresh || $('acct-smtp-port').value === '') $('acct-smtp-port').value = DEFAULT_SMTP_PORT;
      editor.provider = 'other';
      return;
    }
    let guess;
    try {
      guess = await call('guess_account', {
        email: email || EXAMPLE_ADDRESS,
        kind: kind,
        provider: kind === 'google' ? 'gmail' : 'office365',
      }, { quiet: true });
    } catch (ignored) {
      return;
    }
    const account = (guess && guess.account) || {};
    const incoming = account.incoming || {};
    const outgoing = account.outgoing || {};
    const calendar = account.calendar || {};
    $('acct-incoming-kind').value = 'imap';
    $('pop-leave-row').hidden = true;
    $('acct-imap-host').value = incoming.host || '';
    $('acct-imap-port').value = incoming.port || '';
    $('acct-imap-sec').value = incoming.security || 'tls';
    $('acct-smtp-host').value = outgoing.host || '';
    $('acct-smtp-port').value = outgoing.port || '';
    $('acct-smtp-sec').value = outgoing.security || 'starttls';
    $('acct-cal-kind').value = calendar.kind || 'none';
    $('acct-cal-url').value = calendar.url || '';
    showCalendarUrlField();
    if (account.provider) editor.provider = account.provider;
  }

  // A button disabled while it works loses the focus; it gets it back after,
  // unless the user has moved on meanwhile.
  function setAccountButtonsBusy(busy) {
    accountSaveInFlight = busy;
    if (busy) pressedButton = ACCOUNT_BUTTONS.map((id) => $(id)).find((button) => button === document.activeElement) || null;
    ACCOUNT_BUTTONS.forEach((id) => { $(id).disabled = busy; });
    if (busy) return;
    const pressed = pressedButton;
    pressedButton = null;
    const lost = !document.activeElement || document.activeElement === document.body;
    if (pressed && lost && !pressed.closest('[hidden]')) pressed.focus();
  }

  // The saved record, or null when nothing was saved (the reason is already on
  // screen). A press while a save is under way does nothing.
  async function saveAccountForm() {
    if (accountSaveInFlight) return null;
    const record = accountFromForm();
    if (record.email.indexOf('@') < 0) {
      setAccountStatus('That doesn\'t look like an email address.', 'error');
      return null;
    }
    const typed = isOauthKind(editor.kind) ? '' : $('acct-password').value;
    setAccountButtonsBusy(true);
    let saved;
    try {
      saved = await call('save_account', { account: record, password: typed === '' ? null : typed, smtpPassword: null });
    } catch (ignored) {
      return null;
    } finally {
      setAccountButtonsBusy(false);
    }
    $('acct-password').value = '';
    editor.account = saved;
    await loadAccounts();
    return saved;
  }

  async function pressSave() {
    const saved = await saveAccountForm();
    if (!saved) return;
    hideModal('account-modal');
    toast('Saved ' + saved.name);
    // The editor opens over any view; the one it was opened from stays.
    if (state.accountId === null || state.accountId === saved.id) await selectAccount(saved.id, true);
    if (handlers.accountsChanged) await handlers.accountsChanged();
    landFocus();
  }

  // The first account saved by a test or a sign-in (Save selects it itself):
  // the welcome gives way to a loading list at once, and to the account's mail
  // once the test or sign-in is over.
  function awaitFirstMail(first) {
    if (!first) return;
    renderLoading();
    renderReaderEmpty();
  }

  // Not again when a Save pressed meanwhile has already chosen it.
  function showFirstMail(first, id) {
    return first && state.accountId !== id ? selectAccount(id) : undefined;
  }

  // Saves first, then `work` (resolving to the sentence to show) with
  // `waiting` on the status line; the first account's mail follows.
  async function saveThen(waiting, work, afterDone) {
    const first = state.accounts.length === 0;
    const saved = await saveAccountForm();
    if (!saved) return;
    awaitFirstMail(first);
    setAccountStatus(waiting, '');
    try {
      setAccountStatus(await work(saved), 'ok');
      if (afterDone) await afterDone();
    } catch (failure) {
      setAccountStatus(failure.message, 'error');
    }
    await showFirstMail(first, saved.id);
  }

  function pressTest() {
    return saveThen('Testing…', async (saved) => String(await call('test_account', { id: saved.id }, { quiet: true }) || ''));
  }

  function pressSignIn() {
    return saveThen('Waiting for your browser…', async (saved) => {
      const address = await call('oauth_sign_in', { accountId: saved.id, loginHint: saved.email }, { quiet: true });
      return address ? 'Signed in as ' + address + '.' : 'Signed in.';
    }, loadAccounts);
  }

  // True once the account is gone; false when the user said no or the back end
  // refused (its sentence is already a toast).
  async function deleteAccountAsked(account) {
    const yes = await confirmDialog('Remove this account?',
      account.name + ' (' + account.email + ') will be removed from Tovra Email, along with anything cached for it. ' +
      'Nothing on the server is deleted.', 'Remove');
    if (!yes) return false;
    try {
      await call('delete_account', { id: account.id });
    } catch (ignored) {
      return false;
    }
    await loadAccounts();
    return true;
  }

  async function pressDelete() {
    const editing = editor.account;
    if (!editing || !editing.id) return;
    if (!(await deleteAccountAsked(editing))) return;
    hideModal('account-modal');
    await selectAccount(state.accounts.length ? state.accounts[0].id : null, true);
    if (handlers.accountsChanged) await handlers.accountsChanged();
    toast('Account removed');
  }

  async function chooseAttachFolder() {
    const start = $('acct-attach-dir').value.trim();
    const options = { title: 'Attach files from', directory: true };
    if (start) options.defaultPath = start;
    const picked = await choosePath('open', options).catch(() => null);
    if (picked) $('acct-attach-dir').value = picked;
  }

  // The selected account, else the first; nothing when there is none.
  function openSignatureEditor() {
    const account = accountById(state.accountId) || state.accounts[0];
    if (!account) return;
    openAccountEditor(account);
    setTab('account-tabs', 'signature');
  }

  function wireAccountEditor() {
    document.querySelectorAll('#account-tabs [data-tab]').forEach((button) => {
      button.addEventListener('click', () => { setTab('account-tabs', button.getAttribute('data-tab')); });
    });
    document.querySelectorAll('#acct-kinds .kind').forEach((button) => {
      button.addEventListener('click', () => { chooseKind(button); });
    });
    $('acct-advanced').addEventListener('click', () => { setTab('account-tabs', 'servers'); });
    $('acct-incoming-kind').addEventListener('change', showPopLeaveRow);
    $('acct-cal-kind').addEventListener('change', showCalendarUrlField);
    $('acct-attach-browse').addEventListener('click', chooseAttachFolder);
    $('acct-attach-clear').addEventListener('click', () => { $('acct-attach-dir').value = ''; });
    $('acct-save').addEventListener('click', pressSave);
    $('acct-test').addEventListener('click', pressTest);
    $('oauth-btn').addEventListener('click', pressSignIn);
    $('acct-delete').addEventListener('click', pressDelete);
    $('add-account-btn').addEventListener('click', () => { openAccountEditor(null); });
    wireAccountPanels();
  }

  return {
    connect, deleteAccountAsked, editingAccount, openAccountEditor, openSignatureEditor, setAccountStatus,
    wireAccountEditor,
  };
})();
