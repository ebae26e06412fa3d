// Start-up of a window's page: accounts and settings, theme and layout, the
// start view, then the hand-over that lets the shell show the window. The
// hand-over happens whatever fails on the way.
'use strict';

const Boot = (() => {
  const { accountById, state } = State;
  const { call } = Call;
  const { parseContact } = Recipients;
  const { loadSettings } = Settings;
  const { applyTheme } = Theme;
  const { applyLayout } = Layout;
  const { renderNoAccounts } = MessageList;
  const { loadAccounts } = Sidebar;
  const { openMessage } = Reader;
  const { refreshOpeningInbox, selectAccount, selectFolder } = Mailbox;
  const { refreshOutboxCount } = StatusBar;
  const { openComposer, restoreComposer } = Composer;
  const { kept: keptPlace } = PagePlace;
  const { kept: keptComposer } = ComposerKeep;
  const { wireEvents } = Events;

  // The shell closes the splash and shows the main window; its answer and any
  // failure do not matter to the page.
  function frontendReady() {
    call('frontend_ready', {}, { quiet: true }).catch(() => {});
  }

  // A message window's query: ?view=message&account=…&folder=…&uid=…,
  // with &validity=…&version=… for the mailbox the UID was listed from.
  function standaloneRecord(query) {
    const number = (key) => (/^\d+$/.test(query.get(key) || '') ? Number(query.get(key)) : null);
    const record = {
      account_id: query.get('account') || '',
      folder: query.get('folder') || 'INBOX',
      uid: number('uid') || 0,
    };
    if (number('validity') !== null) record.uid_validity = number('validity');
    if (number('version') !== null) record.account_version = number('version');
    return record;
  }

  // A main window started for a mailto: link:
  // ?compose=mailto&to=…&cc=…&bcc=… (one key for each address)&subject=…&body=…
  // The values are plain text; they only ever fill the composer's fields.
  function linkSeed(query) {
    const contacts = (key) => query.getAll(key).map(parseContact).filter((entry) => entry !== null);
    return { to: contacts('to'), cc: contacts('cc'), bcc: contacts('bcc'), subject: query.get('subject') || '',
      body: query.get('body') || '' };
  }

  // Back where the page was before it was loaded again: its mailbox and the
  // message it showed (already marked read then).
  async function returnTo(place) {
    const id = typeof place.accountId === 'string' && accountById(place.accountId) ? place.accountId : null;
    await selectAccount(id);
    const folder = id === null ? null : state.folders.find((entry) => entry.path === place.folder);
    if (folder && folder.path !== state.folder) await selectFolder(folder);
    const shown = place.shown;
    if (shown && typeof shown === 'object') await openMessage(Object.assign({}, shown, { seen: true }));
  }

  async function boot() {
    try {
      const query = new URLSearchParams(location.search);
      const opensLink = query.get('compose') === 'mailto';
      // Read first: showing anything keeps a new place.
      const kept = await keptPlace();
      const composer = await keptComposer(opensLink);
      applyTheme();
      await Promise.all([loadAccounts(), loadSettings()]);
      applyTheme();
      applyLayout();

      if (query.get('view') === 'message') {
        state.standalone = standaloneRecord(query);
        document.body.classList.add('standalone');
        wireEvents();
        await openMessage(state.standalone);
      } else {
        if (state.accounts.length === 0) {
          renderNoAccounts();
        } else if (kept) {
          await returnTo(kept);
        } else {
          // The program chose the account (null: the unified inbox) as it
          // started, and listed its folders then.
          await selectAccount(await call('opening_account', {}, { quiet: true }).catch(() => null));
        }
        wireEvents();
        refreshOutboxCount();
        // In the background: the window is handed over with the cached rows.
        refreshOpeningInbox().catch((failure) => console.error(failure));
        if (opensLink && !composer) await openComposer(linkSeed(query));
      }
      // The link is opened once: a page loaded again (or a composer sent from
      // it) must not open its composer a second time.
      if (opensLink) history.replaceState(null, '', location.pathname);
      if (composer) await restoreComposer(composer);
    } catch (failure) {
      console.error(failure);
    }
    frontendReady();
  }

  document.addEventListener('DOMContentLoaded', boot);

  // The message a message window shows, or null in a main window.
  function messageWindow() {
    return state.standalone;
  }

  return { boot, messageWindow };
})();
