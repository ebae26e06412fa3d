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

import * as acorn from '/usr/share/nodejs/acorn/dist/acorn.mjs';
import * as walk from '/usr/share/nodejs/acorn-walk/dist/walk.mjs';

function parse(source, sourceType) {
  return acorn.parse(source, { ecmaVersion: 'latest', sourceType, locations: true });
}

export function namespaceOf(file) {
  return path.basename(file, '.js').split('-').map((word) => word[0].toUpperCase() + word.slice(1)).join('');
}

// The js/… scripts of the page, in the order it loads them.
export function pageScripts(html) {
  return [...html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1].replace(/^\.\//, ''))
    .filter((src) => src.startsWith('js/'));
}

// Names the script declares outside every function and block, with their lines.
function topLevelNames(tree) {
  const names = [];
  for (const statement of tree.body) {
    const line = statement.loc.start.line;
    if (statement.type === 'VariableDeclaration') {
      for (const declarator of statement.declarations) {
        names.push({ name: declarator.id.type === 'Identifier' ? declarator.id.name : '(a destructuring)', line });
      }
    } else if (statement.type === 'FunctionDeclaration' || statement.type === 'ClassDeclaration') {
      names.push({ name: statement.id.name, line });
    }
  }
  return names;
}

// The local names `const { a, b: c } = Other;` makes, when `use` (the name
// Other) is the whole of such a statement's right-hand side; else null.
function takenNames(use, ancestors) {
  const [declaration, declarator] = ancestors.slice(-3, -1);
  if (declarator?.type !== 'VariableDeclarator' || declarator.init !== use || declaration.kind !== 'const' ||
      declaration.declarations.length !== 1 || declarator.id.type !== 'ObjectPattern') {
    return null;
  }
  const names = [];
  for (const property of declarator.id.properties) {
    if (property.type !== 'Property' || property.computed || property.value.type !== 'Identifier') return null;
    names.push(property.value.name);
  }
  return names;
}

// Each name read as a value (not a member, a key or a declaration), with
// the chain of nodes around it.
function references(tree) {
  const found = [];
  walk.ancestor(tree, { Identifier(node, _, ancestors) { found.push({ node, ancestors: [...ancestors] }); } });
  return found;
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
    let tree;
    try {
      tree = parse(readFileSync(path.join(dist, file), 'utf8'), 'script');
    } catch (error) {
      faults.push(`${file}: cannot be read as JavaScript: ${error.message}`);
      continue;
    }
    const own = namespaceOf(file);
    const names = topLevelNames(tree);
    if (names.length !== 1 || names[0].name !== own) {
      const listed = names.map((entry) => `${entry.name} (line ${entry.line})`).join(', ') || 'none';
      faults.push(`${file}: declares ${listed} at the top level; it should declare only ${own}`);
    }
    const read = references(tree);
    const used = new Set();
    for (const { node, ancestors } of read) {
      if (node.name === own || !fileOf.has(node.name)) continue;
      used.add(fileOf.get(node.name));
      const line = node.loc.start.line;
      const taken = takenNames(node, ancestors);
      if (taken === null) {
        faults.push(`${file}:${line}: uses ${node.name} outside its opening \`const { … } = ${node.name};\``);
        continue;
      }
      taken.filter((name) => !read.some((each) => each.node.name === name))
        .forEach((name) => faults.push(`${file}:${line}: takes ${name} from ${node.name} but never uses it`));
    }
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
    walk.simple(parse(readFileSync(path.join(dir, name), 'utf8'), 'module'), {
      MemberExpression(node) {
        const { object } = node;
        const shared = object.type === 'Identifier' ? object.name === 'state'
          : object.type === 'MemberExpression' && !object.computed && object.object.type === 'Identifier' &&
            object.object.name === 'State' && object.property.name === 'state';
        if (shared) {
          faults.push(`${name}:${node.loc.start.line}: reads the page's shared state; act as the user does or through a feature's namespace`);
        }
      },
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
