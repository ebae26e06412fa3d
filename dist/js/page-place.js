// Where the page is, kept with the shell as it changes: the mailbox shown and
// the message in the reading pane. The shell ends a web process that stops
// answering or passes its memory limit, and loads the page again after any
// end of its process; the page then comes back to the same place. (The
// composer is kept apart, by composer-keep.js.)
//
// The message about to be laid out is named to the shell before its body
// joins the page, and taken back once the page has drawn it: a page lost in
// between is lost to that message, which the program then shows as its text.
//
// Outside the desktop program (no page service on the bridge) nothing is kept.
'use strict';

const PagePlace = (() => {
  const { state } = State;

  // A change of place is kept this long after the last one.
  const KEEP_DELAY_MS = 400;
  // A drawn page has run a timer since: its layout and painting are done.
  const SETTLED_MS = 1000;
  // A hidden window draws no frames: its timer alone says it went on.
  const NO_FRAME_MS = 2000;

  let shown = null;    // the message in the reading pane
  let laying = null;   // the message being laid out
  let keepTimer = null;

  function service() {
    const bridge = window.__TOVRA__;
    return bridge && bridge.page && typeof bridge.page.keep === 'function' ? bridge.page : null;
  }

  function messageOf(record) {
    const place = { account_id: String(record.account_id), folder: String(record.folder), uid: Number(record.uid) };
    // The mailbox its UID was listed from goes with it, so the message opened
    // again after a reload is the one that was shown.
    if (Number.isInteger(record.uid_validity)) place.uid_validity = record.uid_validity;
    if (Number.isInteger(record.account_version)) place.account_version = record.account_version;
    return place;
  }

  function place() {
    return { accountId: state.accountId, folder: state.folder, shown, laying };
  }

  function keepNow() {
    clearTimeout(keepTimer);
    keepTimer = null;
    const page = service();
    if (!page) return Promise.resolve();
    let kept;
    try {
      kept = Promise.resolve(page.keep(place()));
    } catch (failure) {
      return Promise.resolve();
    }
    return kept.catch(() => {});
  }

  function keepSoon() {
    if (keepTimer === null) keepTimer = setTimeout(keepNow, KEEP_DELAY_MS);
  }

  // Resolves once the shell has been told, before the body is laid out.
  function layingOut(record) {
    shown = messageOf(record);
    laying = shown;
    return keepNow();
  }

  // The page has drawn the message named last (or gone on to another one).
  function drawn() {
    const named = laying;
    let done = false;
    const settle = () => {
      if (done) return;
      done = true;
      setTimeout(() => {
        if (laying !== named) return;
        laying = null;
        keepNow();
      }, SETTLED_MS);
    };
    requestAnimationFrame(() => requestAnimationFrame(settle));
    setTimeout(settle, NO_FRAME_MS);
  }

  function nothingShown() {
    shown = null;
    laying = null;
    keepSoon();
  }

  // The place kept before this page was loaded again, or null.
  async function kept() {
    const page = service();
    if (!page) return null;
    try {
      const place = await page.kept();
      return place && typeof place === 'object' ? place : null;
    } catch (failure) {
      return null;
    }
  }

  return { drawn, kept, layingOut, nothingShown };
})();
