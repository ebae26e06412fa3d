// The settings dialog: the preferences that are not layout, saved together
// by Done. set_settings stores the whole record it is given, so a form that
// was filled while the stored settings could not be read is never saved: it
// shows defaults, and Done would write them over the user's settings.
'use strict';

const SettingsDialog = (() => {
  const { $, el } = Dom;
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { hideModal, setTab, showModal } = Dialogs;
  const { readStoredSettings, unsavedChanges, withShownLayout } = Settings;
  const { applyTheme } = Theme;
  const { applyLayout } = Layout;
  const { showAccountsList } = AccountList;
  const {
    refreshAdvanced, refreshCliPanel, refreshSkills, refreshStorage, wireSettingsPanels,
  } = SettingsDialogPanels;

  const INTERVAL_CHOICES = [5, 10, 15, 30, 60, 120, 240];
  const SHORTEST_INTERVAL = 5;

  const SETTINGS_TABS = [
    ['reading', 'Reading'], ['writing', 'Writing'], ['calendar', 'Calendar'], ['storage', 'Storage'],
    ['signin', 'Sign-in'], ['cli', 'Command line'], ['claude', 'Claude'], ['advanced', 'Advanced'],
  ];

  const SETTINGS_PANELS_HTML = [
    '<div data-panel="reading">',
    '<label class="check"><input id="set-readable" type="checkbox"> Always keep message text readable</label>',
    '<p class="hint">Checks the colours a sender used against the background the message actually lands on, and corrects any that would be unreadable. This is what stops white-on-white and dark-on-dark messages. Leave it on.</p>',
    '<label class="check"><input id="set-images" type="checkbox"> Load remote images automatically</label>',
    '<p class="hint">Off means senders can\'t tell when you opened a message. You can always load them per message.</p>',
    '<div class="form-row"><label for="set-theme">Appearance</label><select id="set-theme">',
    '<option value="system">Match the system</option><option value="light">Light</option><option value="dark">Dark</option></select></div>',
    '<p class="hint">Messages themselves are always shown on a light background, in either theme — that\'s what senders design for.</p>',
    '<label class="check"><input id="set-unified" type="checkbox"> Start in the unified inbox</label>',
    '</div>',

    '<div data-panel="writing" hidden>',
    '<label class="check"><input id="set-attach-reminder" type="checkbox"> Warn me if I mention an attachment but haven\'t added one</label>',
    '<h3>Sending and receiving</h3>',
    '<p class="hint">Pressing Send puts a message in the outbox and closes the window; a background pass delivers it. That\'s why you can keep working, and why what arrives is exactly what you last saw.</p>',
    '<div class="form-row halves">',
    '<div><label for="set-send-every">Send waiting mail every</label><select id="set-send-every"></select></div>',
    '<div><label for="set-receive-every">Check for new mail every</label><select id="set-receive-every"></select></div>',
    '</div>',
    '<p class="hint">Five minutes is the shortest either can be — checking harder than that gets you rate-limited, which is slower than waiting.</p>',
    '<div class="hint-box">Signatures live on the account, not here. Open an account to change its signature — that\'s what keeps one account\'s sign-off out of another\'s mail.</div>',
    '<button id="set-open-accounts" class="action" type="button">Manage accounts and signatures</button>',
    '</div>',

    '<div data-panel="calendar" hidden>',
    '<h3>Calendar sync between your accounts</h3>',
    '<p class="hint">With more than one account, the thing that actually goes wrong is double-booking: someone takes a slot on your work calendar because your personal one looks free. This decides how much your other accounts are told about a busy hour.</p>',
    '<label class="check"><input type="radio" name="calsync" value="limited"> <span><b>Limited</b> — other calendars show the time as <b>Blocked</b>, and nothing else. No title, place, people or link.</span></label>',
    '<label class="check"><input type="radio" name="calsync" value="full"> <span><b>Full</b> — other calendars show the whole event, exactly as the account that owns it does.</span></label>',
    '<label class="check"><input type="radio" name="calsync" value="off"> <span><b>Off</b> — each account shows only its own events.</span></label>',
    '<div class="info-box">Blocked time is worked out as you look at the calendar — nothing is written to any of your calendar servers, and changing this takes effect straight away.</div>',
    '</div>',

    '<div data-panel="storage" hidden>',
    '<h3>Where your settings live</h3>',
    '<div id="storage-path" class="path-box">—</div>',
    '<div class="button-row"><button id="storage-reveal" class="action" type="button">Show in Files</button>',
    '<button id="storage-copy" class="action" type="button">Copy path</button></div>',
    '<div class="info-box">This one file holds every account, signature and preference. It is <b>encrypted whole</b> — addresses, server names and signatures as well as passwords — with a sealing key that is kept apart from it, in this computer\'s own data folder. A copy of the file in OneDrive, Dropbox or a backup is safe as long as the key does not travel with it. Only Tovra Email on a computer with your sealing key can open it.</div>',
    '<h3>Where your contacts live</h3>',
    '<div id="contacts-path" class="path-box">—</div>',
    '<div class="button-row"><button id="contacts-move" class="action" type="button">Move to…</button>',
    '<button id="contacts-reveal" class="action" type="button">Show in Files</button></div>',
    '<p class="hint">The address book is a separate file, so it can live somewhere the settings don\'t — a synced folder, usually. It\'s sealed the same way, and moving it takes the contacts with it.</p>',
    '<h3>Move settings to another computer</h3>',
    '<div class="button-row"><button id="storage-export" class="action primary" type="button">Export settings…</button>',
    '<button id="storage-import" class="action" type="button">Import settings…</button></div>',
    '<label class="check"><input id="import-replace-settings" type="checkbox"> Importing also replaces my preferences</label>',
    '<p class="hint">Off means an import brings accounts only, and leaves this computer\'s preferences alone. Accounts you already have are skipped, so importing the same file twice changes nothing.</p>',
    '<p class="hint">Export writes a sealed copy wherever you choose; put it in your synced folder and import it on the other machine. The other machine needs your sealing key to open it. Keep the live file where it is — two computers writing one synced file will lose data.</p>',
    '</div>',

    '<div data-panel="signin" hidden>',
    '<div class="info-box">Google and Microsoft require OAuth for most accounts. Tovra Email doesn\'t register a client of its own — you register one (it\'s free, takes a few minutes) and paste the id here. Everything else works with a password or app password and needs nothing on this tab.</div>',
    '<div class="form-row"><label for="set-google-id">Google OAuth client ID</label>',
    '<input id="set-google-id" type="text" placeholder="….apps.googleusercontent.com" autocomplete="off"></div>',
    '<p class="hint">Register a “Desktop app” client and add <code>http://127.0.0.1</code> as a redirect URI. <a href="#" data-open-console="google">Open the Google console</a></p>',
    '<div class="form-row halves">',
    '<div><label for="set-ms-id">Microsoft application (client) ID</label>',
    '<input id="set-ms-id" type="text" placeholder="00000000-0000-0000-0000-000000000000" autocomplete="off"></div>',
    '<div><label for="set-ms-tenant">Microsoft tenant</label><input id="set-ms-tenant" type="text" placeholder="common" autocomplete="off"></div>',
    '</div>',
    '<p class="hint">Register a “Mobile and desktop” app with the redirect URI <code>http://localhost</code>. <a href="#" data-open-console="microsoft">Open the Microsoft portal</a></p>',
    '</div>',

    '<div data-panel="cli" hidden>',
    '<h3>The <code>tovramail</code> command</h3>',
    '<div id="cli-note" class="hint-box">Checking…</div>',
    '<div id="cli-path" class="path-box">—</div>',
    '<div class="button-row"><button id="cli-install" class="action primary" type="button">Install command</button>',
    '<button id="cli-uninstall" class="action" type="button" hidden>Remove</button></div>',
    '<p class="hint">The command reads the same accounts you set up here, and loads their credentials itself — so nothing you run ever sees a password.</p>',
    '</div>',

    '<div data-panel="claude" hidden>',
    '<div class="info-box">Install the skill and Claude Code can triage your inbox, search threads, and draft replies through the <code>tovramail</code> command — using each account\'s own signature, and without ever handling a password.</div>',
    '<div id="skills-list"></div>',
    '</div>',

    '<div data-panel="advanced" hidden>',
    '<h3>Activity log</h3>',
    '<div id="log-path" class="path-box">—</div>',
    '<div class="button-row"><button id="open-log" class="action" type="button">Open</button>',
    '<button id="refresh-log" class="action" type="button">Refresh</button>',
    '<button id="clear-log" class="action" type="button">Clear</button></div>',
    '<pre id="log-box" class="log-box">—</pre>',
    '<p class="hint">Records what Tovra Email did, never a credential.</p>',
    '</div>',
  ].join('');

  // Whether the open form was filled from the stored settings, and what was
  // read then.
  let settingsFormRead = false;
  let settingsRead = {};

  // Static markup only.
  function buildSettingsDialog() {
    const modal = $('settings-modal');
    if (!modal || $('settings-tabs')) return;
    const tabs = SETTINGS_TABS.map((pair) => {
      return '<button type="button" data-tab="' + pair[0] + '">' + pair[1] + '</button>';
    }).join('');
    modal.innerHTML = '<div class="modal wide" role="dialog" aria-modal="true" aria-labelledby="settings-title">' +
      '<div class="modal-head"><h2 id="settings-title">Settings</h2>' +
      '<button class="modal-x" type="button" data-close="settings-modal" title="Close" aria-label="Close">✕</button></div>' +
      '<div class="modal-body"><div id="settings-unread" class="hint-box" hidden>Your settings couldn\'t be read just now, ' +
      'so these are the defaults and Done is off: saving them would replace your own. Close the dialog and open it again.</div>' +
      '<div id="settings-tabs" class="tabs">' + tabs + '</div>' + SETTINGS_PANELS_HTML + '</div>' +
      '<div class="modal-foot"><span class="spacer"></span><button id="settings-save" class="primary" type="button">Done</button></div>' +
      '</div>';
  }

  function intervalLabel(minutes) {
    if (minutes < 60) return minutes + ' minutes';
    if (minutes === 60) return '1 hour';
    return minutes / 60 + ' hours';
  }

  function fillIntervals(selectId, stored) {
    let current = Number(stored);
    if (!current || !isFinite(current) || current < SHORTEST_INTERVAL) current = SHORTEST_INTERVAL;
    const values = INTERVAL_CHOICES.slice();
    if (values.indexOf(current) < 0) values.push(current);
    values.sort((a, b) => { return a - b; });
    const select = $(selectId);
    select.replaceChildren();
    values.forEach((minutes) => {
      const option = el('option', null, intervalLabel(minutes));
      option.value = String(minutes);
      option.selected = minutes === current;
      select.appendChild(option);
    });
  }

  function fillSettingsForm(settings) {
    $('set-readable').checked = settings.force_readable_colors !== false;
    $('set-images').checked = settings.load_remote_images === true;
    $('set-theme').value = settings.theme || 'system';
    $('set-unified').checked = settings.start_unified !== false;
    $('set-attach-reminder').checked = settings.attachment_reminder !== false;
    fillIntervals('set-send-every', settings.send_interval_mins);
    fillIntervals('set-receive-every', settings.receive_interval_mins);
    const sync = settings.calendar_sync || 'limited';
    document.querySelectorAll('input[name="calsync"]').forEach((radio) => { radio.checked = radio.value === sync; });
    $('set-google-id').value = settings.google_client_id || '';
    $('set-ms-id').value = settings.microsoft_client_id || '';
    $('set-ms-tenant').value = settings.microsoft_tenant || 'common';
  }

  function chosenInterval(selectId) {
    const minutes = Number($(selectId).value);
    return minutes ? minutes : SHORTEST_INTERVAL;
  }

  // The form's preferences over the stored settings given, with this window's
  // layout changes still on their way to the file.
  function settingsFromForm(stored) {
    const sync = document.querySelector('input[name="calsync"]:checked');
    return Object.assign({}, stored, unsavedChanges(), {
      force_readable_colors: $('set-readable').checked,
      load_remote_images: $('set-images').checked,
      theme: $('set-theme').value,
      start_unified: $('set-unified').checked,
      attachment_reminder: $('set-attach-reminder').checked,
      send_interval_mins: chosenInterval('set-send-every'),
      receive_interval_mins: chosenInterval('set-receive-every'),
      calendar_sync: sync ? sync.value : 'limited',
      google_client_id: $('set-google-id').value.trim(),
      microsoft_client_id: $('set-ms-id').value.trim(),
      microsoft_tenant: $('set-ms-tenant').value.trim() || 'common',
    });
  }

  async function openSettings(tab) {
    buildSettingsDialog();
    const stored = await readStoredSettings().catch(() => { return null; });
    settingsFormRead = stored !== null;
    settingsRead = stored || {};
    // The stored preferences come into this window's copy; its panes stay as
    // it shows them, with its layout changes still on their way to the file.
    if (stored) state.settings = Object.assign(withShownLayout(Object.assign({}, stored)), unsavedChanges());
    fillSettingsForm(stored || {});
    $('settings-unread').hidden = settingsFormRead;
    $('settings-save').disabled = !settingsFormRead;
    setTab('settings-tabs', tab || 'reading');
    showModal('settings-modal');
    refreshCliPanel();
    refreshSkills();
    refreshStorage();
    refreshAdvanced();
  }

  // True once stored; a failure is already a toast and nothing is applied.
  async function saveSettings() {
    if (!settingsFormRead) return false;
    // Over what is stored by now, so changes saved since the dialog opened
    // (another window's panes, this one's) are kept.
    const latest = await readStoredSettings().catch(() => { return settingsRead; });
    const settings = settingsFromForm(latest);
    try {
      await call('set_settings', { settings: settings });
    } catch (ignored) {
      return false;
    }
    state.settings = withShownLayout(Object.assign({}, settings));
    applyTheme();
    applyLayout();
    return true;
  }

  async function pressSettingsDone() {
    if (!(await saveSettings())) return;
    hideModal('settings-modal');
    toast('Settings saved');
  }

  function wireSettingsDialog() {
    buildSettingsDialog();
    document.querySelectorAll('#settings-tabs [data-tab]').forEach((button) => {
      button.addEventListener('click', () => { setTab('settings-tabs', button.getAttribute('data-tab')); });
    });
    $('settings-save').addEventListener('click', pressSettingsDone);
    $('set-open-accounts').addEventListener('click', () => {
      hideModal('settings-modal');
      showAccountsList();
    });
    wireSettingsPanels();
  }

  return { openSettings, saveSettings, wireSettingsDialog };
})();
