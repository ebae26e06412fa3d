// What the PDF, clean-up and archive tools share: the account and folder they
// act on, whether a delete there really goes to Trash, their dialog frames,
// status lines and the "Saved …" notice.
'use strict';

const MailTools = (() => {
  const { $ } = Dom;
  const { SOMETHING_WENT_WRONG, errText } = Errors;
  const { accountById, state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { fileNameOf, folderLabel } = Format;
  const { choosePath } = Dialogs;
  const { setStatus } = StatusBar;

  // The selected account and the folder shown, else the first account's Inbox;
  // null without accounts.
  function cleanupTarget() {
    const selected = state.accountId === null ? null : accountById(state.accountId);
    if (selected) return { account: selected, folder: state.folder, folderRole: state.folderRole };
    if (state.accounts.length === 0) return null;
    return { account: state.accounts[0], folder: 'INBOX', folderRole: 'inbox' };
  }

  // The target, or null after telling the user there is no account to act on.
  function toolTarget() {
    const target = cleanupTarget();
    if (!target) toast('Add an account first', 'error');
    return target;
  }

  function targetLabel(target) {
    return folderLabel(target.folder) + ' · ' + target.account.name;
  }

  // A delete moves messages to the account's Trash only when it has one and the
  // folder is not that Trash; otherwise they are gone for good. When the
  // folders cannot be read the answer is no, so no text promises a Trash that
  // may not exist.
  async function deletesGoToTrash(target) {
    if (target.folderRole === 'trash') return false;
    const folders = await call('list_folders', { accountId: target.account.id }, { quiet: true }).catch(() => []);
    if (!Array.isArray(folders)) return false;
    const folder = target.folder.toLowerCase();
    return folders.some((entry) => entry && entry.role === 'trash' && String(entry.path).toLowerCase() !== folder);
  }

  function plural(n, word) {
    return n + ' ' + word + (n === 1 ? '' : 's');
  }

  function setStatusLine(id, text, isError) {
    const line = $(id);
    if (!line) return;
    line.className = isError ? 'status error' : 'status';
    line.textContent = text || '';
  }

  // "Saved {file}" with a way to see the file in the file manager; the
  // file manager's refusals are not the user's concern.
  function savedToast(path) {
    toast('Saved ' + fileNameOf(path), null, {
      label: 'Show in Files',
      run: () => { call('reveal_file', { path: path }, { quiet: true }).catch(() => {}); },
    });
  }

  // A save picker with one filter; resolves to the chosen path or null.
  async function pickSavePath(title, suggested, filterName, extension) {
    return choosePath('save', { title, defaultPath: suggested, filters: [{ name: filterName, extensions: [extension] }] });
  }

  const COULD_NOT_SAVE_PDF = 'Could not save the PDF';

  // The save picker first and at once, then the back end's work with the status
  // bar busy; the status bar is back on "Ready" whatever happens.
  async function savePdfAs(suggested, render) {
    try {
      const path = await pickSavePath('Save as PDF', suggested, 'PDF', 'pdf');
      if (path === null) return;
      setStatus('Saving as PDF…', true);
      const written = await render(path);
      setStatus('Ready', false);
      savedToast(written);
    } catch (failure) {
      setStatus('Ready', false);
      // call() has already turned a failure without words into its generic text.
      const text = errText(failure, COULD_NOT_SAVE_PDF);
      toast(text === SOMETHING_WENT_WRONG ? COULD_NOT_SAVE_PDF : text, 'error');
    }
  }

  return { deletesGoToTrash, pickSavePath, plural, savePdfAs, setStatusLine, targetLabel, toolTarget };
})();
