// "Archived mail": a year archive opened, listed and searched in the page,
// and per message read in the reading pane, put back on the server, or saved
// as a message file or a PDF. The back end reads the zip; every action names
// the archive its row was listed from, so a later opening never redirects it.
'use strict';

const ArchiveBrowser = (() => {
  const { $, el, makeButton } = Dom;
  const { errText } = Errors;
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { fileNameOf, folderLabel, humanSize } = Format;
  const { choosePath, confirmDialog, hideModal, showModal } = Dialogs;
  const { showMailView } = Views;
  const { renderMessage } = Reader;
  const { nothingShown } = PagePlace;
  const { loadMessages } = Mailbox;
  const { pickSavePath, plural, savePdfAs, setStatusLine, toolTarget } = MailTools;

  const ARCHIVE_ROWS = 500;
  const ARCHIVE_SEARCH_MS = 180;

  // file and index: the archive listed last.
  const browser = { token: 0, searchTimer: null, searchText: '', opened: null, file: null, index: null };

  function openBrowseArchive() {
    browser.token++;
    $('browse-title').textContent = 'Archived mail';
    $('browse-meta').hidden = true;
    $('browse-search').hidden = true;
    $('browse-list').replaceChildren();
    setStatusLine('browse-status', '');
    showModal('browse-modal');
  }

  async function chooseArchive() {
    const token = ++browser.token;
    let path;
    let index;
    try {
      path = await choosePath('open', {
        title: 'Open an archive',
        filters: [{ name: 'Zip archive', extensions: ['zip'] }],
      });
      if (!path) return;
      index = await call('open_archive', { path: path }, { quiet: true });
    } catch (failure) {
      if (token === browser.token) setStatusLine('browse-status', errText(failure), true);
      return;
    }
    if (token !== browser.token) return;
    browser.file = path;
    browser.index = index;
    setStatusLine('browse-status', '');
    $('browse-title').textContent = index.year + ' · ' + index.folder;
    const meta = $('browse-meta');
    meta.textContent = plural(index.count, 'message') + ' from ' + index.account_email + ', ' + humanSize(index.total_bytes) +
      ', archived ' + String(index.created_iso || '').slice(0, 10) + '.';
    meta.hidden = false;
    const search = $('browse-search');
    search.value = '';
    search.hidden = false;
    browser.searchText = '';
    renderArchiveList(index.messages || []);
  }

  function archiveSender(entry) {
    const from = entry.from || {};
    return from.name || from.address || '(unknown)';
  }

  function archiveRowButton(text, run) {
    const button = makeButton(text, 'action');
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      run();
    });
    return button;
  }

  function archiveRow(entry, archivePath) {
    const row = el('div', 'archive-row');
    const text = el('div', 'archive-row-text');
    text.append(el('div', 'archive-row-subject', entry.subject || '(no subject)'),
      el('div', 'archive-row-sub', archiveSender(entry) + ' · ' + String(entry.date_iso || '').slice(0, 10) + ' · ' +
        humanSize(entry.size)));
    const buttons = el('div', 'archive-row-btns');
    buttons.append(
      archiveRowButton('Open', () => { openArchivedMessage(entry, archivePath); }),
      archiveRowButton('Restore', () => { restoreArchived(entry, archivePath); }),
      archiveRowButton('PDF', () => { exportArchivedPdf(entry, archivePath); }),
      archiveRowButton('.eml', () => { exportArchived(entry, archivePath); }));
    row.append(text, buttons);
    return row;
  }

  function renderArchiveList(entries) {
    const list = $('browse-list');
    if (entries.length === 0) {
      list.replaceChildren(el('div', 'empty-state', 'Nothing matches.'));
      return;
    }
    const archivePath = browser.file;
    const rows = entries.slice(0, ARCHIVE_ROWS).map((entry) => archiveRow(entry, archivePath));
    if (entries.length > ARCHIVE_ROWS) {
      rows.push(el('div', 'loading-row', 'Showing the first ' + ARCHIVE_ROWS + ' of ' + entries.length +
        '. Search to narrow it down.'));
    }
    list.replaceChildren.apply(list, rows);
  }

  function archiveMatches(entry, text) {
    const from = entry.from || {};
    return [entry.subject, from.name, from.address].some((field) => String(field || '').toLowerCase().indexOf(text) >= 0);
  }

  function filterArchiveList() {
    const text = browser.searchText;
    const all = (browser.index && browser.index.messages) || [];
    renderArchiveList(text === '' ? all : all.filter((entry) => archiveMatches(entry, text)));
  }

  function onArchiveSearch() {
    browser.searchText = $('browse-search').value.toLowerCase();
    clearTimeout(browser.searchTimer);
    browser.searchTimer = setTimeout(filterArchiveList, ARCHIVE_SEARCH_MS);
  }

  const SERVER_ONLY_BUTTONS = ['star-btn', 'unread-btn', 'archive-btn', 'delete-btn'];

  async function openArchivedMessage(entry, archivePath) {
    let msg;
    try {
      msg = await call('read_archived', { path: archivePath, file: entry.file });
    } catch (failure) {
      return;
    }
    hideModal('browse-modal');
    showMailView();
    state.selected = msg;
    state.archivedMessage = entry;
    state.selectedKey = null;
    browser.opened = { entry: entry, path: archivePath };
    // A message of an archive is not remembered: the shell must not take a
    // freeze here for the mailbox's message shown before.
    nothingShown();
    renderMessage(msg);
    SERVER_ONLY_BUTTONS.forEach((id) => {
      const button = $(id);
      if (button) button.disabled = true;
    });
    toast('Opened from the archive — read-only', null, {
      label: 'Save as PDF',
      run: () => { exportArchivedPdf(entry, archivePath); },
    });
  }

  // The reading pane's Save as PDF for an archived message: from the archive
  // the message was read from, whichever was opened in the browser since.
  function exportOpenArchivedPdf() {
    const opened = browser.opened;
    if (opened && opened.entry === state.archivedMessage) {
      exportArchivedPdf(opened.entry, opened.path);
    } else {
      exportArchivedPdf(state.archivedMessage, browser.file);
    }
  }

  async function restoreArchived(entry, archivePath) {
    const target = toolTarget();
    if (!target) return;
    const yes = await confirmDialog('Put this back on the server?',
      '"' + (entry.subject || '(no subject)') + '" will be uploaded into ' + folderLabel(target.folder) + ' (' + target.account.name +
      '). It stays in the archive as well.', 'Restore');
    if (!yes) return;
    try {
      await call('restore_archived', { accountId: target.account.id, folder: target.folder, path: archivePath, file: entry.file });
    } catch (failure) {
      return;
    }
    toast('Restored to ' + folderLabel(target.folder));
    loadMessages(true);
  }

  function entryBaseName(entry) {
    const file = String(entry.file || '');
    return file.slice(file.lastIndexOf('/') + 1);
  }

  async function exportArchived(entry, archivePath) {
    let dest;
    try {
      dest = await pickSavePath('Save this message', entryBaseName(entry), 'Email message', 'eml');
    } catch (failure) {
      toast(errText(failure), 'error');
      return;
    }
    if (dest === null) return;
    const written = await call('export_archived', { path: archivePath, file: entry.file, dest: dest }).catch(() => null);
    if (written !== null) toast('Saved ' + fileNameOf(written));
  }

  function exportArchivedPdf(entry, archivePath) {
    const name = (entryBaseName(entry) || 'message').replace(/\.eml$/i, '');
    return savePdfAs(name + '.pdf', (path) =>
      call('export_archived_pdf', { archivePath, file: entry.file, path }, { quiet: true }));
  }

  function wireArchiveBrowser() {
    $('browse-open').addEventListener('click', chooseArchive);
    $('browse-search').addEventListener('input', onArchiveSearch);
  }

  // The archive listed last and the entry open in the reader, if any.
  function openedArchive() {
    return { file: browser.file, index: browser.index, entry: state.archivedMessage };
  }

  return { exportOpenArchivedPdf, openBrowseArchive, openedArchive, wireArchiveBrowser };
})();
