// The clean-up dialog: server-side searches for old and bulky mail, shown as
// groups the user ticks, deleted after a confirmation. The same message can
// match several groups, so what is deleted is the union of their UIDs.
'use strict';

const Cleanup = (() => {
  const { $, el } = Dom;
  const { errText } = Errors;
  const { toast } = Toast;
  const { call } = Call;
  const { folderLabel, humanSize, shortDate } = Format;
  const { confirmDialog, hideModal, showModal } = Dialogs;
  const { actingOn, loadMessages, refreshCounts } = Mailbox;
  const { deletesGoToTrash, plural, setStatusLine, targetLabel, toolTarget } = MailTools;

  // The open dialog's target and what its deletes do; a new opening makes
  // answers to an earlier one stale.
  const cleanup = { target: null, token: 0, groups: [] };

  function cleanupInfoText(toTrash) {
    const start = "Every group below is a search of the server, not of what's been downloaded — so the counts are " +
      'the real ones. Nothing is deleted until you pick groups and confirm, and ';
    return start + (toTrash ? 'everything goes to Trash first.'
      : 'what you delete here is deleted for good: it does not go to a Trash folder.');
  }

  async function openCleanup() {
    const target = toolTarget();
    if (!target) return;
    const token = ++cleanup.token;
    cleanup.target = target;
    $('cleanup-where').textContent = targetLabel(target);
    $('cleanup-info').textContent = cleanupInfoText(false);
    $('cleanup-results').replaceChildren();
    $('cleanup-delete').hidden = true;
    $('cleanup-scan').disabled = false;
    setStatusLine('cleanup-status', '');
    showModal('cleanup-modal');
    const toTrash = await deletesGoToTrash(target);
    if (token !== cleanup.token) return;
    $('cleanup-info').textContent = cleanupInfoText(toTrash);
  }

  async function runCleanupScan() {
    const target = cleanup.target;
    if (!target) return;
    const token = cleanup.token;
    const scan = $('cleanup-scan');
    setStatusLine('cleanup-status', 'Searching the server…');
    scan.disabled = true;
    $('cleanup-delete').hidden = true;
    const options = {
      older_than_days: Number($('cleanup-age').value),
      larger_than_mb: Number($('cleanup-size').value),
    };
    let groups;
    try {
      groups = await call('cleanup_scan', { accountId: target.account.id, folder: target.folder, options: options }, { quiet: true });
    } catch (failure) {
      if (token !== cleanup.token) return;
      scan.disabled = false;
      setStatusLine('cleanup-status', errText(failure), true);
      return;
    }
    if (token !== cleanup.token) return;
    scan.disabled = false;
    cleanup.groups = Array.isArray(groups) ? groups : [];
    renderCleanup(cleanup.groups);
  }

  function cleanupExampleLines(group) {
    const lines = (group.examples || []).map((example) =>
      el('div', 'cleanup-example', example.from + ' — ' + example.subject + ' · ' + shortDate(example.date)));
    const rest = group.count - (group.examples || []).length;
    if (lines.length > 0 && rest > 0) lines.push(el('div', 'cleanup-example more', '…and ' + rest + ' more'));
    return lines;
  }

  function cleanupCard(group, index) {
    const card = el('label', group.count > 0 ? 'cleanup-group' : 'cleanup-group empty');
    const box = el('input');
    box.type = 'checkbox';
    box.value = group.id;
    box.setAttribute('data-group', String(index));
    box.checked = group.count > 0 && group.default_on === true;
    box.disabled = group.count === 0;
    box.addEventListener('change', updateCleanupTotal);
    const text = el('div', 'cleanup-text');
    text.append(el('div', 'cleanup-label', group.label), el('div', 'cleanup-desc', group.description));
    text.append.apply(text, cleanupExampleLines(group));
    const count = el('div', 'cleanup-count', group.count === 0 ? 'none' : String(group.count));
    if (group.bytes) count.appendChild(el('div', 'cleanup-size', humanSize(group.bytes)));
    card.append(box, text, count);
    return card;
  }

  function renderCleanup(groups) {
    const results = $('cleanup-results');
    const remove = $('cleanup-delete');
    const found = groups.some((group) => group.count > 0);
    if (!found) {
      const empty = el('div', 'empty-state');
      empty.append(el('h3', null, 'Nothing to clean up'), el('p', null, 'No messages matched. Try a shorter age, or a smaller size.'));
      results.replaceChildren(empty);
      setStatusLine('cleanup-status', '');
      remove.hidden = true;
      return;
    }
    results.replaceChildren.apply(results, groups.map(cleanupCard));
    remove.hidden = false;
    updateCleanupTotal();
  }

  // Ticked groups in the order received; a group's bytes are shared out over
  // its UIDs, so messages already counted by an earlier group add nothing.
  // listed: the mailbox the UIDs were found in (the same for every group of
  // a scan), sent back so that they never act in another one.
  function cleanupSelection() {
    const uids = new Set();
    let bytes = 0;
    let listed = null;
    document.querySelectorAll('#cleanup-results input[data-group]').forEach((box) => {
      const group = cleanup.groups[Number(box.getAttribute('data-group'))];
      if (!box.checked || !group) return;
      if (!listed && (group.uids || []).length > 0) {
        listed = { uidValidity: group.uid_validity, accountVersion: group.account_version };
      }
      let added = 0;
      (group.uids || []).forEach((uid) => {
        if (uids.has(uid)) return;
        uids.add(uid);
        added++;
      });
      if (group.count) bytes += Math.round(group.bytes * added / group.count);
    });
    return { uids: Array.from(uids), bytes: bytes, listed: listed };
  }

  function updateCleanupTotal() {
    const picked = cleanupSelection();
    const n = picked.uids.length;
    const remove = $('cleanup-delete');
    remove.disabled = n === 0;
    remove.textContent = n === 0 ? 'Delete selected' : 'Delete ' + plural(n, 'message');
    setStatusLine('cleanup-status', n === 0 ? '' : 'About ' + humanSize(picked.bytes) + ' freed');
  }

  function cleanupConfirmText(toTrash, size, target) {
    const where = folderLabel(target.folder) + ' (' + target.account.name + ')';
    return toTrash
      ? "They'll be moved to Trash, freeing about " + size + ' in ' + where + '. You can get them back from Trash.'
      : "They'll be removed from the server for good, freeing about " + size + ' in ' + where + ". This can't be undone.";
  }

  async function runCleanupDelete() {
    const target = cleanup.target;
    const picked = cleanupSelection();
    const n = picked.uids.length;
    if (!target || n === 0) return;
    // Asked again now: the folders may have changed since the dialog opened.
    const toTrash = await deletesGoToTrash(target);
    const yes = await confirmDialog('Delete ' + plural(n, 'message') + '?',
      cleanupConfirmText(toTrash, humanSize(picked.bytes), target), 'Delete ' + n);
    if (!yes) return;
    const remove = $('cleanup-delete');
    remove.disabled = true;
    setStatusLine('cleanup-status', 'Deleting…');
    try {
      const deleted = await actingOn(target.account.id, target.folder,
        call('cleanup_delete', Object.assign({ accountId: target.account.id, folder: target.folder, uids: picked.uids },
          picked.listed)));
      hideModal('cleanup-modal');
      const count = Number(deleted) || 0;
      toast(toTrash ? 'Moved ' + plural(count, 'message') + ' to Trash' : 'Deleted ' + plural(count, 'message') + ' for good');
      loadMessages(true);
      refreshCounts(target.account.id);
    } catch (failure) {
      updateCleanupTotal();
    } finally {
      remove.disabled = false;
    }
  }

  function wireCleanup() {
    $('cleanup-scan').addEventListener('click', runCleanupScan);
    $('cleanup-delete').addEventListener('click', runCleanupDelete);
  }

  return { openCleanup, wireCleanup };
})();
