// The two ways the page reaches the program: named commands and broadcast
// events, both over the bridge object the shell puts into every page. The
// shell adds the launch's invoke key itself.
'use strict';

const Bridge = (() => {
  const { errText } = Errors;

  function invoke(cmd, args) {
    const bridge = window.__TOVRA__;
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== 'function') {
      return Promise.reject('the program is not reachable');
    }
    try {
      return Promise.resolve(bridge.core.invoke(cmd, args === undefined ? {} : args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // A refused subscription leaves the page without that event, but is never
  // silent.
  function listen(event, fn) {
    const reported = (error) => {
      console.error('could not subscribe to "' + event + '": ' + errText(error));
    };
    try {
      const bridge = window.__TOVRA__;
      return Promise.resolve(bridge.event.listen(event, fn)).catch(reported);
    } catch (error) {
      reported(error);
      return Promise.resolve();
    }
  }

  return { invoke, listen };
})();
