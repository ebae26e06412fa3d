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

  // Whether the open form was filled from the stored settings, and what was
  // read then.
  let settingsFormRead = false;
  let settingsRead = {};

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
    values.sort((a, b) => a - b);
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
    const stored = await readStoredSettings().catch(() => null);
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
    const latest = await readStoredSettings().catch(() => settingsRead);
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

  return { openSettings, saveSettings, settingsFromForm, wireSettingsDialog };
})();
