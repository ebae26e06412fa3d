// The composer: a new message, a reply or a forward, written in an overlay of
// the current window. Sending only queues the message in the outbox; the
// back end's passes deliver it.
//
// What the user has written is never thrown away without a question: closing,
// replacing the draft by another and the signature's "Edit" ask first when
// the fields, the text or the attachments differ from how the composer opened.
'use strict';

const Composer = (() => {
  const { $, el, makeButton, textWithBreaks } = Dom;
  const { errText } = Errors;
  const { accountById, colorOf, state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { fileNameOf } = Format;
  const { formatContacts, parseContacts } = Recipients;
  const { dialogInFront } = FocusTrap;
  const { confirmDialog, hideModal, setTab } = Dialogs;
  const { showMailBody, showStoredHtml } = MailBody;
  const { attachmentName } = Reader;
  const { refreshOutboxCount } = StatusBar;
  const { currentEnvelope } = MessageActions;
  const { listedArgs } = MessageList;
  const { openOutbox } = Outbox;
  const { openAccountEditor } = AccountEditor;
  const { paintChromeTips, toggleMaximize, toggleMinimize } = ComposerChrome;
  const { openLinkEditor, refreshFormatState, wireComposerFormatting } = ComposerFormat;
  const { closeAutocomplete, dismissSuggestions, wireSuggestions } = ComposerSuggest;
  const { changed: keepComposer, connect: connectKeep, settled: composerKept } = ComposerKeep;
  const { listen } = Bridge;

  const DRAFT_KEYS = ['account_id', 'to', 'cc', 'bcc', 'subject', 'body_html', 'body_text', 'in_reply_to',
    'references', 'quoted_html', 'quoted_text', 'attachments'];
  const BLOCKING_WARNINGS = ['no-recipient', 'bad-address'];
  const ASKING_WARNINGS = ['missing-attachment', 'no-subject'];
  const RECHECK_MS = 300;

  let composerOpening = null;   // the fields as the composer opened
  let composerSending = false;
  let discardQuestion = null;   // the pending "discard?" question, asked once
  let previewRequest = 0;       // only the latest signature preview is drawn
  let shownDraft = null;        // the draft being written, or null
  let blockingShown = false;    // the status line holds warnings that stopped a send
  let recheckTimer = null;
  let recheckRequest = 0;       // only the latest re-check is drawn
  let restoring = false;        // a kept composer is being put back

  // The draft on screen, for the keyboard and the tests; null when none.
  function currentDraft() {
    return shownDraft;
  }

  function composerShown() {
    const composer = $('composer');
    return !!composer && !composer.hidden && shownDraft !== null;
  }

  function defaultAccountId() {
    if (state.accountId && accountById(state.accountId)) return state.accountId;
    return state.accounts.length ? state.accounts[0].id : null;
  }

  function listOf(value) {
    return Array.isArray(value) ? value.slice() : [];
  }

  function textOf(value) {
    return typeof value === 'string' ? value : '';
  }

  function draftFromSeed(seed) {
    return {
      account_id: textOf(seed.account_id) || defaultAccountId(),
      to: listOf(seed.to),
      cc: listOf(seed.cc),
      bcc: listOf(seed.bcc),
      subject: textOf(seed.subject),
      body_html: '',
      body_text: textOf(seed.body_text),
      in_reply_to: textOf(seed.in_reply_to),
      references: listOf(seed.references),
      quoted_html: textOf(seed.quoted_html),
      quoted_text: textOf(seed.quoted_text),
      attachments: [],
    };
  }

  // What the user can change, as one comparable text.
  function composerFields() {
    return JSON.stringify([$('from-select').value, $('to-input').value, $('cc-input').value, $('bcc-input').value,
      $('subject-input').value, $('body-editor').innerHTML, shownDraft ? shownDraft.attachments.length : 0]);
  }

  function composerHasChanges() {
    return composerShown() && composerOpening !== null && composerFields() !== composerOpening;
  }

  // True when the draft on screen may go: nothing written, or the user chose to
  // discard it. A second request while the question is open gets its answer.
  function mayDiscardDraft() {
    if (!composerHasChanges()) return Promise.resolve(true);
    if (!discardQuestion) {
      discardQuestion = confirmDialog('Discard this message?', 'What you have written in this message will be lost.',
        'Discard', 'Keep writing').then((yes) => {
        discardQuestion = null;
        return yes;
      });
    }
    return discardQuestion;
  }

  async function openComposer(seed) {
    if (!state.accounts.length) {
      toast('Add an account first', 'error');
      return false;
    }
    if (!(await mayDiscardDraft())) return false;
    await showComposer(seed || {});
    return true;
  }

  async function showComposer(seed) {
    composerOpening = null;
    shownDraft = draftFromSeed(seed);
    const draft = shownDraft;
    $('composer-title').textContent = textOf(seed.title) || 'New Message';
    $('to-input').value = formatContacts(draft.to);
    $('cc-input').value = formatContacts(draft.cc);
    $('bcc-input').value = formatContacts(draft.bcc);
    $('subject-input').value = draft.subject;
    $('body-editor').replaceChildren(seed.body ? textWithBreaks(seed.body) : '');
    showCcRows(draft.cc.length > 0, draft.bcc.length > 0);
    setComposerStatus('', false);
    renderAttachChips();
    showQuote(draft.quoted_html);
    renderFromOptions();
    await refreshSignaturePreview();
    if (shownDraft !== draft) return;
    const composer = $('composer');
    composer.classList.remove('maximized', 'minimized');
    paintChromeTips();
    composer.hidden = false;
    refreshFormatState();
    if ($('to-input').value.trim() !== '') $('body-editor').focus();
    else $('to-input').focus();
    composerOpening = composerFields();
    keepComposer();
  }

  // The composer as the program keeps it, or null when none is shown: the
  // fields as typed and how it is shown, so that nothing half written is lost.
  // Nothing (undefined) while a kept one is being put back.
  function keptComposer() {
    if (restoring) return undefined;
    if (!composerShown()) return null;
    const composer = $('composer');
    return {
      title: $('composer-title').textContent,
      draft: draftArgument(),
      fields: { to: $('to-input').value, cc: $('cc-input').value, bcc: $('bcc-input').value },
      opening: composerOpening,
      minimized: composer.classList.contains('minimized'),
      maximized: composer.classList.contains('maximized'),
    };
  }

  // The composer the program kept, as it was: after the page was loaded
  // again, or after the program ended with it open.
  async function restoreComposer(kept) {
    if (!kept || typeof kept !== 'object' || !kept.draft || typeof kept.draft !== 'object') return;
    const draft = kept.draft;
    restoring = true;
    try {
      await showComposer(Object.assign({}, draft, { title: textOf(kept.title) }));
      if (!shownDraft) return;
      const fields = kept.fields && typeof kept.fields === 'object' ? kept.fields : {};
      ['to', 'cc', 'bcc'].forEach((key) => { $(key + '-input').value = textOf(fields[key]); });
      showCcRows($('cc-input').value !== '', $('bcc-input').value !== '');
      $('body-editor').innerHTML = textOf(draft.body_html);
      shownDraft.attachments = listOf(draft.attachments);
      renderAttachChips();
      const composer = $('composer');
      composer.classList.toggle('minimized', kept.minimized === true);
      composer.classList.toggle('maximized', kept.maximized === true && kept.minimized !== true);
      paintChromeTips();
      if (typeof kept.opening === 'string') composerOpening = kept.opening;
    } finally {
      restoring = false;
    }
  }

  function showQuote(html) {
    const quote = $('quote-block');
    if (html) {
      quote.className = 'paper fold-quotes';
      quote.style.marginTop = '18px';
      showMailBody(quote, html);
      quote.hidden = false;
    } else {
      if (quote.shadowRoot) quote.shadowRoot.replaceChildren();
      quote.hidden = true;
    }
  }

  function showCcRows(cc, bcc) {
    $('cc-row').hidden = !cc;
    $('bcc-row').hidden = !bcc;
    const toggle = $('show-cc');
    toggle.setAttribute('aria-pressed', cc ? 'true' : 'false');
    toggle.classList.toggle('on', cc);
  }

  function setComposerStatus(text, error) {
    const status = $('composer-status');
    status.textContent = text;
    status.className = error ? 'status error' : 'status';
    blockingShown = false;
  }

  function showBlocking(messages) {
    setComposerStatus(messages.join(' '), messages.length > 0);
    blockingShown = messages.length > 0;
  }

  // Warnings that stopped a send follow the address fields as they are
  // corrected, so a mended address no longer reads as wrong.
  function recheckAddresses() {
    if (!blockingShown) return;
    clearTimeout(recheckTimer);
    recheckTimer = setTimeout(async () => {
      const request = ++recheckRequest;
      const draft = shownDraft;
      const warnings = await call('check_draft', { draft: draftArgument() }, { quiet: true }).catch(() => null);
      if (warnings === null || request !== recheckRequest || draft !== shownDraft || !blockingShown) return;
      showBlocking(warningsOf(warnings, BLOCKING_WARNINGS));
    }, RECHECK_MS);
  }

  function fromOptionLabel(account) {
    const address = account.display_name ? account.display_name + ' <' + account.email + '>' : account.email;
    return account.name + ' — ' + address;
  }

  function renderFromOptions() {
    const select = $('from-select');
    select.replaceChildren();
    state.accounts.forEach((account) => {
      const option = el('option', null, fromOptionLabel(account));
      option.value = account.id;
      select.appendChild(option);
    });
    select.value = shownDraft.account_id || '';
    $('from-swatch').style.background = colorOf(shownDraft.account_id);
  }

  async function refreshSignaturePreview() {
    const draft = shownDraft;
    if (!draft) return;
    const request = ++previewRequest;
    const reply = draft.in_reply_to !== '';
    const label = $('sig-label-text');
    const body = $('sig-body');
    let preview;
    try {
      preview = await call('signature_preview', { accountId: draft.account_id || '', isReply: reply }, { quiet: true });
    } catch (failure) {
      preview = null;
    }
    if (shownDraft !== draft || request !== previewRequest) return;
    if (!preview || typeof preview !== 'object') {
      label.textContent = 'Signature';
      body.className = 'sig-body sig-none';
      body.replaceChildren();
      return;
    }
    label.textContent = preview.account + "'s signature";
    if (preview.applies === true) {
      body.className = 'sig-body';
      // The account's own HTML, kept in a tree of its own like a message.
      const shown = el('div');
      body.replaceChildren(shown);
      showStoredHtml(shown, preview.html);
    } else {
      body.className = 'sig-body sig-none';
      body.textContent = 'No signature for ' + preview.account + (reply ? ' on replies.' : '.');
    }
  }

  function collectDraft() {
    const draft = shownDraft;
    draft.to = parseContacts($('to-input').value);
    draft.cc = parseContacts($('cc-input').value);
    draft.bcc = parseContacts($('bcc-input').value);
    draft.subject = $('subject-input').value;
    draft.body_html = $('body-editor').innerHTML.trim();
    draft.body_text = $('body-editor').innerText.trim();
    return draft;
  }

  // The draft as the back end reads it, without anything of the page's own.
  function draftArgument() {
    const draft = collectDraft();
    const argument = {};
    DRAFT_KEYS.forEach((key) => { argument[key] = draft[key]; });
    return argument;
  }

  // Hides the composer and drops the draft, asked or not.
  function dropComposer() {
    const composer = $('composer');
    if (composer) composer.hidden = true;
    $('keep-notice').hidden = true;
    shownDraft = null;
    composerOpening = null;
    keepComposer();
    closeAutocomplete();
    hideModal('link-modal');
  }

  async function closeComposer() {
    if (!shownDraft) return true;
    if (!(await mayDiscardDraft())) return false;
    dropComposer();
    return true;
  }

  // The window is closed from outside the page (the window manager's close
  // button, the menu's Close Window) while the program keeps its composer:
  // the composer closes as its own Close button closes it, and the window
  // goes once the program has forgotten it; "Keep writing" keeps both.
  async function closeWindow() {
    if (!(await closeComposer())) return;
    await composerKept();
    window.__TOVRA__.window.close();
  }

  // Where the user types, for as long as the composer cannot be kept.
  function showKeepNotice(reason) {
    const notice = $('keep-notice');
    notice.hidden = reason === null || !composerShown();
    notice.textContent = reason === null ? '' : 'This message is not kept on this computer (' + reason +
      '): if Tovra Email ends, it is lost. Send it or save it as a draft.';
  }

  function warningsOf(warnings, kinds) {
    return (Array.isArray(warnings) ? warnings : [])
      .filter((warning) => warning && kinds.indexOf(warning.kind) >= 0)
      .map((warning) => warning.message);
  }

  async function sendCurrentDraft() {
    if (!composerShown() || composerSending) return;
    composerSending = true;
    try {
      await sendDraft();
    } finally {
      composerSending = false;
      const send = $('send-btn');
      if (send) send.disabled = false;
    }
  }

  async function sendDraft() {
    setComposerStatus('', false);
    const draft = draftArgument();
    const warnings = await call('check_draft', { draft: draft }, { quiet: true }).catch(() => []);
    const blocking = warningsOf(warnings, BLOCKING_WARNINGS);
    if (blocking.length) {
      showBlocking(blocking);
      return;
    }
    const asking = warningsOf(warnings, ASKING_WARNINGS);
    if (asking.length && !(await confirmDialog('Send anyway?', asking.join(' '), 'Send'))) return;
    $('send-btn').disabled = true;
    // The reason stays beside the Send button, where the user looks, rather
    // than in a passing notice elsewhere in the window.
    try {
      await call('send_message', { draft: draft }, { quiet: true });
    } catch (failure) {
      setComposerStatus('Not queued — ' + failure.message, true);
      return;
    }
    const account = accountById(draft.account_id);
    dropComposer();
    const from = account ? account.name || account.email || 'your account' : 'your account';
    toast('Queued from ' + from, null, { label: 'Outbox', run: openOutbox });
    refreshOutboxCount();
  }

  async function saveCurrentDraft() {
    if (!composerShown()) return;
    try {
      await call('save_draft', { draft: draftArgument() });
    } catch (failure) {
      return;
    }
    toast('Saved to Drafts');
    dropComposer();
  }

  function renderAttachChips() {
    const row = $('attach-row');
    row.replaceChildren();
    if (!shownDraft) return;
    shownDraft.attachments.forEach((attachment) => {
      const chip = el('span', 'attach-chip');
      const name = attachment.name || fileNameOf(attachment.path);
      chip.appendChild(attachmentName(name));
      const remove = makeButton('✕');
      remove.setAttribute('aria-label', 'Remove ' + name);
      remove.addEventListener('click', () => {
        const list = shownDraft ? shownDraft.attachments : [];
        const at = list.indexOf(attachment);
        if (at >= 0) list.splice(at, 1);
        renderAttachChips();
        keepComposer();
      });
      chip.appendChild(remove);
      row.appendChild(chip);
    });
  }

  async function pickAttachments() {
    const draft = shownDraft;
    if (!draft) return;
    const account = accountById(draft.account_id);
    const options = { multiple: true, title: 'Attach files' };
    const start = account && typeof account.attachments_dir === 'string' ? account.attachments_dir.trim() : '';
    if (start) options.defaultPath = start;
    let picked;
    try {
      picked = await window.__TOVRA__.dialog.open(options);
    } catch (failure) {
      toast(errText(failure), 'error');
      return;
    }
    if (picked === null || picked === undefined || shownDraft !== draft) return;
    (Array.isArray(picked) ? picked : [picked]).forEach((path) => {
      draft.attachments.push({ path: String(path), name: fileNameOf(path), mime: '' });
    });
    renderAttachChips();
    keepComposer();
  }

  const REPLY_TITLES = { reply: 'Reply', all: 'Reply all', forward: 'Forward' };

  function shownMessage() {
    if (state.archivedMessage) return null;
    return currentEnvelope();
  }

  // kind: "reply", "all" or "forward".
  async function answerShownMessage(kind) {
    const message = shownMessage();
    if (!message) return;
    if (!state.accounts.length) {
      toast('Add an account first', 'error');
      return;
    }
    if (!(await mayDiscardDraft())) return;
    const args = Object.assign({ accountId: message.account_id, folder: message.folder, uid: message.uid },
      listedArgs(message));
    let seed;
    try {
      if (kind === 'forward') seed = await call('forward_draft', args);
      else seed = await call('reply_draft', Object.assign(args, { replyAll: kind === 'all' }));
    } catch (failure) {
      return;
    }
    // Something may have been written in another composer while the draft came.
    if (!seed || typeof seed !== 'object' || !(await mayDiscardDraft())) return;
    await showComposer(Object.assign({}, seed, { title: REPLY_TITLES[kind] }));
    // How many recipients a reply to a very long list left out.
    if (seed.notice) toast(seed.notice, null, { label: 'OK', run: () => {} });
  }

  function startReply(all) {
    return answerShownMessage(all ? 'all' : 'reply');
  }

  function startForward() {
    return answerShownMessage('forward');
  }

  function toggleCcRows() {
    if ($('cc-row').hidden) {
      showCcRows(true, true);
      $('cc-input').focus();
      return;
    }
    // A reply to all opens with the Cc row alone: the toggle then reveals Bcc.
    if ($('bcc-row').hidden) {
      $('bcc-row').hidden = false;
      $('bcc-input').focus();
      return;
    }
    if ($('cc-input').value.trim() !== '' || $('bcc-input').value.trim() !== '') {
      toast("Clear Cc and Bcc first — hiding them wouldn't remove the recipients");
      return;
    }
    showCcRows(false, false);
  }

  function chooseFromAccount() {
    if (!shownDraft) return;
    shownDraft.account_id = $('from-select').value;
    $('from-swatch').style.background = colorOf(shownDraft.account_id);
    keepComposer();
    refreshSignaturePreview();
  }

  async function editSignature() {
    const draft = shownDraft;
    if (!draft) return;
    const account = accountById(draft.account_id);
    if (!(await closeComposer())) return;
    if (account) {
      await openAccountEditor(account);
      setTab('account-tabs', 'signature');
    }
  }

  // Escape in the composer in front closes the address suggestions, else the
  // composer. The dialogs drawn above it (the question, the link editor) take
  // their own Escape; dialogs opened before are behind it and wait until it
  // has gone.
  function escapeInComposer() {
    if (!dismissSuggestions()) closeComposer();
  }

  // Escape, Ctrl+Enter and Ctrl+K while the composer is shown are the
  // composer's: caught before the page's key table, so Escape never also hides
  // the dialogs behind the composer.
  function onComposerKey(event) {
    // A dialog in front (a question, the link editor) takes its own keys.
    if (!composerShown() || dialogInFront()) return;
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.key === 'Escape') {
      event.stopPropagation();
      event.preventDefault();
      escapeInComposer();
    } else if (ctrl && event.key === 'Enter') {
      event.stopPropagation();
      event.preventDefault();
      sendCurrentDraft();
    } else if (ctrl && (event.key === 'k' || event.key === 'K')) {
      event.stopPropagation();
      event.preventDefault();
      openLinkEditor();
    }
  }

  function wireComposer() {
    $('compose-btn').addEventListener('click', () => { openComposer(); });
    $('composer-close').addEventListener('click', closeComposer);
    listen('close-requested', closeWindow);
    $('composer-maximize').addEventListener('click', toggleMaximize);
    $('composer-minimize').addEventListener('click', toggleMinimize);
    $('composer-head').addEventListener('dblclick', (event) => {
      if (!event.target.closest('button')) toggleMaximize();
    });
    $('composer-title').addEventListener('click', () => {
      if ($('composer').classList.contains('minimized')) toggleMinimize();
    });
    $('send-btn').addEventListener('click', sendCurrentDraft);
    $('attach-btn').addEventListener('click', pickAttachments);
    $('save-draft-btn').addEventListener('click', saveCurrentDraft);
    $('show-cc').addEventListener('click', toggleCcRows);
    $('from-select').addEventListener('change', chooseFromAccount);
    $('edit-sig').addEventListener('click', editSignature);
    ['to-input', 'cc-input', 'bcc-input'].forEach((id) => {
      $(id).addEventListener('input', recheckAddresses);
      $(id).addEventListener('focusout', recheckAddresses);
    });
    window.addEventListener('keydown', onComposerKey, true);
    // What is written, and whether the composer is minimised, is kept by the
    // program as it changes.
    $('composer').addEventListener('input', keepComposer);
    new MutationObserver(keepComposer).observe($('composer'), { attributes: true, attributeFilter: ['class'] });
    connectKeep(keptComposer, showKeepNotice);
    wireComposerFormatting();
    wireSuggestions();
  }

  return {
    closeComposer, collectDraft, composerFields, composerShown, currentDraft, dropComposer, openComposer,
    restoreComposer, sendCurrentDraft, startForward, startReply, wireComposer,
  };
})();
