// Every command the main page calls is a row of the desktop program's command
// table, as the program itself prints it (tovra-test-host
// --print-command-table), and where the page writes the arguments out as an
// object, it sends only keys the row names and every key the row requires.
// The page is read with a JavaScript parser, so a call no test happens to
// make is checked too.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as acorn from '/usr/share/nodejs/acorn/dist/acorn.mjs';
import * as walk from '/usr/share/nodejs/acorn-walk/dist/walk.mjs';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// name → {keys: Set, required: Set}, from the printed table: a command a
// line, its name and then key=type for each argument, tab-separated; a type
// ending in "?" is optional.
export function commandTable(printed) {
  const table = new Map();
  for (const line of printed.split('\n').filter(Boolean)) {
    const [name, ...args] = line.split('\t');
    const parsed = args.map((arg) => {
      const at = arg.indexOf('=');
      return { key: arg.slice(0, at), optional: arg.endsWith('?') };
    });
    table.set(name, {
      keys: new Set(parsed.map((arg) => arg.key)),
      required: new Set(parsed.filter((arg) => !arg.optional).map((arg) => arg.key)),
    });
  }
  return table;
}

// Functions of the page that pass an argument on as a command name, and
// which one: call(cmd, args), quietly(cmd, args), quietText(cmd),
// actThenRefresh(cmd, …) and withPickedPath(kind, options, cmd, argsFor).
const CALLERS = { call: 0, quietly: 0, quietText: 0, actThenRefresh: 0, withPickedPath: 2 };
const TAKES_ARGUMENTS = new Set(['call', 'quietly']);

const isText = (node) => node.type === 'Literal' && typeof node.value === 'string';

// The command names an argument writes out: a string, or a choice between
// two strings (cond ? 'a' : 'b'); none for anything computed.
function namesIn(node) {
  if (isText(node)) return [node.value];
  if (node.type === 'ConditionalExpression' && isText(node.consequent) && isText(node.alternate)) {
    return [node.consequent.value, node.alternate.value];
  }
  return [];
}

// The keys of an object written out in full, or null (a variable, a spread,
// a computed key).
function literalKeys(node) {
  if (node === undefined) return [];
  if (node.type !== 'ObjectExpression') return null;
  const keys = [];
  for (const property of node.properties) {
    if (property.type !== 'Property' || property.computed) return null;
    keys.push(property.key.type === 'Identifier' ? property.key.name : String(property.key.value));
  }
  return keys;
}

// Every command a script names: {file, line, name, keys (or null)}.
export function commandsInScript(file, source) {
  const found = [];
  const tree = acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'script', locations: true });
  walk.simple(tree, {
    CallExpression(node) {
      // Only the page's own functions, called by their plain name.
      if (node.callee.type !== 'Identifier' || !(node.callee.name in CALLERS)) return;
      const at = CALLERS[node.callee.name];
      if (node.arguments.length <= at) return;
      const keys = TAKES_ARGUMENTS.has(node.callee.name) ? literalKeys(node.arguments[at + 1]) : null;
      for (const name of namesIn(node.arguments[at])) found.push({ file, line: node.loc.start.line, name, keys });
    },
  });
  return found;
}

export function pageCommands(dist) {
  const dir = path.join(dist, 'js');
  return readdirSync(dir).filter((name) => name.endsWith('.js')).sort()
    .flatMap((file) => commandsInScript(file, readFileSync(path.join(dir, file), 'utf8')));
}

// What is wrong with the calls against the table, a sentence each.
export function tableFaults(table, calls) {
  const faults = [];
  for (const { file, line, name, keys } of calls) {
    const row = table.get(name);
    if (!row) {
      faults.push(`${file}:${line}: ${name} is no command of the table`);
      continue;
    }
    if (keys === null) continue;
    keys.filter((key) => !row.keys.has(key)).forEach((key) => faults.push(`${file}:${line}: ${name} takes no ${key}`));
    [...row.required].filter((key) => !keys.includes(key))
      .forEach((key) => faults.push(`${file}:${line}: ${name} needs ${key}`));
  }
  return faults;
}

function printedTable() {
  const host = process.env.TOVRA_TEST_HOST;
  assert.ok(host, 'TOVRA_TEST_HOST names the test host, which prints the command table');
  return execFileSync(host, ['--print-command-table'], { encoding: 'utf8' });
}

test('the page calls only commands of the table, with the keys they take', () => {
  const table = commandTable(printedTable());
  const calls = pageCommands(path.join(ROOT, 'dist'));
  assert.deepEqual(tableFaults(table, calls), []);
  // The reading above finds the page's calls, not a few of them.
  assert.ok(new Set(calls.map((entry) => entry.name)).size > 60, 'the page names more than 60 commands');
});

test('a call the table does not have, or with other keys, is a fault', () => {
  const table = commandTable([
    'open_message\taccountId=text\tfolder=text\tuid=u32\tloadRemoteImages=bool?',
    'frontend_ready',
    '',
  ].join('\n'));
  assert.deepEqual([...table.get('open_message').required], ['accountId', 'folder', 'uid']);
  const page = `
    const Reader = (() => {
      function show(message) {
        call('open_message', { accountId: message.account, folder: message.folder, uid: message.uid });
        quietly('frontend_ready');
        call('open_mesage', { accountId: 'a', folder: 'f', uid: 1 });
        call('open_message', { accountId: 'a', folder: 'f', id: 1 });
        quietText(message.sent ? 'frontend_ready' : 'retire_window');
        call('open_message', message.args);
        api.call('not_a_command');
      }
      return { show };
    })();
  `;
  const calls = commandsInScript('reader.js', page);
  assert.deepEqual(calls.map((entry) => entry.name),
    ['open_message', 'frontend_ready', 'open_mesage', 'open_message', 'frontend_ready', 'retire_window', 'open_message']);
  assert.deepEqual(tableFaults(table, calls), [
    'reader.js:6: open_mesage is no command of the table',
    'reader.js:7: open_message takes no id',
    'reader.js:7: open_message needs uid',
    'reader.js:8: retire_window is no command of the table',
  ]);
});
