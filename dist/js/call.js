// Every back-end call of the page goes through call(), so a failure always
// reaches the user unless the caller asked for quiet. Command errors and the
// shell's refusals arrive as plain strings and are shown unchanged; a call
// stopped by a change of its account arrives as {stopped, message}.
'use strict';

const Call = (() => {
  const { SOMETHING_WENT_WRONG, errText } = Errors;
  const { invoke } = Bridge;
  const { toast } = Toast;

  async function call(cmd, args, options) {
    try {
      return await invoke(cmd, args);
    } catch (failure) {
      // A save or removal of the account stopped this call: what it was
      // doing is replaced, and the page redraws from the saved account, so
      // neither a failure nor an answer is owed.
      if (failure && failure.stopped === true) return new Promise(() => {});
      const text = errText(failure, SOMETHING_WENT_WRONG);
      if (!(options && options.quiet)) toast(text, 'error');
      throw new Error(text);
    }
  }

  return { call };
})();
