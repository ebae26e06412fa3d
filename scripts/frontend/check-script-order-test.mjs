#!/usr/bin/env node
// Runs check-script-order.mjs over small made-up pages: what it must refuse
// (a use of a later file, files that use each other, a second top-level
// name, a namespace used outside the file's opening lines, a name taken and
// never used, a file the page does not load) and what it must let through.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const CHECK = path.join(path.dirname(fileURLToPath(import.meta.url)), 'check-script-order.mjs');

// A script of one namespace taking `uses` ({Other: 'a, b'}) and running body.
const script = (name, uses, body) => [
  "'use strict';",
  '',
  `const ${name} = (() => {`,
  ...Object.entries(uses).map(([other, names]) => `  const { ${names} } = ${other};`),
  body,
  '})();',
  '',
].join('\n');

// A page loading `order` (file names under js/), with `files` ({name: text})
// and browser tests `tests` ({name: text}).
function run(order, files, tests = {}) {
  const dist = mkdtempSync(path.join(tmpdir(), 'script-order-'));
  try {
    mkdirSync(path.join(dist, 'js'));
    mkdirSync(path.join(dist, 'tests'));
    for (const [name, text] of Object.entries(tests)) writeFileSync(path.join(dist, 'tests', name), text);
    const tags = order.map((name) => `<script defer src="js/${name}"></script>`).join('\n');
    writeFileSync(path.join(dist, 'index.html'), `<!doctype html>\n<body>\n<script defer src="build-info.js"></script>\n${tags}\n`);
    for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dist, 'js', name), text);
    const result = spawnSync(process.execPath, [CHECK, dist, path.join(dist, 'tests')], { encoding: 'utf8' });
    return { status: result.status, lines: result.stdout.trim().split('\n') };
  } finally {
    rmSync(dist, { recursive: true, force: true });
  }
}

const DOM = script('Dom', {}, "  const $ = (id) => document.getElementById(id);\n  return { $ };");
const toast = (uses = { Dom: '$' }) =>
  script('Toast', uses, "  // `Dom` in a comment, 'Later' in a string: neither is a use.\n  const toast = (text) => { $('toasts').textContent = `${text}`; };\n  return { toast };");

test('files that use only what loads before them pass', () => {
  const result = run(['dom.js', 'toast.js', 'message-list.js'], {
    'dom.js': DOM,
    'toast.js': toast(),
    'message-list.js': script('MessageList', { Dom: '$', Toast: 'toast' },
      "  const render = () => toast($('msg-list').id);\n  return { render };"),
  }, { 'list_test.mjs': "const state = { rows: 1 };\nawait page.evaluate(() => MessageList.render());\nsomething.state.x;\n" });
  assert.deepEqual(result, { status: 0, lines: ['3 scripts, each one namespace, load after every script they use'] });
});

const REFUSED = [
  {
    name: 'a use of a file that loads later',
    order: ['toast.js', 'dom.js'],
    files: { 'dom.js': DOM, 'toast.js': toast() },
    faults: ['js/toast.js: uses Dom of js/dom.js, which index.html loads after it'],
  },
  {
    name: 'two files that use each other',
    order: ['dom.js', 'toast.js'],
    files: {
      'dom.js': script('Dom', { Toast: 'toast' }, "  const $ = (id) => { toast(id); };\n  return { $ };"),
      'toast.js': toast(),
    },
    faults: [
      'js/dom.js: uses Toast of js/toast.js, which index.html loads after it',
      'these files use each other: js/dom.js → js/toast.js → js/dom.js',
    ],
  },
  {
    name: 'a longer cycle, named once',
    order: ['a.js', 'b.js', 'c.js'],
    files: {
      'a.js': script('A', { C: 'c' }, '  return { a: () => c() };'),
      'b.js': script('B', { A: 'a' }, '  return { b: () => a() };'),
      'c.js': script('C', { B: 'b' }, '  return { c: () => b() };'),
    },
    faults: [
      'js/a.js: uses C of js/c.js, which index.html loads after it',
      'these files use each other: js/a.js → js/c.js → js/b.js → js/a.js',
    ],
  },
  {
    name: 'a second top-level name',
    order: ['dom.js'],
    files: { 'dom.js': `${DOM}function helper() {}\n` },
    faults: ['js/dom.js: declares Dom (line 3), helper (line 7) at the top level; it should declare only Dom'],
  },
  {
    name: 'a namespace not named after its file',
    order: ['dom.js'],
    files: { 'dom.js': DOM.replace('const Dom', 'const Elements') },
    faults: ['js/dom.js: declares Elements (line 3) at the top level; it should declare only Dom'],
  },
  {
    name: 'a namespace used outside the opening lines',
    order: ['dom.js', 'toast.js'],
    files: { 'dom.js': DOM, 'toast.js': toast({}).replace("$('toasts')", "Dom.$('toasts')") },
    faults: ['js/toast.js:5: uses Dom outside its opening `const { … } = Dom;`'],
  },
  {
    name: 'a name taken and never used',
    order: ['dom.js', 'toast.js'],
    files: { 'dom.js': DOM, 'toast.js': toast({ Dom: '$, el' }) },
    faults: ['js/toast.js:4: takes el from Dom but never uses it'],
  },
  {
    name: 'a script the page does not load, and one it loads that is not there',
    order: ['dom.js', 'gone.js'],
    files: { 'dom.js': DOM, 'toast.js': toast() },
    faults: ['js/toast.js: index.html does not load it', 'js/gone.js: index.html loads it, but there is no such file'],
  },
  {
    name: 'a browser test that reads the shared state',
    order: ['dom.js'],
    files: { 'dom.js': DOM },
    tests: { 'a_test.mjs': "await page.evaluate(() => state.view);\nawait page.evaluate(() => State.state.view);\n" },
    faults: [
      "a_test.mjs:1: reads the page's shared state; act as the user does or through a feature's namespace",
      "a_test.mjs:2: reads the page's shared state; act as the user does or through a feature's namespace",
    ],
  },
];

for (const refused of REFUSED) {
  test(`refused: ${refused.name}`, () => {
    assert.deepEqual(run(refused.order, refused.files, refused.tests), { status: 1, lines: refused.faults });
  });
}
