// The About window: the version line from build-info.js, and the site link
// opened in the user's browser rather than inside this window.
(function () {
  'use strict';

  const SITE = 'https://tovra.email';
  const build = window.__BUILD__ || {};

  document.getElementById('ver').textContent =
    'version ' + (build.version || '0.1.0') + ' · ' + (build.date || '');

  document.getElementById('site').addEventListener('click', (event) => {
    event.preventDefault();
    const bridge = window.__TOVRA__;
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== 'function') return;
    try {
      Promise.resolve(bridge.core.invoke('open_external', { url: SITE })).catch(() => {});
    } catch (ignored) {
      // A bridge that throws is treated like one that failed: nothing to show.
    }
  });
})();
