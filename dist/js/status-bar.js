// The status bar's outbox badge.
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
