// Connects a booted page to its user and to the back end, once per window:
// controls, dialogs, keys, the shell's events, the drag handles, tooltips and
// the system's colour scheme. As it loads it hands the views that load
// early what their presses lead to in the views that load after them.
'use strict';

const Events = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { listen } = Bridge;
  const { upgradeTooltips, wireTooltips } = Tooltips;
  const { wireDialogs } = Dialogs;
  const { reloadSettings } = Settings;
  const { applyTheme, setTheme, systemDark, toggleTheme } = Theme;
  const { setPreviewPosition, toggleSidebar, wireSplitters } = Layout;
  const { connect: connectLinks } = Links;
  const { connect: connectList, setGrouping } = MessageList;
  const { connect: connectSidebar } = Sidebar;
  const { connect: connectReader, openMessage } = Reader;
  const { selectAccount, selectFolder } = Mailbox;
  const { onActivity, showAccountProblems } = StatusBar;
  const { deleteAllFromSender, deleteOne } = MessageActions;
  const { showSearch } = Search;
  const { openOutbox, wireOutbox } = Outbox;
  const { connect: connectAccountEditor, openAccountEditor, openSignatureEditor, wireAccountEditor } = AccountEditor;
  const { showAccountsList, wireAccountsList } = AccountList;
  const { wireComposerGrip, wireSignatureSplitter } = ComposerChrome;
  const { openComposer, wireComposer } = Composer;
  const { exportSettings, importSettings } = SettingsDialogPanels;
  const { openSettings, wireSettingsDialog } = SettingsDialog;
  const { loadCalendar, showCalendar, wireCalendar } = Calendar;
  const { showContacts, wireContacts } = Contacts;
  const { openCleanup, wireCleanup } = Cleanup;
  const { openArchive, wireYearArchive } = YearArchive;
  const { openBrowseArchive, wireArchiveBrowser } = ArchiveBrowser;
  const { exportAsPdf } = PdfExport;
  const { onKey } = Keyboard;
  const { onMailArrived, refreshFromMenu, wireMailView } = MailView;
  const { onMailChanged } = MailChanges;

  // Menu items the shell hands to the page, by id; an unknown id does nothing.
  const MENU_ACTIONS = {
    'preview-right': () => setPreviewPosition('right'),
    'preview-below': () => setPreviewPosition('below'),
    'theme-system': () => setTheme('system'),
    'theme-light': () => setTheme('light'),
    'theme-dark': () => setTheme('dark'),
    'group-none': () => setGrouping('none'),
    'group-conversation': () => setGrouping('conversation'),
    'group-sender': () => setGrouping('sender'),
    search: showSearch,
    refresh: refreshFromMenu,
    compose: () => openComposer(),
    outbox: () => openOutbox(),
    calendar: () => showCalendar(),
    contacts: () => showContacts(),
    'export-pdf': () => exportAsPdf(),
    'cleanup': () => openCleanup(),
    'archive-year': () => openArchive(),
    'browse-archive': () => openBrowseArchive(),
    accounts: () => showAccountsList(),
    signatures: () => openSignatureEditor(),
    settings: () => openSettings('reading'),
    cli: () => openSettings('cli'),
    skills: () => openSettings('claude'),
    import: () => importSettings(),
    export: () => exportSettings(),
  };

  connectLinks({ compose: openComposer });
  connectList({ openMessage, deleteOne, deleteAllFromSender, editAccount: openAccountEditor });
  connectSidebar({ selectAccount, selectFolder, editAccount: openAccountEditor, problemsChanged: showAccountProblems });
  connectReader({ showCalendar, compose: openComposer });
  connectAccountEditor({ accountsChanged: () => (state.view === 'calendar' ? loadCalendar(false) : undefined) });

  function wireControls() {
    $('collapse-btn').addEventListener('click', toggleSidebar);
    $('theme-btn').addEventListener('click', toggleTheme);
    wireMailView();
    wireComposer();
    wireOutbox();
    wireAccountEditor();
    wireAccountsList();
    wireSettingsDialog();
    wireCalendar();
    wireContacts();
    wireMailTools();
  }

  function onMenu(event) {
    const id = event && event.payload;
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
    listen('mail-changed', onMailChanged);
    listen('activity', onActivity);
    wireSplitters();
    wireComposerGrip();
    wireSignatureSplitter();
    upgradeTooltips();
    wireTooltips();
    if (systemDark) systemDark.addEventListener('change', applyTheme);
  }

  // The tools' dialogs and the reading pane's PDF button; the reading pane
  // itself is drawn by its own view.
  function wireMailTools() {
    wireCleanup();
    wireYearArchive();
    wireArchiveBrowser();
    $('pdf-btn').addEventListener('click', exportAsPdf);
  }

  return { wireEvents };
})();
