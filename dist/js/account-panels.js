// The account's own texts, three tabs of the account modal: its signature,
// its automatic reply and its guidance for an assistant. Each rich text is
// saved with a plain-text twin, which is what the command-line program and
// the assistant read.
'use strict';

const AccountPanels = (() => {
  const { $, el, makeButton } = Dom;
  const { toast } = Toast;
  const { call } = Call;
  const { detachedBody, richEditorArea, richEditorHtml, richEditorText, showRichEditor } = MailBody;

  let situations = [];           // the situations being edited
  let shownAccountId = '';       // the saved account the panels show, or ''

  // Command, label, and the name a screen reader says where the label is a letter.
  const SITUATION_TOOLBAR = [['bold', 'B', 'Bold'], ['italic', 'I', 'Italic'], ['insertUnorderedList', 'List'],
    ['removeFormat', 'Clear']];

  function htmlToText(html) {
    const holder = detachedBody(html);
    holder.querySelectorAll('li').forEach((item) => { item.insertBefore(document.createTextNode('- '), item.firstChild); });
    holder.querySelectorAll('br, p, div, li').forEach((node) => {
      node.parentNode.insertBefore(document.createTextNode('\n'), node.nextSibling);
    });
    return holder.textContent.replace(/\n{3,}/g, '\n\n').trim();
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // Unix seconds to the yyyy-mm-dd of the local day they fall on.
  function isoDate(unix) {
    const date = new Date(unix * 1000);
    return date.getFullYear() + '-' + pad2(date.getMonth() + 1) + '-' + pad2(date.getDate());
  }

  // A yyyy-mm-dd to local 00:00:00 (or 23:59:59) in whole seconds; 0 for
  // nothing or a day that does not exist.
  function dateToUnix(value, endOfDay) {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value || ''));
    if (!match) return 0;
    const year = Number(match[1]);
    const month = Number(match[2]) - 1;
    const day = Number(match[3]);
    const date = endOfDay ? new Date(year, month, day, 23, 59, 59) : new Date(year, month, day, 0, 0, 0);
    if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) return 0;
    return Math.floor(date.getTime() / 1000);
  }

  function accountLabel(name, email) {
    return String(name || '').trim() || String(email || '').trim() || 'this account';
  }

  function fillAccountPanels(account) {
    const a = account || {};
    const signature = a.signature || {};
    const reply = a.auto_reply || {};
    const ai = a.ai || {};
    const label = accountLabel(a.name, a.email);
    shownAccountId = account && account.id ? account.id : '';
    ['sig-account-label', 'ar-account-label', 'ai-account-label'].forEach((id) => { $(id).textContent = label; });

    showRichEditor($('sig-input'), signature.html, signature.text);
    $('sig-on-new').checked = signature.on_new !== false;
    $('sig-on-reply').checked = signature.on_reply !== false;
    $('sig-above-quote').checked = signature.above_quote !== false;

    $('ar-enabled').checked = reply.enabled === true;
    $('ar-subject').value = reply.subject || '';
    showRichEditor($('ar-body'), reply.body_html, reply.body_text);
    $('ar-once').checked = reply.once_per_sender !== false;
    $('ar-start').value = reply.starts_at ? isoDate(reply.starts_at) : '';
    $('ar-end').value = reply.ends_at ? isoDate(reply.ends_at) : '';
    $('ar-reset').hidden = !(account && account.id);

    showRichEditor($('ai-input'), ai.html, ai.text);
    renderSituations(ai.situations || []);
  }

  function accountPanelsRecord() {
    const aiHtml = richEditorHtml($('ai-input'));
    return {
      signature: {
        html: richEditorHtml($('sig-input')),
        text: richEditorText($('sig-input')),
        on_new: $('sig-on-new').checked,
        on_reply: $('sig-on-reply').checked,
        above_quote: $('sig-above-quote').checked,
      },
      auto_reply: {
        enabled: $('ar-enabled').checked,
        subject: $('ar-subject').value.trim(),
        body_html: richEditorHtml($('ar-body')),
        body_text: richEditorText($('ar-body')),
        once_per_sender: $('ar-once').checked,
        starts_at: dateToUnix($('ar-start').value, false),
        ends_at: dateToUnix($('ar-end').value, true),
      },
      ai: { html: aiHtml, text: htmlToText(aiHtml), situations: collectSituations() },
    };
  }

  function renderSituations(list) {
    situations = (list || []).map((entry) => ({
      id: entry.id || '', title: entry.title || '', html: entry.html || '', text: entry.text || '',
    }));
    drawSituations();
  }

  function drawSituations() {
    const holder = $('ai-situations');
    holder.replaceChildren();
    situations.forEach((entry, index) => {
      holder.appendChild(situationRow(entry, index));
    });
  }

  function situationRow(entry, index) {
    const row = el('div', 'situation');
    const head = el('div', 'situation-head');
    const title = el('input');
    title.type = 'text';
    title.placeholder = 'When this happens…';
    title.value = entry.title;
    title.addEventListener('input', () => { situations[index].title = title.value; });
    const remove = makeButton('Remove', 'action');
    remove.addEventListener('click', () => {
      collectSituations();
      situations.splice(index, 1);
      drawSituations();
    });
    head.append(title, remove);

    const editor = el('div', 'sig-editor');
    editor.setAttribute('data-index', String(index));
    editor.setAttribute('data-label', 'Situation');
    showRichEditor(editor, entry.html, entry.text);

    const toolbar = el('div', 'sig-toolbar');
    SITUATION_TOOLBAR.forEach((pair) => {
      const button = makeButton(pair[1]);
      if (pair[2]) button.setAttribute('aria-label', pair[2]);
      button.addEventListener('click', () => {
        richEditorArea(editor).focus();
        document.execCommand(pair[0]);
      });
      toolbar.appendChild(button);
    });
    row.append(head, toolbar, editor);
    return row;
  }

  function collectSituations() {
    document.querySelectorAll('#ai-situations .sig-editor[data-index]').forEach((editor) => {
      const entry = situations[Number(editor.getAttribute('data-index'))];
      if (entry) entry.html = richEditorHtml(editor);
    });
    return situations
      .map((entry) => ({ id: entry.id, title: entry.title.trim(), html: entry.html, text: htmlToText(entry.html) }))
      .filter((situation) => situation.title !== '' || situation.text !== '');
  }

  function addSituation() {
    situations = collectSituations().map((s) => ({ id: s.id, title: s.title, html: s.html }));
    situations.push({ id: '', title: '', html: '', text: '' });
    drawSituations();
    const titles = document.querySelectorAll('#ai-situations .situation-head input');
    if (titles.length) titles[titles.length - 1].focus();
  }

  // Signature and auto-reply: the link asks for its address first.
  function runEditorCommand(editorId, command) {
    if (command === 'createLink') {
      const address = window.prompt('Link to:');
      if (address) document.execCommand('createLink', false, address);
    } else {
      document.execCommand(command);
    }
    richEditorArea($(editorId)).focus();
  }

  async function resetAutoReplies() {
    if (!shownAccountId) return;
    try {
      await call('clear_auto_replies', { accountId: shownAccountId });
    } catch (ignored) {
      return;
    }
    toast('Everyone will get one more automatic reply');
  }

  function wireAccountPanels() {
    // A toolbar press must not take the selection away from the editor.
    $('account-modal').addEventListener('mousedown', (event) => {
      if (event.target.closest('.sig-toolbar button')) event.preventDefault();
    });
    const toolbars = [['data-cmd', 'sig-input'], ['data-arcmd', 'ar-body']];
    toolbars.forEach((pair) => {
      document.querySelectorAll('#account-modal [' + pair[0] + ']').forEach((button) => {
        button.addEventListener('click', () => { runEditorCommand(pair[1], button.getAttribute(pair[0])); });
      });
    });
    document.querySelectorAll('#account-modal [data-aicmd]').forEach((button) => {
      button.addEventListener('click', () => {
        richEditorArea($('ai-input')).focus();
        document.execCommand(button.getAttribute('data-aicmd'));
      });
    });
    $('ai-add-situation').addEventListener('click', addSituation);
    $('ar-reset').addEventListener('click', resetAutoReplies);
    const followName = () => {
      $('sig-account-label').textContent = accountLabel($('acct-name').value, $('acct-email').value);
    };
    $('acct-name').addEventListener('input', followName);
    $('acct-email').addEventListener('input', followName);
  }

  return { accountPanelsRecord, fillAccountPanels, htmlToText, wireAccountPanels };
})();
