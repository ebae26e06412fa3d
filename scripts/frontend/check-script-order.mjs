#!/usr/bin/env node
// Checks the shape of the main page's scripts (dist/js, loaded by
// dist/index.html as plain scripts in one shared scope):
//   - index.html loads every file of dist/js, each once;
//   - each file declares one top-level name, its namespace, named after the
//     file (message-list.js → MessageList);
//   - a file names what it uses of other files in its opening lines,
//     `const { a, b } = Other;`, uses every name it takes there, and
//     mentions no other file's namespace anywhere else;
//   - every file it uses loads before it, so no two files use each other;
//   - the browser tests (desktop/tests/browser) never reach into the page's
//     shared record: they act as the user does or through a feature's
//     namespace.
//
//   node check-script-order.mjs [DIST [TESTS]]   (default: the repository's)
//
// Prints one line per fault and exits 1, or exits 0 with one line saying so.

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { tokenize } from './js_tokens.mjs';

const DECLARATIONS = new Set(['var', 'let', 'const', 'function', 'class']);

export function namespaceOf(file) {
  return path.basename(file, '.js').split('-').map((word) => word[0].toUpperCase() + word.slice(1)).join('');
}

// The js/… scripts of the page, in the order it loads them.
export function pageScripts(html) {
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1].replace(/^\.\//, ''))
    .filter((src) => src.startsWith('js/'));
}

const isPunct = (token, value) => token !== undefined && token.type === 'punct' && token.value === value;

// Names declared outside every block, with their lines.
function topLevelNames(tokens) {
  const names = [];
  let depth = 0;
  tokens.forEach((token, i) => {
    if (token.type === 'punct' && '{(['.includes(token.value)) depth += 1;
    if (token.type === 'punct' && '})]'.includes(token.value)) depth -= 1;
    if (depth !== 0 || token.type !== 'name' || !DECLARATIONS.has(token.value)) return;
    const next = tokens[i + 1];
    if (next && next.type === 'name') names.push({ name: next.value, line: token.line });
    else if (next) names.push({ name: '(a destructuring)', line: token.line });
  });
  return names;
}

// `const { a, b: c } = Other;` ending at index `at` (the name Other): the
// local names it makes, or null when the use is not such a statement.
function takenNames(tokens, at) {
  if (!isPunct(tokens[at - 1], '=') || !isPunct(tokens[at + 1], ';') || !isPunct(tokens[at - 2], '}')) return null;
  const names = [];
  let i = at - 3;
  for (; i >= 0 && !isPunct(tokens[i], '{'); i -= 1) {
    const token = tokens[i];
    if (token.type === 'name' && (isPunct(tokens[i - 1], '{') || isPunct(tokens[i - 1], ',') || isPunct(tokens[i - 1], ':'))) {
      if (!isPunct(tokens[i + 1], ':')) names.push(token.value);
    } else if (!isPunct(token, ',') && !isPunct(token, ':')) {
      return null;
    }
  }
  if (i < 1 || tokens[i - 1].type !== 'name' || tokens[i - 1].value !== 'const') return null;
  return names;
}

function nameCount(tokens, name) {
  return tokens.filter((token, i) => token.type === 'name' && token.value === name &&
    !isPunct(tokens[i - 1], '.') && !isPunct(tokens[i - 1], '?.')).length;
}

// One cycle through each group of files that use each other (a strongly
// connected part of the graph file → files it uses), as a path.
function cycles(files, uses) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const groups = [];
  const visit = (file) => {
    index.set(file, index.size);
    low.set(file, index.get(file));
    stack.push(file);
    for (const next of uses.get(file) || []) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file), low.get(next)));
      } else if (stack.includes(next)) {
        low.set(file, Math.min(low.get(file), index.get(next)));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const group = stack.splice(stack.indexOf(file));
    if (group.length > 1) groups.push(group);
  };
  files.forEach((file) => { if (!index.has(file)) visit(file); });
  // The shortest way round from the group's first file back to it.
  return groups.map((group) => {
    const first = files.find((file) => group.includes(file));
    const previous = new Map([[first, null]]);
    const queue = [first];
    while (queue.length) {
      const file = queue.shift();
      for (const next of uses.get(file) || []) {
        if (next === first) {
          const path = [first];
          for (let at = file; at !== null; at = previous.get(at)) path.unshift(at);
          return path;
        }
        if (group.includes(next) && !previous.has(next)) {
          previous.set(next, file);
          queue.push(next);
        }
      }
    }
    return group;
  });
}

