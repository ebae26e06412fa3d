// The bridge every app page gets before its own scripts: one frozen object,
// window.__TOVRA__, through which the page calls commands and hears events.
// The shell calls this function with the launch's invoke key and the
// window's label; the page never sees the key.
//
// Calls carry {key, cmd, args}; the reply is {ok, value}: value resolves the
// promise, or is the error sentence it rejects with. The shell's own services
// (dialogs, opener, window) are commands in the "plugin:" namespace.
//
// Both cross as JSON text, parsed once on the other side: WebKit copies one
// string between the processes far faster than it rebuilds an object graph
// value by value (a reply of 200 messages: about 3.5 ms as text, 25 ms and
// more as a value; bench-bridge-reply). Events come the same way, as the
// payload's JSON text.
((KEY, LABEL) => {
  'use strict';
  const { parse, stringify } = JSON;

  // A reply longer than a few megabytes (a whole message) comes as
  // {parts, reply}: the shell keeps its text and hands it over part by part,
  // so no string of its full length crosses between the processes.
  const wholeReply = async (handler, head) => {
    const parts = [];
    for (let index = 0; index < head.parts; index += 1) {
      const part = await handler.postMessage(stringify({ key: KEY, cmd: 'plugin:reply|part', args: { reply: head.reply, index } }))
        .catch(() => null);
      if (typeof part !== 'string') throw 'no answer';
      parts.push(part);
    }
    return parse(parts.join(''));
  };

  const post = (cmd, args) => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovra;
    if (!handler) return Promise.reject('the program is not reachable');
    let text;
    try {
      text = stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
    return handler.postMessage(text).then((answer) => {
      const head = typeof answer === 'string' ? parse(answer) : null;
      return head && typeof head.parts === 'number' ? wholeReply(handler, head) : head;
    }).then((reply) => {
      if (reply && reply.ok) return reply.value;
      throw reply ? reply.value : 'no answer';
    });
  };

  const listeners = new Map();
  let nextId = 1;
  Object.defineProperty(window, '__TOVRA_DELIVER__', {
    value: (name, payloadText) => {
      const payload = parse(payloadText);
      listeners.forEach((entry) => {
        if (entry.name !== name) return;
        try {
          entry.handler({ event: name, payload });
        } catch (error) {
          console.error(error);
        }
      });
    },
    writable: false, configurable: false, enumerable: false,
  });

  const withMessage = (message, options) => Object.assign({ message }, options || {});
  const bridge = {
    core: { invoke: (cmd, args) => post(cmd, args) },
    event: {
      listen: (name, handler) => {
        const id = nextId;
        nextId += 1;
        listeners.set(id, { name: String(name), handler });
        return Promise.resolve(() => { listeners.delete(id); });
      },
    },
    dialog: {
      ask: (message, options) => post('plugin:dialog|ask', withMessage(message, options)),
      message: (message, options) => post('plugin:dialog|message', withMessage(message, options)),
      open: (options) => post('plugin:dialog|open', options || {}),
      save: (options) => post('plugin:dialog|save', options || {}),
    },
    opener: {
      openUrl: (url) => post('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => post('plugin:opener|reveal_item_in_dir', { path }),
    },
    window: {
      label: LABEL,
      close: () => post('plugin:window|close', {}),
    },
    // The page's place, kept by the shell across a reload of the page after
    // its web process ended.
    page: {
      keep: (place) => post('plugin:page|keep', place),
      kept: () => post('plugin:page|kept', {}),
    },
  };
  Object.defineProperty(window, '__TOVRA__', { value: Object.freeze(bridge), writable: false, configurable: false });
})
