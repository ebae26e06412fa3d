// How a failure becomes the one sentence the user reads.
'use strict';

const Errors = (() => {
  const SOMETHING_WENT_WRONG = 'Something went wrong.';

  function errText(e, fallback) {
    if (typeof e === 'string' && e.trim() !== '') return e;
    if (e && typeof e.message === 'string' && e.message !== '') return e.message;
    return fallback === undefined ? SOMETHING_WENT_WRONG : fallback;
  }

  return { SOMETHING_WENT_WRONG, errText };
})();
