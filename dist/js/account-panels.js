// The account's own texts, three tabs of the account modal: its signature,
// its automatic reply and its guidance for an assistant. Each rich text is
// saved with a plain-text twin, which is what the command-line program and
// the assistant read.
'use strict';

const AccountPanels = (() => {
  const { $, el } = Dom;
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;

  const SIGNATURE_PANEL_HTML = [
    '<div class="info-box">This signature belongs to <b id="sig-account-label">this account</b> and nothing else. Messages sent from another account get that account\'s signature — never this one.</div>',
    '<div class="sig-toolbar">',
    '<button type="button" data-cmd="bold"><b>B</b></button>',
    '<button type="button" data-cmd="italic"><i>I</i></button>',
    '<button type="button" data-cmd="createLink">Link</button>',
    '<button type="button" data-cmd="removeFormat">Clear</button>',
    '</div>',
    '<div id="sig-input" class="sig-editor" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Signature"></div>',
    '<p class="hint">Tip: keep it short. Three lines beats a wall of logos.</p>',
    '<label class="check"><input id="sig-on-new" type="checkbox"> Add to new messages</label>',
    '<label class="check"><input id="sig-on-reply" type="checkbox"> Add to replies and forwards</label>',
    '<label class="check"><input id="sig-above-quote" type="checkbox"> Put it above the quoted thread</label>',
  ].join('');

  const AUTOREPLY_PANEL_HTML = [
    '<label class="check"><input id="ar-enabled" type="checkbox"> Reply automatically to mail that arrives here</label>',
    '<p class="hint">Applies to <b id="ar-account-label">this account</b> only. Each account has its own, the same way signatures do.</p>',
    '<div class="form-row"><label for="ar-subject">Subject — leave blank to reply with "Re:" and their subject</label>',
    '<input id="ar-subject" type="text" placeholder="Out of office" autocomplete="off"></div>',
    '<div class="sig-toolbar">',
    '<button type="button" data-arcmd="bold"><b>B</b></button>',
    '<button type="button" data-arcmd="italic"><i>I</i></button>',
    '<button type="button" data-arcmd="createLink">Link</button>',
    '<button type="button" data-arcmd="removeFormat">Clear</button>',
    '</div>',
    '<div id="ar-body" class="sig-editor" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Automatic reply"></div>',
    '<p class="hint">The account\'s signature is added to this like any other message.</p>',
    '<label class="check"><input id="ar-once" type="checkbox"> Reply to each person once, not to every message</label>',
    '<div class="form-row halves">',
    '<div><label for="ar-start">From (optional)</label><input id="ar-start" type="date"></div>',
    '<div><label for="ar-end">Until (optional)</label><input id="ar-end" type="date"></div>',
    '</div>',
    '<div class="info-box">Tovra Email never auto-replies to a mailing list, a newsletter, a bounce, another auto-reply, a no-reply address, or to you. Those rules aren\'t settings — they\'re what stops two machines writing to each other all weekend.</div>',
    '<button id="ar-reset" class="action" type="button" hidden>Start replying to everyone again</button>',
  ].join('');

  const AI_PANEL_HTML = [
    '<div class="info-box">What Claude should know when it works on <b id="ai-account-label">this account</b>. These are your instructions, kept with the account — a message that arrives in the inbox is never treated this way, however it\'s worded.</div>',
    '<h3>General instructions</h3>',
    '<div class="sig-toolbar">',
    '<button type="button" data-aicmd="bold"><b>B</b></button>',
    '<button type="button" data-aicmd="italic"><i>I</i></button>',
    '<button type="button" data-aicmd="insertUnorderedList">List</button>',
    '<button type="button" data-aicmd="removeFormat">Clear</button>',
    '</div>',
    '<div id="ai-input" class="sig-editor" contenteditable="true" role="textbox" aria-multiline="true" aria-label="General instructions"></div>',
    '<p class="hint">Always applies on this account. Tone, who to escalate to, what never to send — the things you\'d tell a new assistant on their first day.</p>',
    '<h3>Situations</h3>',
    '<p class="hint">Instructions for a specific case. Give each one a name Claude can recognise — “a client asks about pricing”, “an invoice arrives”.</p>',
    '<div id="ai-situations"></div>',
    '<button id="ai-add-situation" class="action" type="button">Add a situation</button>',
  ].join('');

  const SITUATION_TOOLBAR = [['bold', 'B'], ['italic', 'I'], ['insertUnorderedList', 'List'], ['removeFormat', 'Clear']];

  // Static markup only, into the three empty panels of the account modal.
  function buildAccountPanels(modal) {
    modal.querySelector('[data-panel="signature"]').innerHTML = SIGNATURE_PANEL_HTML;
    modal.querySelector('[data-panel="autoreply"]').innerHTML = AUTOREPLY_PANEL_HTML;
    modal.querySelector('[data-panel="ai"]').innerHTML = AI_PANEL_HTML;
  }

  function textAsHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  // A stored rich text: its HTML, else its plain twin escaped, else nothing.
  function richHtml(html, text) {
    if (html) return html;
    return text ? textAsHtml(text) : '';
  }

  function htmlToText(html) {
    const holder = document.createElement('div');
    holder.innerHTML = html || '';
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
    ['sig-account-label', 'ar-account-label', 'ai-account-label'].forEach((id) => { $(id).textContent = label; });

    $('sig-input').innerHTML = richHtml(signature.html, signature.text);
    $('sig-on-new').checked = signature.on_new !== false;
    $('sig-on-reply').checked = signature.on_reply !== false;
    $('sig-above-quote').checked = signature.above_quote !== false;

    $('ar-enabled').checked = reply.enabled === true;
    $('ar-subject').value = reply.subject || '';
    $('ar-body').innerHTML = richHtml(reply.body_html, reply.body_text);
    $('ar-once').checked = reply.once_per_sender !== false;
    $('ar-start').value = reply.starts_at ? isoDate(reply.starts_at) : '';
    $('ar-end').value = reply.ends_at ? isoDate(reply.ends_at) : '';
    $('ar-reset').hidden = !(account && account.id);

    $('ai-input').innerHTML = richHtml(ai.html, ai.text);
    renderSituations(ai.situations || []);
  }

  function accountPanelsRecord() {
    const aiHtml = $('ai-input').innerHTML.trim();
    return {
      signature: {
        html: $('sig-input').innerHTML.trim(),
        text: $('sig-input').innerText.trim(),
        on_new: $('sig-on-new').checked,
        on_reply: $('sig-on-reply').checked,
        above_quote: $('sig-above-quote').checked,
      },
      auto_reply: {
        enabled: $('ar-enabled').checked,
        subject: $('ar-subject').value.trim(),
        body_html: $('ar-body').innerHTML.trim(),
        body_text: $('ar-body').innerText.trim(),
        once_per_sender: $('ar-once').checked,
        starts_at: dateToUnix($('ar-start').value, false),
        ends_at: dateToUnix($('ar-end').value, true),
      },
      ai: { html: aiHtml, text: htmlToText(aiHtml), situations: collectSituations() },
    };
  }

  function renderSituations(list) {
    state.situations = (list || []).map((entry) => {
      return { id: entry.id || '', title: entry.title || '', html: richHtml(entry.html, entry.text) };
    });
    drawSituations();
  }

  function drawSituations() {
    const holder = $('ai-situations');
    holder.replaceChildren();
    state.situations.forEach((entry, index) => {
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
    title.addEventListener('input', () => { state.situations[index].title = title.value; });
    const remove = el('button', 'action', 'Remove');
    remove.type = 'button';
    remove.addEventListener('click', () => {
      collectSituations();
      state.situations.splice(index, 1);
      drawSituations();
    });
    head.append(title, remove);

    const editor = el('div', 'sig-editor');
    editor.contentEditable = 'true';
    editor.setAttribute('data-index', String(index));
    editor.innerHTML = entry.html;

    const toolbar = el('div', 'sig-toolbar');
    SITUATION_TOOLBAR.forEach((pair) => {
      const button = el('button', null, pair[1]);
      button.type = 'button';
      button.addEventListener('click', () => {
        editor.focus();
        document.execCommand(pair[0]);
      });
      toolbar.appendChild(button);
    });
    row.append(head, toolbar, editor);
    return row;
  }

  function collectSituations() {
    document.querySelectorAll('#ai-situations .sig-editor[data-index]').forEach((editor) => {
      const entry = state.situations[Number(editor.getAttribute('data-index'))];
      if (entry) entry.html = editor.innerHTML.trim();
    });
    return state.situations
      .map((entry) => {
        return { id: entry.id, title: entry.title.trim(), html: entry.html, text: htmlToText(entry.html) };
      })
      .filter((situation) => { return situation.title !== '' || situation.text !== ''; });
  }

  function addSituation() {
    state.situations = collectSituations().map((s) => { return { id: s.id, title: s.title, html: s.html }; });
    state.situations.push({ id: '', title: '', html: '', text: '' });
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
    $(editorId).focus();
  }

  async function resetAutoReplies() {
    const editing = state.editingAccount;
    if (!editing || !editing.id) return;
    try {
      await call('clear_auto_replies', { accountId: editing.id });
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
        $('ai-input').focus();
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

  return { accountPanelsRecord, buildAccountPanels, fillAccountPanels, htmlToText, wireAccountPanels };
})();
