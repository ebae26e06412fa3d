// Every back-end call of the page goes through call(), so a failure always
// reaches the user unless the caller asked for quiet. Command errors and the
// shell's refusals arrive as plain strings and are shown unchanged.
'use strict';

const Call = (() => {
  const { SOMETHING_WENT_WRONG, errText } = Errors;
  const { invoke } = Bridge;
  const { toast } = Toast;

  async function call(cmd, args, options) {
    try {
      return await invoke(cmd, args);
    } catch (failure) {
      const text = errText(failure, SOMETHING_WENT_WRONG);
      if (!(options && options.quiet)) toast(text, 'error');
      throw new Error(text);
    }
  }

  return { call };
})();
