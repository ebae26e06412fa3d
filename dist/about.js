// The About window: the version line from build-info.js, and the site link
// opened in the user's browser rather than inside this window.
(function () {
  'use strict';

  var SITE = 'https://tovra.email';
  var build = window.__BUILD__ || {};

  document.getElementById('ver').textContent =
    'version ' + (build.version || '0.1.0') + ' · ' + (build.date || '');

  document.getElementById('site').addEventListener('click', function (event) {
    event.preventDefault();
    var bridge = window.__TOVRA__;
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== 'function') return;
    try {
      Promise.resolve(bridge.core.invoke('open_external', { url: SITE })).catch(function () {});
    } catch (ignored) {
      // A bridge that throws is treated like one that failed: nothing to show.
    }
  });
})();
