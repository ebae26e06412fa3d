// The outbox dialog: what waits to be sent and why, with retry, discard and
// "Send now". It is drawn from the back end at every opening and after every
// action; it keeps no copy of the queue.
'use strict';

const Outbox = (() => {
  const { $, el, makeButton } = Dom;
  const { errText } = Errors;
  const { toast } = Toast;
  const { call } = Call;
  const { confirmDialog, hideModal, showModal } = Dialogs;
  const { refreshOutboxCount, sendAndReceiveNow } = StatusBar;

  function countedWord(n, one, many) {
    return n + ' ' + (n === 1 ? one : many);
  }

  function subjectOf(entry) {
    return entry.subject ? entry.subject : '(no subject)';
  }

  function outboxDetails(entry) {
    const parts = [];
    if (entry.account_name) parts.push(entry.account_name);
    parts.push('to ' + (Array.isArray(entry.to) ? entry.to.join(', ') : ''));
    if (entry.automatic) parts.push('automatic reply');
    const attempts = Number(entry.attempts) || 0;
    if (entry.stalled) parts.push('gave up after ' + attempts + ' tries — ' + (entry.last_error || ''));
    else if (attempts > 0) parts.push(countedWord(attempts, 'attempt', 'attempts') + ' — ' + (entry.last_error || ''));
    return parts.join(' · ');
  }

  // A row's button: act() resolves true when the queue changed, and the dialog
  // is drawn again; a failed command has shown its toast and leaves it as drawn.
  function outboxRowButton(label, className, act) {
    const control = makeButton(label, className);
    control.addEventListener('click', async () => {
      try {
        if (!(await act())) return;
      } catch (failure) {
        return;
      }
      await renderOutbox();
    });
    return control;
  }

  function outboxRow(entry) {
    const row = el('div', 'account-row');
    const text = el('div', 'acct-text');
    text.appendChild(el('div', 'acct-name', subjectOf(entry)));
    text.appendChild(el('div', 'acct-mail', outboxDetails(entry)));
    row.appendChild(text);
    const buttons = el('div', 'row-btns');
    if (entry.stalled) {
      buttons.appendChild(outboxRowButton('Try again', 'action', async () => {
        await call('retry_queued', { id: entry.id });
        return true;
      }));
    }
    buttons.appendChild(outboxRowButton('Cancel', 'action del', async () => {
      const question = '"' + subjectOf(entry) + '" will be removed from the outbox without being sent.';
      if (!(await confirmDialog('Discard this message?', question, 'Discard'))) return false;
      await call('cancel_queued', { id: entry.id });
      return true;
    }));
    row.appendChild(buttons);
    return row;
  }

  // Messages whose files are damaged never go: how many, and where they are.
  async function showDamagedOutbox() {
    const damaged = await call('outbox_damaged', {}, { quiet: true }).catch(() => null);
    const count = damaged && Number(damaged.count) > 0 ? Number(damaged.count) : 0;
    const line = $('outbox-damaged');
    line.hidden = count === 0;
    line.textContent = count === 0 ? '' : countedWord(count, 'damaged message', 'damaged messages') + " can't be sent — " +
      (count === 1 ? 'it is' : 'they are') + ' kept in ' + String(damaged.folder) + '.';
  }

  async function renderOutbox() {
    const queue = await refreshOutboxCount();
    const rows = $('outbox-rows');
    rows.replaceChildren();
    if (queue.length === 0) {
      const empty = el('div', 'empty-state');
      empty.appendChild(el('h3', null, 'Nothing waiting'));
      empty.appendChild(el('p', null, "Everything you've written has been delivered."));
      rows.appendChild(empty);
    }
    queue.forEach((entry) => { rows.appendChild(outboxRow(entry)); });
    $('outbox-send').disabled = queue.length === 0;
    await showDamagedOutbox();
    showModal('outbox-modal');
    return queue;
  }

  function showOutboxProgress(text, failed) {
    const progress = $('outbox-progress');
    progress.hidden = false;
    progress.classList.toggle('failed', failed);
    progress.querySelector('.spinner').hidden = failed;
    $('outbox-progress-text').textContent = text;
  }

  async function openOutbox() {
    const progress = $('outbox-progress');
    progress.hidden = true;
    progress.classList.remove('failed');
    progress.querySelector('.spinner').hidden = false;
    return renderOutbox();
  }

  function leftMessage(report, left) {
    const sent = report && Number(report.sent) > 0 ? Number(report.sent) : 0;
    if (sent > 0) return 'Sent ' + sent + '. ' + left + ' still waiting — see below.';
    return "Couldn't send " + (left === 1 ? 'it' : 'them') + ' — see below.';
  }

  async function sendOutbox() {
    $('outbox-send').disabled = true;
    showOutboxProgress('Sending…', false);
    let message;
    try {
      const report = await call('send_now', {}, { quiet: true });
      const left = await renderOutbox();
      if (left.length === 0) {
        hideModal('outbox-modal');
        $('outbox-progress').hidden = true;
        const sent = report && Number(report.sent) || 0;
        toast(sent === 1 ? 'Message sent' : sent + ' messages sent');
        return;
      }
      message = leftMessage(report, left.length);
    } catch (failure) {
      await renderOutbox();
      message = errText(failure, 'Could not send');
    }
    showOutboxProgress(message, true);
    await refreshOutboxCount();
  }

  function wireOutbox() {
    $('outbox-btn').addEventListener('click', openOutbox);
    $('outbox-send').addEventListener('click', sendOutbox);
    $('send-receive-btn').addEventListener('click', sendAndReceiveNow);
  }

  return { openOutbox, renderOutbox, sendOutbox, showOutboxProgress, wireOutbox };
})();
