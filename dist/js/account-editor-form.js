// The account modal's markup, and the two directions between its controls
// and an Account record: filling the form from one, and building one from
// the form. The actions (save, test, sign-in, delete) live in account-editor.js.
'use strict';

const AccountEditorForm = (() => {
  const { $, makeButton } = Dom;
  const { DEFAULT_ACCOUNT_COLOR } = State;
  const { accountPanelsRecord, fillAccountPanels } = AccountPanels;

  const ACCOUNT_COLORS = ['#0ea5e9', '#6366f1', '#10b981', '#f59e0b', '#ef4444', '#ec4899', '#14b8a6', '#8b5cf6'];
  // What a screen reader says of each colour.
  const COLOR_NAMES = ['Sky blue', 'Indigo', 'Green', 'Amber', 'Red', 'Pink', 'Teal', 'Violet'];

  // The account open in the editor (null for a new one), the kind chosen and
  // the provider the back end guessed.
  const editor = { account: null, kind: 'imap', provider: null };

  const OAUTH_KINDS = { google: 'Google', microsoft: 'Microsoft 365' };

  const DEFAULT_IMAP_PORT = 993;
  const DEFAULT_SMTP_PORT = 587;

  function kindOf(account) {
    const provider = account && account.provider;
    if (provider === 'gmail') return 'google';
    if (provider === 'office365' || provider === 'outlook') return 'microsoft';
    if (account && account.incoming && account.incoming.kind === 'pop3') return 'pop3';
    return 'imap';
  }

  function isOauthKind(kind) {
    return Object.prototype.hasOwnProperty.call(OAUTH_KINDS, kind);
  }

  function renderSwatches(active) {
    const row = $('acct-swatches');
    row.replaceChildren();
    ACCOUNT_COLORS.forEach((color, index) => {
      const swatch = makeButton('', color === active ? 'swatch active' : 'swatch');
      swatch.style.background = color;
      swatch.setAttribute('data-color', color);
      swatch.setAttribute('aria-label', COLOR_NAMES[index]);
      swatch.setAttribute('title', COLOR_NAMES[index]);
      swatch.setAttribute('aria-pressed', String(color === active));
      swatch.addEventListener('click', () => { renderSwatches(color); });
      row.appendChild(swatch);
    });
  }

  function selectedColor() {
    const active = document.querySelector('#acct-swatches .swatch.active');
    return active ? active.getAttribute('data-color') : DEFAULT_ACCOUNT_COLOR;
  }

  function showPopLeaveRow() {
    $('pop-leave-row').hidden = $('acct-incoming-kind').value !== 'pop3';
  }

  function showCalendarUrlField() {
    const kind = $('acct-cal-kind').value;
    $('cal-url-field').hidden = kind === 'none' || kind === 'graph';
  }

  function fillAccountForm(account) {
    const a = account || {};
    const incoming = a.incoming || {};
    const outgoing = a.outgoing || {};
    const calendar = a.calendar || {};
    $('acct-email').value = a.email || '';
    $('acct-name').value = a.name || '';
    $('acct-display').value = a.display_name || '';
    $('acct-attach-dir').value = a.attachments_dir || '';
    $('acct-password').value = '';
    $('acct-unified').checked = a.in_unified !== false;
    $('acct-paused').checked = a.paused === true;
    $('acct-incoming-kind').value = incoming.kind || 'imap';
    $('acct-imap-host').value = incoming.host || '';
    $('acct-imap-port').value = account ? (incoming.port || '') : DEFAULT_IMAP_PORT;
    $('acct-imap-sec').value = incoming.security || 'tls';
    $('acct-username').value = incoming.username || '';
    $('acct-leave').checked = incoming.leave_on_server !== false;
    $('acct-smtp-host').value = outgoing.host || '';
    $('acct-smtp-port').value = account ? (outgoing.port || '') : DEFAULT_SMTP_PORT;
    $('acct-smtp-sec').value = outgoing.security || 'starttls';
    $('acct-cal-kind').value = calendar.kind || 'none';
    $('acct-cal-url').value = calendar.url || '';
    showPopLeaveRow();
    showCalendarUrlField();
    fillAccountPanels(account);
  }

  // Empty, zero or not a number falls back to the usual port; anything else is
  // sent as typed and the back end judges it.
  function portValue(id, fallback) {
    const port = Number($(id).value);
    return $(id).value.trim() === '' || !port ? fallback : port;
  }

  function accountFromForm() {
    const editing = editor.account;
    const email = $('acct-email').value.trim();
    const name = $('acct-name').value.trim() || email.split('@')[0];
    const record = Object.assign({}, editing || {});
    Object.assign(record, {
      id: editing && editing.id ? editing.id : '',
      email: email,
      name: name,
      display_name: $('acct-display').value.trim(),
      provider: editor.provider || (editing && editing.provider) || 'other',
      color: selectedColor(),
      auth_kind: isOauthKind(editor.kind) ? 'oauth' : 'password',
      attachments_dir: $('acct-attach-dir').value.trim(),
      in_unified: $('acct-unified').checked,
      paused: $('acct-paused').checked,
      order: editing && editing.order ? editing.order : 0,
      incoming: Object.assign({}, editing && editing.incoming, {
        kind: $('acct-incoming-kind').value,
        host: $('acct-imap-host').value.trim(),
        port: portValue('acct-imap-port', DEFAULT_IMAP_PORT),
        security: $('acct-imap-sec').value,
        username: $('acct-username').value.trim(),
        leave_on_server: $('acct-leave').checked,
      }),
      outgoing: Object.assign({}, editing && editing.outgoing, {
        host: $('acct-smtp-host').value.trim(),
        port: portValue('acct-smtp-port', DEFAULT_SMTP_PORT),
        security: $('acct-smtp-sec').value,
        username: '',
      }),
      calendar: Object.assign({}, editing && editing.calendar, {
        kind: $('acct-cal-kind').value,
        url: $('acct-cal-url').value.trim(),
      }),
      sync: editing && editing.sync ? editing.sync : { interval_secs: 300, window: 250 },
    });
    return Object.assign(record, accountPanelsRecord());
  }

  return {
    DEFAULT_IMAP_PORT, DEFAULT_SMTP_PORT, OAUTH_KINDS, accountFromForm, editor, fillAccountForm, isOauthKind,
    kindOf, renderSwatches, showCalendarUrlField, showPopLeaveRow,
  };
})();
