// The bridge object the shell puts into every page, defined over the test
// host instead: commands go to POST /invoke and events come from GET /events
// (both relayed by the test driver through the binding __rigInvoke and the
// function __rigDeliver, so the page's own content-security policy stays as
// the program serves it). Dialogs are answered from a queue the test fills;
// dialogs, opener calls, window operations and every command call are
// recorded in window.__RIG__. A test can make commands fail (failing:
// {command: sentence}) or answer a value of its own (answering), and hold
// back the replies of a command's first calls (delaying: {command: [ms, …]}),
// so that replies arrive in another order than the calls.
//
// Runs as an init script, before the page's own scripts: it must not use
// anything outside itself.
export function installFakeBridge(options) {
  const GRANTED = /^(main|splashscreen|about|compose-.*|msg-.*)$/;
  const rig = {
    label: options.label,
    calls: [],
    failing: Object.assign({}, options.failing || {}),
    answering: Object.assign({}, options.answering || {}),
    delaying: JSON.parse(JSON.stringify(options.delaying || {})),
    answers: [],
    settled: [],  // commands whose held-back reply has been handed over
    dialogs: [],
    opened: [],
    closed: false,
    listeners: [],
  };
  Object.defineProperty(window, '__RIG__', { value: rig, writable: false, configurable: false });

  const held = (cmd, reply) => {
    const delays = rig.delaying[cmd];
    const ms = Array.isArray(delays) && delays.length ? delays.shift() : 0;
    const later = (settle) => setTimeout(() => { rig.settled.push(cmd); settle(); }, ms);
    return ms ? reply.then((value) => new Promise((resolve) => later(() => resolve(value))),
      (error) => new Promise((resolve, reject) => later(() => reject(error)))) : reply;
  };

  const answerCall = (cmd, args) => {
    rig.calls.push({ cmd: String(cmd), args: args === undefined ? {} : args });
    if (Object.prototype.hasOwnProperty.call(rig.failing, cmd)) return Promise.reject(rig.failing[cmd]);
    if (Object.prototype.hasOwnProperty.call(rig.answering, cmd)) return Promise.resolve(rig.answering[cmd]);
    return window.__rigInvoke(String(cmd), args === undefined ? {} : args).then((reply) => {
      if (reply.ok) return reply.value;
      throw reply.value;
    });
  };

  const invoke = (cmd, args) => held(String(cmd), answerCall(cmd, args));

  Object.defineProperty(window, '__rigDeliver', {
    value: (name, payload) => {
      rig.listeners.forEach((entry) => {
        if (entry.name !== name) return;
        try {
          entry.handler({ event: name, payload });
        } catch (error) {
          console.error(error);
        }
      });
    },
    writable: false,
    configurable: false,
  });

  const answer = (record, fallback) => {
    rig.dialogs.push(record);
    return Promise.resolve(rig.answers.length ? rig.answers.shift() : fallback);
  };
  const refusedOutsideGrant = (what) =>
    GRANTED.test(rig.label) ? null : Promise.reject(`${what} not allowed for window ${rig.label}`);

  const bridge = {
    core: { invoke },
    event: {
      listen(name, handler) {
        const refused = refusedOutsideGrant('event.listen');
        if (refused) return refused;
        const entry = { name: String(name), handler };
        rig.listeners.push(entry);
        return Promise.resolve(() => rig.listeners.splice(rig.listeners.indexOf(entry), 1));
      },
    },
    dialog: {
      ask: (message, more) => refusedOutsideGrant('dialog.ask') || answer({ kind: 'ask', message, ...more }, false),
      message: (message, more) => refusedOutsideGrant('dialog.message') || answer({ kind: 'message', message, ...more }, null),
      open: (more) => refusedOutsideGrant('dialog.open') || answer({ kind: 'open', ...more }, null),
      save: (more) => refusedOutsideGrant('dialog.save') || answer({ kind: 'save', ...more }, null),
    },
    opener: {
      openUrl(url) {
        rig.opened.push({ kind: 'url', target: url });
        return refusedOutsideGrant('opener.openUrl') || Promise.resolve(null);
      },
      revealItemInDir(path) {
        rig.opened.push({ kind: 'reveal', target: path });
        return refusedOutsideGrant('opener.revealItemInDir') || Promise.resolve(null);
      },
    },
    window: {
      label: options.label,
      close() {
        rig.closed = true;
        return Promise.resolve(null);
      },
    },
  };
  Object.defineProperty(window, '__TOVRA__', { value: Object.freeze(bridge), writable: false, configurable: false });
}
