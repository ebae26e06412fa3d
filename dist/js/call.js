// Every back-end call of the page goes through call(), so a failure always
// reaches the user unless the caller asked for quiet. Command errors and the
// shell's refusals arrive as plain strings and are shown unchanged.
'use strict';

var SOMETHING_WENT_WRONG = 'Something went wrong.';

function errText(e, fallback) {
  if (typeof e === 'string' && e.trim() !== '') return e;
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  return fallback === undefined ? SOMETHING_WENT_WRONG : fallback;
}

async function call(cmd, args, options) {
  try {
    return await invoke(cmd, args);
  } catch (failure) {
    var text = errText(failure, SOMETHING_WENT_WRONG);
    if (!(options && options.quiet)) toast(text, 'error');
    throw new Error(text);
  }
}
