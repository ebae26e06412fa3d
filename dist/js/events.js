// Connects a booted page to its user and to the back end, once per window:
// controls, dialogs, keys, the shell's events, the drag handles, tooltips and
// the system's colour scheme.
'use strict';

// Menu items the shell hands to the page, by id; an unknown id does nothing.
var MENU_ACTIONS = {
  'preview-right': function () { return setPreviewPosition('right'); },
  'preview-below': function () { return setPreviewPosition('below'); },
  'theme-system': function () { return setTheme('system'); },
  'theme-light': function () { return setTheme('light'); },
  'theme-dark': function () { return setTheme('dark'); },
  'group-none': function () { return setGrouping('none'); },
  'group-conversation': function () { return setGrouping('conversation'); },
  'group-sender': function () { return setGrouping('sender'); },
  search: showSearch,
  refresh: refreshFromMenu,
  compose: function () { return openComposer(); },
  outbox: function () { return openOutbox(); },
  calendar: function () { return showCalendar(); },
  contacts: function () { return showContacts(); },
  'export-pdf': function () { return exportAsPdf(); },
  'cleanup': function () { return openCleanup(); },
  'archive-year': function () { return openArchive(); },
  'browse-archive': function () { return openBrowseArchive(); },
};

function wireControls() {
  $('collapse-btn').addEventListener('click', toggleSidebar);
  $('theme-btn').addEventListener('click', toggleTheme);
  wireMailView();
  wireComposer();
  wireOutbox();
  wireAccountEditor();
  wireSettingsDialog();
  wireCalendar();
  wireContacts();
  wireMailTools();
}

function onMenu(event) {
  var id = event && event.payload;
  if (typeof id === 'string' && Object.prototype.hasOwnProperty.call(MENU_ACTIONS, id)) MENU_ACTIONS[id]();
}

// Another window (or this one) saved: the theme follows at once; layout
// changes wait for this window's own actions or its next start.
async function onSettingsChanged() {
  await reloadSettings();
  applyTheme();
}

function wireEvents() {
  wireControls();
  wireDialogs();
  document.addEventListener('keydown', onKey);
  listen('menu', onMenu);
  listen('settings-changed', onSettingsChanged);
  listen('mail-arrived', onMailArrived);
  listen('activity', onActivity);
  wireSplitters();
  wireComposerGrip();
  wireSignatureSplitter();
  upgradeTooltips();
  wireTooltips();
  if (systemDark) systemDark.addEventListener('change', applyTheme);
}
