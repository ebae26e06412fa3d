// What the composer holds, kept by the program from the first keystroke on:
// the page may be ended and loaded again any number of times, and the
// program itself may end, without losing what was typed. The page sends the
// composer whenever it changes and takes it back as it starts; it never sends
// an empty composer on its own, only when the composer is sent, saved or
// discarded (the source gives null then). A composer that cannot be kept (a
// full disk) says so in the composer itself: its text would not outlive a
// crash.
'use strict';

const ComposerKeep = (() => {
  const { call } = Call;

  // The composer to keep, null when there is none, undefined while it is
  // being put back (nothing to say then).
  let source = () => undefined;
  let told = () => {};  // hears why the composer could not be kept, null once it is
  let sending = false;  // one call at a time, so the last one sent is the latest
  let again = false;    // changed while a call was on its way
  let done = Promise.resolve();  // settles once no call is on its way
  let settle = null;             // while one is

  function windowLabel() {
    const bridge = window.__TOVRA__;
    return bridge && bridge.window && typeof bridge.window.label === 'string' ? bridge.window.label : 'main';
  }

  function send(composer) {
    const label = windowLabel();
    if (composer === null) return call('forget_composer', { window: label }, { quiet: true });
    return call('keep_composer', { window: label, composer }, { quiet: true });
  }

  // The composer changed: kept at once, or once the call on its way is done
  // (changes made meanwhile go together in the next call).
  function changed() {
    if (sending) {
      again = true;
      return;
    }
    const composer = source();
    if (composer === undefined) return;
    if (!settle) done = new Promise((resolve) => { settle = resolve; });
    sending = true;
    send(composer)
      .then(() => { if (composer !== null) told(null); },
        (failure) => { if (composer !== null) told(failure.message); })
      .then(() => {
        sending = false;
        if (again) {
          again = false;
          changed();
        }
        if (!sending && settle) {
          settle();
          settle = null;
        }
      });
  }

  // Settles once the program has what the page last gave it.
  function settled() {
    return done;
  }

  // given: () => the composer to keep (see source); onKept(reason): the
  // reason it could not be kept, null once it is.
  function connect(given, onKept) {
    source = given;
    if (onKept) told = onKept;
  }

  // The composer kept for this window, or null. opensLink: the page opens a
  // mailto: link's composer, so what an ended run left opens in windows of
  // its own.
  async function kept(opensLink) {
    const args = opensLink ? { window: windowLabel(), opensLink: true } : { window: windowLabel() };
    try {
      const composer = await call('kept_composer', args, { quiet: true });
      return composer && typeof composer === 'object' ? composer : null;
    } catch (failure) {
      return null;
    }
  }

  return { changed, connect, kept, settled };
})();
