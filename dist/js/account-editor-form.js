// The account modal's markup, and the two directions between its controls
// and an Account record: filling the form from one, and building one from
// the form. The actions (save, test, sign-in, delete) live in account-editor.js.
'use strict';

const AccountEditorForm = (() => {
  const { $, el } = Dom;
  const { DEFAULT_ACCOUNT_COLOR, state } = State;
  const { accountPanelsRecord, buildAccountPanels, fillAccountPanels } = AccountPanels;

  const ACCOUNT_COLORS = ['#0ea5e9', '#6366f1', '#10b981', '#f59e0b', '#ef4444', '#ec4899', '#14b8a6', '#8b5cf6'];

  const OAUTH_KINDS = { google: 'Google', microsoft: 'Microsoft 365' };

  const DEFAULT_IMAP_PORT = 993;
  const DEFAULT_SMTP_PORT = 587;

  const ACCOUNT_MODAL_HTML = [
    '<div class="modal wide" role="dialog" aria-modal="true" aria-labelledby="account-modal-title">',
    '<div class="modal-head"><h2 id="account-modal-title">Add an account</h2>',
    '<button class="modal-x" type="button" data-close="account-modal" title="Close" aria-label="Close">✕</button></div>',
    '<div class="modal-body">',
    '<div id="account-tabs" class="tabs">',
    '<button type="button" data-tab="basics">Account</button>',
    '<button type="button" data-tab="servers">Servers</button>',
    '<button type="button" data-tab="signature">Signature</button>',
    '<button type="button" data-tab="autoreply">Auto-reply</button>',
    '<button type="button" data-tab="calendar">Calendar</button>',
    '<button type="button" data-tab="ai">AI</button>',
    '</div>',

    '<div data-panel="basics">',
    '<label>What kind of account is this?</label>',
    '<div id="acct-kinds">',
    '<button type="button" class="kind" data-kind="google" data-provider="gmail"><span class="kind-mark">G</span><span class="kind-name">Google</span><span class="kind-sub">Gmail or Workspace</span></button>',
    '<button type="button" class="kind" data-kind="microsoft" data-provider="office365"><span class="kind-mark">M</span><span class="kind-name">Microsoft</span><span class="kind-sub">365 or Outlook.com</span></button>',
    '<button type="button" class="kind" data-kind="imap" data-provider="other"><span class="kind-mark">@</span><span class="kind-name">IMAP</span><span class="kind-sub">Any other mail host</span></button>',
    '<button type="button" class="kind" data-kind="pop3" data-provider="other"><span class="kind-mark">↓</span><span class="kind-name">POP3</span><span class="kind-sub">Downloads to this computer</span></button>',
    '</div>',
    '<div class="form-row"><label for="acct-email">Email address</label>',
    '<input id="acct-email" type="email" placeholder="you@example.com" autocomplete="off"></div>',
    '<div id="acct-advanced-row" class="form-row"><button id="acct-advanced" class="action" type="button">Server settings →</button>',
    '<p class="hint">Incoming and outgoing servers, ports and encryption. Your provider\'s help pages list them; we don\'t guess, because a wrong guess quietly replaces settings that were working.</p></div>',
    '<div class="form-row halves">',
    '<div><label for="acct-name">Account name</label><input id="acct-name" type="text" placeholder="Work" autocomplete="off"></div>',
    '<div><label for="acct-display">Your name (shown to recipients)</label><input id="acct-display" type="text" placeholder="Alex Morgan" autocomplete="off"></div>',
    '</div>',
    '<div class="form-row"><label>Colour — how you\'ll recognise this account everywhere</label><div id="acct-swatches"></div></div>',
    '<div class="form-row"><label for="acct-attach-dir">Attach files from</label>',
    '<div class="inline-row"><input id="acct-attach-dir" type="text" placeholder="Wherever you were last" autocomplete="off">',
    '<button id="acct-attach-browse" class="action" type="button">Choose…</button>',
    '<button id="acct-attach-clear" class="action" type="button">Clear</button></div>',
    '<p class="hint">Where the file picker opens when you attach something to a message from this account.</p></div>',
    '<div class="form-row"><label id="acct-password-label" for="acct-password">Password or app password</label>',
    '<input id="acct-password" type="password" autocomplete="new-password"></div>',
    '<div id="oauth-row" class="form-row" hidden><button id="oauth-btn" class="action" type="button">Sign in with your provider</button>',
    '<p class="hint">Opens your browser. Tovra Email never sees your password — only a token it can revoke.</p></div>',
    '<label class="check"><input id="acct-unified" type="checkbox"> Include in the unified inbox</label>',
    '<label class="check"><input id="acct-paused" type="checkbox"> Paused (keep the settings, stop checking)</label>',
    '</div>',

    '<div data-panel="servers" hidden>',
    '<p class="hint">Filled in from your email address. Change these only if your provider says otherwise.</p>',
    '<div class="form-row"><label for="acct-incoming-kind">Incoming</label><select id="acct-incoming-kind">',
    '<option value="imap">IMAP — folders stay on the server (recommended)</option>',
    '<option value="pop3">POP3 — messages download to this computer</option></select></div>',
    '<div class="form-row halves">',
    '<div><label for="acct-imap-host">Incoming server</label><input id="acct-imap-host" type="text" autocomplete="off"></div>',
    '<div><label for="acct-imap-port">Port</label><input id="acct-imap-port" type="number" min="1" max="65535"></div>',
    '</div>',
    '<div class="form-row"><label for="acct-imap-sec">Incoming encryption</label><select id="acct-imap-sec">',
    '<option value="tls">TLS (usually port 993 / 995)</option>',
    '<option value="starttls">STARTTLS (usually port 143 / 110)</option>',
    '<option value="none">None</option></select></div>',
    '<div class="form-row"><label for="acct-username">Username, if it isn\'t your email address</label>',
    '<input id="acct-username" type="text" autocomplete="off"></div>',
    '<div id="pop-leave-row" class="form-row" hidden><label class="check"><input id="acct-leave" type="checkbox"> Leave messages on the server (POP3)</label></div>',
    '<div class="form-row halves">',
    '<div><label for="acct-smtp-host">Outgoing (SMTP) server</label><input id="acct-smtp-host" type="text" autocomplete="off"></div>',
    '<div><label for="acct-smtp-port">Port</label><input id="acct-smtp-port" type="number" min="1" max="65535"></div>',
    '</div>',
    '<div class="form-row"><label for="acct-smtp-sec">Outgoing encryption</label><select id="acct-smtp-sec">',
    '<option value="starttls">STARTTLS (usually port 587)</option>',
    '<option value="tls">TLS (usually port 465)</option>',
    '<option value="none">None</option></select></div>',
    '</div>',

    '<div data-panel="signature" hidden></div>',
    '<div data-panel="autoreply" hidden></div>',

    '<div data-panel="calendar" hidden>',
    '<p class="hint">One calendar, all accounts. Every event this account has shows up in the same view, tagged with the account\'s colour. How much it tells your other accounts is set once, in Settings → Calendar.</p>',
    '<div class="form-row"><label for="acct-cal-kind">Calendar source</label><select id="acct-cal-kind">',
    '<option value="none">None</option>',
    '<option value="caldav">CalDAV (Google, iCloud, Fastmail, most others)</option>',
    '<option value="graph">Microsoft 365 / Outlook.com</option>',
    '<option value="ics">Subscribe to an .ics feed (read-only)</option></select></div>',
    '<div id="cal-url-field" class="form-row"><label for="acct-cal-url">Calendar URL</label>',
    '<input id="acct-cal-url" type="url" placeholder="https://…" autocomplete="off"></div>',
    '</div>',

    '<div data-panel="ai" hidden></div>',
    '</div>',

    '<div class="modal-foot">',
    '<button id="acct-save" class="primary" type="button">Save</button>',
    '<button id="acct-test" type="button">Test connection</button>',
    '<span id="acct-status" class="status"></span>',
    '<span class="spacer"></span>',
    '<button id="acct-delete" class="danger" type="button" hidden>Delete account</button>',
    '</div>',
    '</div>',
  ].join('');

  // Static markup only: nothing from mail or servers goes through it.
  function buildAccountModal() {
    const modal = $('account-modal');
    if (!modal || $('account-modal-title')) return;
    modal.innerHTML = ACCOUNT_MODAL_HTML;
    buildAccountPanels(modal);
  }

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
    ACCOUNT_COLORS.forEach((color) => {
      const swatch = el('button', color === active ? 'swatch active' : 'swatch');
      swatch.type = 'button';
      swatch.style.background = color;
      swatch.setAttribute('data-color', color);
      swatch.setAttribute('aria-label', color);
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
    const editing = state.editingAccount;
    const email = $('acct-email').value.trim();
    const name = $('acct-name').value.trim() || email.split('@')[0];
    const record = Object.assign({}, editing || {});
    Object.assign(record, {
      id: editing && editing.id ? editing.id : '',
      email: email,
      name: name,
      display_name: $('acct-display').value.trim(),
      provider: state.guessedProvider || (editing && editing.provider) || 'other',
      color: selectedColor(),
      auth_kind: isOauthKind(state.acctKind) ? 'oauth' : 'password',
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
    DEFAULT_IMAP_PORT, DEFAULT_SMTP_PORT, OAUTH_KINDS, accountFromForm, buildAccountModal, fillAccountForm,
    isOauthKind, kindOf, renderSwatches, showCalendarUrlField, showPopLeaveRow,
  };
})();
