// Every command the main page calls is a row of the desktop program's command
// table (desktop/app/command_table.cpp), and where the page writes the
// arguments out as an object, it sends only keys the row names and every key
// the row requires. Read from the sources, so a call no test happens to make
// is checked too.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { tokenize } from '../../../scripts/frontend/js_tokens.mjs';

const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// name → {keys: Set, required: Set}, from the table's rows.
export function commandTable(source) {
  const constants = new Map();
  for (const m of source.matchAll(/const ArgSpec (\w+)\{\.key = "(\w+)", \.type = (\w+)/g)) {
    constants.set(m[1], { key: m[2], type: m[3] });
  }
  const table = new Map();
  for (const m of source.matchAll(/^ +\{"(\w+)", [AS], k(?:No)?State, \{(.*)\}\},?$/gm)) {
    const args = [...m[2].matchAll(/\{"(\w+)", (\w+)|\b(k[A-Z]\w*)\b/g)]
      .map((a) => (a[3] ? constants.get(a[3]) : { key: a[1], type: a[2] }))
      .filter(Boolean);
    table.set(m[1], {
      keys: new Set(args.map((a) => a.key)),
      required: new Set(args.filter((a) => !a.type.startsWith('optional_')).map((a) => a.key)),
    });
  }
  return table;
}

// Functions of the page that pass their argument on as a command name, and
// where: call(cmd, args), quietly(cmd, args), quietText(cmd), and
// withPickedPath(kind, options, cmd, argsFor).
const CALLERS = { call: 0, quietly: 0, quietText: 0, actThenRefresh: 0, withPickedPath: 2 };
const isPunct = (token, value) => token !== undefined && token.type === 'punct' && token.value === value;

// The arguments of the call whose '(' is at `open`: token ranges.
function callArguments(tokens, open) {
  const args = [];
  let depth = 0;
  let start = open + 1;
  for (let i = open + 1; i < tokens.length; i += 1) {
    const token = tokens[i];
    if (token.type === 'punct' && '([{'.includes(token.value)) depth += 1;
    if (token.type === 'punct' && ')]}'.includes(token.value)) {
      if (depth === 0) {
        if (i > start) args.push([start, i]);
        return args;
      }
      depth -= 1;
    }
    if (depth === 0 && isPunct(token, ',')) {
      args.push([start, i]);
      start = i + 1;
    }
  }
  return args;
}

// The top-level keys of an object literal spanning [from, to), or null when
// it is not one written out in full (a variable, a spread, a call).
function literalKeys(tokens, [from, to]) {
  if (!isPunct(tokens[from], '{') || !isPunct(tokens[to - 1], '}')) return null;
  const keys = [];
  let depth = 0;
  for (let i = from + 1; i < to - 1; i += 1) {
    const token = tokens[i];
    if (token.type === 'punct' && '([{'.includes(token.value)) depth += 1;
    if (token.type === 'punct' && ')]}'.includes(token.value)) depth -= 1;
    if (depth !== 0) continue;
    if (isPunct(token, '...')) return null;
    const starts = isPunct(tokens[i - 1], '{') || isPunct(tokens[i - 1], ',');
    if (starts && (token.type === 'name' || token.type === 'string')) keys.push(token.value);
  }
  return keys;
}

// Every command the page names: {file, line, name, keys (or null)}.
export function pageCommands(dist) {
  const found = [];
  const dir = path.join(dist, 'js');
  for (const file of readdirSync(dir).filter((name) => name.endsWith('.js')).sort()) {
    const tokens = tokenize(readFileSync(path.join(dir, file), 'utf8'));
    tokens.forEach((token, i) => {
      if (token.type !== 'name' || !(token.value in CALLERS) || !isPunct(tokens[i + 1], '(')) return;
      if (isPunct(tokens[i - 1], '.') || (tokens[i - 1] && tokens[i - 1].value === 'function')) return;
      const args = callArguments(tokens, i + 1);
      const at = CALLERS[token.value];
      if (args.length <= at) return;
      const [from, to] = args[at];
      // A name written out, or a choice between two: cond ? 'a' : 'b'.
      const names = tokens.slice(from, to).filter((part) => part.type === 'string').map((part) => part.value);
      const plain = to - from === 1 && tokens[from].type === 'string';
      const choice = names.length === 2 && tokens.slice(from, to).some((part) => isPunct(part, '?'));
      if (!plain && !choice) return;
      const keys = token.value === 'call' || token.value === 'quietly'
        ? (args[at + 1] ? literalKeys(tokens, args[at + 1]) : [])
        : null;
      for (const name of names) found.push({ file, line: token.line, name, keys });
    });
  }
  return found;
}

test('the page calls only commands of the table, with the keys they take', () => {
  const table = commandTable(readFileSync(path.join(ROOT, 'desktop', 'app', 'command_table.cpp'), 'utf8'));
  assert.ok(table.size > 70, `read ${table.size} rows of the command table`);
  const calls = pageCommands(path.join(ROOT, 'dist'));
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
  assert.deepEqual(faults, []);
  // The reading above finds the page's calls, not a few of them.
  assert.ok(new Set(calls.map((entry) => entry.name)).size > 60, 'the page names more than 60 commands');
});

test('the reading of the page refuses what the table does not have', () => {
  const table = commandTable([
    'const ArgSpec kUid{.key = "uid", .type = u32, .range = kMessageUids};',
    '      {"open_message", A, kState, {{"accountId", text}, {"folder", text}, kUid, {"loadRemoteImages", optional_boolean}}},',
    '      {"frontend_ready", S, kNoState, {}},',
  ].join('\n'));
  assert.deepEqual([...table.get('open_message').keys], ['accountId', 'folder', 'uid', 'loadRemoteImages']);
  assert.deepEqual([...table.get('open_message').required], ['accountId', 'folder', 'uid']);
  assert.deepEqual([...table.get('frontend_ready').keys], []);
});
