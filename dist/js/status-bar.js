// The status bar: what the back end is doing, the outbox badge and the
// send-and-receive button.
'use strict';

const StatusBar = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { call } = Call;
  const { setTip } = Tooltips;
  const { renderAccounts } = Sidebar;
  const { loadMessages } = Mailbox;

  function showOutboxCount(n) {
    const button = $('outbox-btn');
    if (button) button.hidden = n === 0;
    const count = $('outbox-count');
    if (count) count.textContent = String(n);
  }

  // The queue read in the background: an empty one when it cannot be read.
  async function refreshOutboxCount() {
    let queue = await call('list_outbox', {}, { quiet: true }).catch(() => []);
    if (!Array.isArray(queue)) queue = [];
    showOutboxCount(queue.length);
    return queue;
  }

  let busyNow = false;

  // Busy: the spinner turns and no second pass can be asked for from here. A
  // text cut short by the window's width can be read whole in its tooltip.
  function setStatus(text, busy) {
    busyNow = !!busy;
    const status = $('status-text');
    if (status) {
      status.textContent = text;
      if (status.scrollWidth > status.clientWidth) setTip(status, text);
      else status.removeAttribute('data-tip');
    }
    const spinner = $('status-spinner');
    if (spinner) spinner.hidden = !busy;
    const button = $('send-receive-btn');
    if (button) {
      button.classList.toggle('busy', !!busy);
      button.disabled = !!busy;
    }
  }

  // What a receive pass said of the accounts it asked: one it could not reach
  // is marked with its sentence, one it reached loses its mark, and one it
  // did not ask (paused, added meanwhile) keeps what was known of it.
  function applyAccountProblems(problems, reached) {
    const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
    const reachedIds = new Set(Array.isArray(reached) ? reached.map(String) : []);
    state.accounts.forEach((account) => {
      if (has(problems, account.id)) account.problem = String(problems[account.id]);
      else if (reachedIds.has(account.id)) delete account.problem;
    });
    renderAccounts();
  }

  // "Ready" only while every account could be reached; otherwise which one
  // could not, and why.
  function idleStatus() {
    const lines = state.accounts.filter((account) => account.problem)
      .map((account) => (account.name || account.email) + ': ' + account.problem);
    return lines.length > 0 ? lines.join(' · ') : 'Ready';
  }

  // The page learnt of an account being reached or not outside a pass: the
  // bar says so at once, unless a pass is reporting its progress.
  function showAccountProblems() {
    if (!busyNow) setStatus(idleStatus(), false);
  }

  // A pass of the back end started or ended, in any window.
  function onActivity(event) {
    const payload = event && event.payload && typeof event.payload === 'object' ? event.payload : {};
    const problems = payload.account_problems;
    if (problems && typeof problems === 'object') applyAccountProblems(problems, payload.accounts_reached);
    if (payload.running) {
      setStatus((payload.kind === 'send' ? 'Sending' : 'Checking for new mail') + '…', true);
    } else {
      const summary = typeof payload.summary === 'string' ? payload.summary : '';
      setStatus(summary !== '' ? summary : idleStatus(), false);
    }
    if (typeof payload.outbox === 'number') showOutboxCount(payload.outbox);
  }

  // New mail first: it is what the user usually waits for, and an automatic
  // reply needs it before it has anything to answer. Failures show through the
  // passes' own activity events.
  async function sendAndReceiveNow() {
    await call('receive_all', {}, { quiet: true }).catch(() => {});
    await call('send_all', {}, { quiet: true }).catch(() => {});
    await refreshOutboxCount();
    if (state.view === 'mail') await loadMessages(false);
  }

  return { onActivity, refreshOutboxCount, sendAndReceiveNow, setStatus, showAccountProblems, showOutboxCount };
})();
