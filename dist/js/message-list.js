// The message list column.
'use strict';

// First run: nothing to list yet.
function renderNoAccounts() {
  var list = $('msg-list');
  if (list) list.replaceChildren();
}
