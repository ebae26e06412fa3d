// The settings as this window holds them, and their saves.
//
// set_settings stores the whole record it is given, so a save never sends
// this window's copy as it stands: it reads what is stored and sends that with
// this window's changes on top. Another window's changes are kept, and a
// window whose settings could not be read never writes defaults over the
// user's: when the read fails again the save is dropped and the change stays
// in this window only, to go with the next save that can read.
'use strict';

const Settings = (() => {
  const { SOMETHING_WENT_WRONG } = Errors;
  const { state } = State;
  const { call } = Call;

  let unsavedSettings = {};
  let settingsSaves = Promise.resolve();

  // This window's changes still on their way to the file.
  function unsavedChanges() {
    return { ...unsavedSettings };
  }

  // Settles once every save asked for so far has been made or given up.
  function savesSettled() {
    return settingsSaves;
  }

  function settingsRecord(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  }

  async function readStoredSettings() {
    const stored = settingsRecord(await call('get_settings', {}, { quiet: true }));
    if (!stored) throw new Error(SOMETHING_WENT_WRONG);
    return stored;
  }

  async function loadSettings() {
    try {
      state.settings = await readStoredSettings();
    } catch (ignored) {
      state.settings = {};
    }
    state.grouping = state.settings.grouping || 'none';
    state.calMode = state.settings.calendar_mode || 'week';
  }

  // The panes this window shows stay as they are in its copy: another
  // window's layout reaches this one only at its next start, and this window's
  // own toggles and drags go on from what it shows.
  const LAYOUT_KEYS = ['preview_position', 'sidebar_collapsed', 'sidebar_width', 'list_width', 'list_height', 'contacts_width'];

  function withShownLayout(stored) {
    LAYOUT_KEYS.forEach((key) => {
      if (Object.prototype.hasOwnProperty.call(state.settings, key)) stored[key] = state.settings[key];
      else delete stored[key];
    });
    return stored;
  }

  // After another window's save: the stored settings with this window's
  // layout and unsaved changes on top; on failure the old settings stay.
  async function reloadSettings() {
    try {
      state.settings = Object.assign(withShownLayout(await readStoredSettings()), unsavedSettings);
    } catch (ignored) {
      // keep what this window has
    }
  }

  // Saves queue behind each other, so one window's saves arrive in order.
  function patchSettings(patch) {
    Object.assign(state.settings, patch);
    Object.assign(unsavedSettings, patch);
    settingsSaves = settingsSaves.then(saveUnsavedSettings);
    return settingsSaves;
  }

  // One save for every change, even when an earlier save already carried it.
  async function saveUnsavedSettings() {
    let stored;
    try {
      stored = await readStoredSettings();
    } catch (ignored) {
      return;
    }
    const merged = Object.assign(stored, unsavedSettings);
    unsavedSettings = {};
    state.settings = withShownLayout(Object.assign({}, merged));
    try {
      await call('set_settings', { settings: merged }, { quiet: true });
    } catch (ignored) {
      // A failed layout or theme save is silent; the change stays on screen.
    }
  }

  // This window's settings as it shows them.
  function currentSettings() {
    return { ...state.settings };
  }

  return {
    currentSettings, loadSettings, patchSettings, readStoredSettings, reloadSettings, savesSettled,
    unsavedChanges, withShownLayout,
  };
})();