export function checkScripts(dist) {
  const faults = [];
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const loaded = pageScripts(html);
  const onDisk = readdirSync(path.join(dist, 'js')).filter((name) => name.endsWith('.js')).map((name) => `js/${name}`);
  onDisk.filter((file) => !loaded.includes(file)).forEach((file) => faults.push(`${file}: index.html does not load it`));
  loaded.filter((file, i) => loaded.indexOf(file) !== i).forEach((file) => faults.push(`${file}: index.html loads it twice`));
  const files = [...new Set(loaded)].filter((file) => {
    if (existsSync(path.join(dist, file))) return true;
    faults.push(`${file}: index.html loads it, but there is no such file`);
    return false;
  });

  const fileOf = new Map(files.map((file) => [namespaceOf(file), file]));
  const uses = new Map();
  for (const file of files) {
    let tokens;
    try {
      tokens = tokenize(readFileSync(path.join(dist, file), 'utf8'));
    } catch (error) {
      faults.push(`${file}: cannot be read as JavaScript: ${error.message}`);
      continue;
    }
    const own = namespaceOf(file);
    const names = topLevelNames(tokens);
    if (names.length !== 1 || names[0].name !== own) {
      const listed = names.map((entry) => `${entry.name} (line ${entry.line})`).join(', ') || 'none';
      faults.push(`${file}: declares ${listed} at the top level; it should declare only ${own}`);
    }
    const used = new Set();
    tokens.forEach((token, i) => {
      if (token.type !== 'name' || token.value === own || !fileOf.has(token.value)) return;
      if (isPunct(tokens[i - 1], '.') || isPunct(tokens[i - 1], '?.')) return;
      used.add(fileOf.get(token.value));
      const taken = takenNames(tokens, i);
      if (taken === null) {
        faults.push(`${file}:${token.line}: uses ${token.value} outside its opening \`const { … } = ${token.value};\``);
        return;
      }
      taken.filter((name) => nameCount(tokens, name) < 2)
        .forEach((name) => faults.push(`${file}:${token.line}: takes ${name} from ${token.value} but never uses it`));
    });
    uses.set(file, used);
    for (const other of used) {
      if (files.indexOf(other) > files.indexOf(file)) {
        faults.push(`${file}: uses ${namespaceOf(other)} of ${other}, which index.html loads after it`);
      }
    }
  }
  for (const cycle of cycles(files, uses)) faults.push(`these files use each other: ${cycle.join(' → ')}`);
  return { faults, files };
}

// Each use of State.state, or of a name `state` read as a record, in the
// tests' files.
export function checkTests(dir) {
  const faults = [];
  for (const name of readdirSync(dir).filter((file) => file.endsWith('.mjs')).sort()) {
    const tokens = tokenize(readFileSync(path.join(dir, name), 'utf8'));
    tokens.forEach((token, i) => {
      if (token.type !== 'name' || isPunct(tokens[i - 1], '.') || isPunct(tokens[i - 1], '?.')) return;
      const shared = token.value === 'State' ? isPunct(tokens[i + 1], '.') && tokens[i + 2]?.value === 'state'
        : token.value === 'state' && (isPunct(tokens[i + 1], '.') || isPunct(tokens[i + 1], '?.'));
      if (shared) {
        faults.push(`${name}:${token.line}: reads the page's shared state; act as the user does or through a feature's namespace`);
      }
    });
  }
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
  const dist = process.argv[2] || path.join(root, 'dist');
  const tests = process.argv[3] || (process.argv[2] ? null : path.join(root, 'desktop', 'tests', 'browser'));
  const { faults, files } = checkScripts(dist);
  if (tests) faults.push(...checkTests(tests));
  if (faults.length) {
    faults.forEach((fault) => console.log(fault));
    process.exit(1);
  }
  console.log(`${files.length} scripts, each one namespace, load after every script they use`);
}
