// The status bar: what the back end is doing, the outbox badge and the
// send-and-receive button.
'use strict';

function showOutboxCount(n) {
  var button = $('outbox-btn');
  if (button) button.hidden = n === 0;
  var count = $('outbox-count');
  if (count) count.textContent = String(n);
}

// The queue read in the background: an empty one when it cannot be read.
async function refreshOutboxCount() {
  var queue = await call('list_outbox', {}, { quiet: true }).catch(function () { return []; });
  if (!Array.isArray(queue)) queue = [];
  showOutboxCount(queue.length);
  return queue;
}

// Busy: the spinner turns and no second pass can be asked for from here. A
// text cut short by the window's width can be read whole in its tooltip.
function setStatus(text, busy) {
  var status = $('status-text');
  if (status) {
    status.textContent = text;
    if (status.scrollWidth > status.clientWidth) setTip(status, text);
    else status.removeAttribute('data-tip');
  }
  var spinner = $('status-spinner');
  if (spinner) spinner.hidden = !busy;
  var button = $('send-receive-btn');
  if (button) {
    button.classList.toggle('busy', !!busy);
    button.disabled = !!busy;
  }
}

// What the last receive pass said of each account: an account it could not
// reach keeps its sentence until a pass reaches it again.
function applyAccountProblems(problems) {
  state.accounts.forEach(function (account) {
    if (Object.prototype.hasOwnProperty.call(problems, account.id)) account.problem = String(problems[account.id]);
    else delete account.problem;
  });
  renderAccounts();
}

// "Ready" only while every account could be reached; otherwise which one
// could not, and why.
function idleStatus() {
  var lines = state.accounts.filter(function (account) { return account.problem; }).map(function (account) {
    return (account.name || account.email) + ': ' + account.problem;
  });
  return lines.length > 0 ? lines.join(' · ') : 'Ready';
}

// A pass of the back end started or ended, in any window.
function onActivity(event) {
  var payload = event && event.payload && typeof event.payload === 'object' ? event.payload : {};
  var problems = payload.account_problems;
  if (problems && typeof problems === 'object') applyAccountProblems(problems);
  if (payload.running) {
    setStatus((payload.kind === 'send' ? 'Sending' : 'Checking for new mail') + '…', true);
  } else {
    var summary = typeof payload.summary === 'string' ? payload.summary : '';
    setStatus(summary !== '' ? summary : idleStatus(), false);
  }
  if (typeof payload.outbox === 'number') showOutboxCount(payload.outbox);
}

// New mail first: it is what the user usually waits for, and an automatic
// reply needs it before it has anything to answer. Failures show through the
// passes' own activity events.
async function sendAndReceiveNow() {
  await call('receive_all', {}, { quiet: true }).catch(function () {});
  await call('send_all', {}, { quiet: true }).catch(function () {});
  await refreshOutboxCount();
  if (state.view === 'mail' && typeof loadMessages === 'function') await loadMessages(false);
}
