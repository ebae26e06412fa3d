// The reading area.
'use strict';

// The message a window was opened for; drawn by the reading pane's own code.
async function openMessage(record) {
  state.selectedKey = [record.account_id, record.folder, record.uid].join('/');
}
