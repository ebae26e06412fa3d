// Every back-end call of the page goes through call(), so a failure always
// reaches the user unless the caller asked for quiet. Command errors and the
// shell's refusals arrive as plain strings and are shown unchanged; a call
// stopped by a change of its account arrives as {stopped, message}.
'use strict';

const Call = (() => {
  const { SOMETHING_WENT_WRONG, errText } = Errors;
  const { invoke } = Bridge;
  const { toast } = Toast;

  // A save or removal of the account stopped the call: what it was doing is
  // replaced and the page redraws from the saved account, so no toast says
  // it failed. It still settles, so whoever waits on it (a dialog's disabled
  // button) carries on; callers that would take it for a failure of the
  // account's server ask wasStopped first.
  function stoppedError(failure) {
    const error = new Error(errText(failure, SOMETHING_WENT_WRONG));
    error.stopped = true;
    return error;
  }

  function wasStopped(failure) {
    return !!failure && failure.stopped === true;
  }

  // A stopped call that nobody waits on is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (wasStopped(event.reason)) event.preventDefault();
  });

  // The back end's sentence for a folder whose rows it dropped because its
  // UIDs name other messages now: the page drops them too, at once.
  const CLEARED = / changed on the server; its list was cleared/;
  const clearedListeners = [];

  function onListCleared(listener) {
    clearedListeners.push(listener);
  }

  async function call(cmd, args, options) {
    try {
      return await invoke(cmd, args);
    } catch (failure) {
      if (wasStopped(failure)) throw stoppedError(failure);
      const text = errText(failure, SOMETHING_WENT_WRONG);
      if (CLEARED.test(text) && args && typeof args.accountId === 'string' && typeof args.folder === 'string') {
        clearedListeners.forEach((listener) => listener(args.accountId, args.folder));
      }
      if (!(options && options.quiet)) toast(text, 'error');
      throw new Error(text);
    }
  }

  return { call, onListCleared, wasStopped };
})();
