// "Archive a year": the years of the target folder that hold mail, one of
// them saved into a zip the user places, and, when asked, removed from the
// server once the zip is written and checked (the back end does that order).
'use strict';

const YearArchive = (() => {
  const { $, el } = Dom;
  const { errText } = Errors;
  const { toast } = Toast;
  const { call } = Call;
  const { folderLabel, humanSize } = Format;
  const { confirmDialog, hideModal, showModal } = Dialogs;
  const { actingOn, loadMessages, refreshCounts } = Mailbox;
  const { deletesGoToTrash, pickSavePath, plural, setStatusLine, toolTarget } = MailTools;

  const archiveDialog = { year: null, token: 0, target: null };

  function archiveNoteText(toTrash) {
    return toTrash
      ? 'Off means the zip is a backup. On means it frees space: the messages go to Trash, and once Trash is emptied ' +
        'they exist only in that file, so keep it somewhere you back up.'
      : 'Off means the zip is a backup. On means it frees space — the messages are deleted for good and exist only ' +
        'in that file, so keep it somewhere you back up.';
  }

  async function openArchive() {
    const target = toolTarget();
    if (!target) return;
    const token = ++archiveDialog.token;
    archiveDialog.target = target;
    archiveDialog.year = null;
    setStatusLine('archive-status', 'Looking for years with mail in them…');
    $('archive-go').disabled = true;
    $('archive-years').replaceChildren();
    $('archive-delete-note').textContent = archiveNoteText(false);
    showModal('archive-modal');
    deletesGoToTrash(target).then((toTrash) => {
      if (token === archiveDialog.token) $('archive-delete-note').textContent = archiveNoteText(toTrash);
    });
    let years;
    try {
      years = await call('archivable_years', { accountId: target.account.id, folder: target.folder }, { quiet: true });
    } catch (failure) {
      if (token === archiveDialog.token) setStatusLine('archive-status', errText(failure), true);
      return;
    }
    if (token !== archiveDialog.token) return;
    renderArchiveYears(Array.isArray(years) ? years : [], target);
  }

  function renderArchiveYears(years, target) {
    const list = $('archive-years');
    setStatusLine('archive-status', '');
    if (years.length === 0) {
      const empty = el('div', 'empty-state');
      empty.append(el('h3', null, 'Nothing to archive'), el('p', null, folderLabel(target.folder) + ' has no mail older than this year.'));
      list.replaceChildren(empty);
      return;
    }
    const thisYear = new Date().getFullYear();
    list.replaceChildren.apply(list, years.map((entry) => {
      const row = el('label', 'archive-year');
      const radio = el('input');
      radio.type = 'radio';
      radio.name = 'archive-year';
      radio.value = String(entry.year);
      const count = plural(entry.count, 'message') + (entry.year === thisYear ? ' — this year, still in progress' : '');
      row.append(radio, el('span', 'yr', entry.year), el('span', 'n', count));
      radio.addEventListener('change', () => { chooseArchiveYear(row, entry.year); });
      return row;
    }));
  }

  function chooseArchiveYear(row, year) {
    document.querySelectorAll('#archive-years .archive-year').forEach((other) => {
      other.classList.toggle('active', other === row);
    });
    archiveDialog.year = year;
    $('archive-go').disabled = false;
    setStatusLine('archive-status', '');
  }

  function archiveRemovalText(year, target, toTrash) {
    const start = 'Everything from ' + year + ' in ' + folderLabel(target.folder) + ' will be saved to the zip and then ';
    const written = ' The zip is written and checked first, so nothing is removed unless it saved';
    return toTrash
      ? start + 'moved to Trash in ' + target.account.name + '.' + written + ' — once Trash is emptied, the file is the only copy.'
      : start + 'deleted for good from ' + target.account.name + '.' + written + ' — but after that, the file is the only copy.';
  }

  async function archiveFileName(target, year) {
    try {
      const name = await call('suggested_archive_name', { accountId: target.account.id, year: year }, { quiet: true });
      if (typeof name === 'string' && name !== '') return name;
    } catch (ignored) {
      // the plain name below
    }
    return 'tovra-email-' + year + '.zip';
  }

  function archiveReportText(report) {
    const text = 'Archived ' + plural(report.archived, 'message') + ' (' + humanSize(report.total_bytes) + ')';
    return report.deleted ? text + ', ' + report.deleted + ' removed from the server' : text;
  }

  async function runArchive() {
    const target = archiveDialog.target;
    const year = archiveDialog.year;
    if (!target || year === null) return;
    const go = $('archive-go');
    try {
      const path = await pickSavePath('Save the ' + year + ' archive', await archiveFileName(target, year), 'Zip archive', 'zip');
      if (path === null) return;
      const deleteAfter = $('archive-delete').checked;
      if (deleteAfter) {
        const toTrash = await deletesGoToTrash(target);
        const yes = await confirmDialog('Archive ' + year + ' and remove it from the server?',
          archiveRemovalText(year, target, toTrash), 'Archive and remove');
        if (!yes) return;
      }
      go.disabled = true;
      setStatusLine('archive-status', 'Downloading ' + year + '… this can take a while.');
      const report = await actingOn(target.account.id, target.folder, call('archive_year', {
        accountId: target.account.id, folder: target.folder, year: year, path: path, deleteAfter: deleteAfter,
      }, { quiet: true }));
      hideModal('archive-modal');
      setStatusLine('archive-status', '');
      toast(archiveReportText(report));
      (report.problems || []).forEach((problem) => { toast(problem, 'error'); });
      if (report.deleted) {
        loadMessages(true);
        refreshCounts(target.account.id);
      }
    } catch (failure) {
      setStatusLine('archive-status', errText(failure), true);
    } finally {
      go.disabled = false;
    }
  }

  function wireYearArchive() {
    $('archive-go').addEventListener('click', runArchive);
  }

  return { openArchive, wireYearArchive };
})();
