// The bridge the shell injects into every app page (desktop/shell/bridge.js),
// run in Node against a stand-in for WebKit's script-message handler: what
// it posts, how it reads replies and delivers events, and that the page can
// neither see the key nor replace the bridge.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import * as acorn from '/usr/share/nodejs/acorn/dist/acorn.mjs';
import * as walk from '/usr/share/nodejs/acorn-walk/dist/walk.mjs';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const SOURCE = readFileSync(path.join(ROOT, 'desktop', 'shell', 'bridge.js'), 'utf8');

// A window whose handler answers each posted text with answer(text).
function pageWith(answer) {
  const posted = [];
  const window = {
    webkit: {
      messageHandlers: {
        tovra: { postMessage: (text) => { posted.push(JSON.parse(text)); return Promise.resolve(answer(text)); } },
      },
    },
  };
  const context = vm.createContext({ window, console, JSON, Promise, Map, Object, String });
  vm.runInContext(`${SOURCE.trimEnd()}(${JSON.stringify('the-key')}, ${JSON.stringify('main')});`, context);
  return { bridge: window.__TOVRA__, window, posted };
}

test('a call posts the key, the command and its arguments, and reads the reply', async () => {
  const { bridge, posted } = pageWith((text) => {
    const { cmd } = JSON.parse(text);
    return JSON.stringify(cmd === 'get_settings' ? { ok: true, value: { theme: 'dark' } }
      : { ok: false, value: 'no such command' });
  });
  assert.deepEqual(await bridge.core.invoke('get_settings'), { theme: 'dark' });
  await assert.rejects(bridge.core.invoke('nope', { a: 1 }), (error) => error === 'no such command');
  await bridge.dialog.ask('Delete?', { title: 'Tovra' }).catch(() => {});
  await bridge.opener.openUrl('https://example.test/').catch(() => {});
  assert.deepEqual(posted, [
    { key: 'the-key', cmd: 'get_settings', args: {} },
    { key: 'the-key', cmd: 'nope', args: { a: 1 } },
    { key: 'the-key', cmd: 'plugin:dialog|ask', args: { message: 'Delete?', title: 'Tovra' } },
    { key: 'the-key', cmd: 'plugin:opener|open_url', args: { url: 'https://example.test/' } },
  ]);
});

test('a long reply is taken part by part and read as one', async () => {
  const whole = JSON.stringify({ ok: true, value: { html: '<p>Grüße</p>'.repeat(3), text: 'Grüße 😀' } });
  const parts = [whole.slice(0, 10), whole.slice(10, 31), whole.slice(31)];
  const { bridge, posted } = pageWith((text) => {
    const { cmd, args } = JSON.parse(text);
    if (cmd === 'open_message') return JSON.stringify({ parts: parts.length, reply: 7 });
    return args.reply === 7 ? parts[args.index] : undefined;
  });
  assert.deepEqual(await bridge.core.invoke('open_message', { uid: 1 }), JSON.parse(whole).value);
  assert.deepEqual(posted.map(({ cmd, args }) => [cmd, args]), [
    ['open_message', { uid: 1 }],
    ['plugin:reply|part', { reply: 7, index: 0 }],
    ['plugin:reply|part', { reply: 7, index: 1 }],
    ['plugin:reply|part', { reply: 7, index: 2 }],
  ]);
});

test('a long reply whose part is no longer kept rejects the call', async () => {
  const { bridge } = pageWith((text) => {
    const { cmd } = JSON.parse(text);
    if (cmd === 'open_message') return JSON.stringify({ parts: 2, reply: 1 });
    return cmd === 'plugin:reply|part' && JSON.parse(text).args.index === 0 ? '{"ok":true,' : Promise.reject(new Error('gone'));
  });
  await assert.rejects(bridge.core.invoke('open_message'), (error) => error === 'no answer');
});

test('an answer that is no reply rejects the call', async () => {
  const { bridge } = pageWith(() => undefined);
  await assert.rejects(bridge.core.invoke('get_settings'), (error) => error === 'no answer');
});

test('events reach the listeners of their name until they stop listening', async () => {
  const { bridge, window } = pageWith(() => '{"ok":true,"value":null}');
  const heard = [];
  const stop = await bridge.event.listen('mail', (event) => heard.push(event));
  await bridge.event.listen('menu', () => heard.push('wrong listener'));
  window.__TOVRA_DELIVER__('mail', '{"count":2}');
  stop();
  window.__TOVRA_DELIVER__('mail', '{"count":3}');
  // Copied out of the page's realm to compare.
  assert.deepEqual(JSON.parse(JSON.stringify(heard)), [{ event: 'mail', payload: { count: 2 } }]);
});

test('the page cannot see the key or replace the bridge', () => {
  const { bridge, window } = pageWith(() => null);
  assert.equal(bridge.window.label, 'main');
  assert.ok(!JSON.stringify(Object.keys(bridge)).includes('the-key'));
  assert.ok(Object.isFrozen(bridge));
  assert.throws(() => { window.__TOVRA__ = 'replaced'; }, TypeError);
  assert.throws(() => { window.__TOVRA_DELIVER__ = 'replaced'; }, TypeError);
  assert.throws(() => { delete window.__TOVRA__; }, TypeError);
  assert.equal(window.__TOVRA__, bridge);
  assert.equal(typeof window.__TOVRA_DELIVER__, 'function');
});

test('the bridge is written as the front end writes its scripts: one function, no var', () => {
  const tree = acorn.parse(SOURCE, { ecmaVersion: 'latest', sourceType: 'script' });
  assert.equal(tree.body.length, 1);
  assert.equal(tree.body[0].expression.type, 'ArrowFunctionExpression');
  const kinds = [];
  walk.simple(tree, { VariableDeclaration: (node) => kinds.push(node.kind) });
  assert.ok(kinds.length > 0 && kinds.every((kind) => kind !== 'var'), `declarations: ${kinds.join(', ')}`);
});
