// A small JavaScript tokenizer for the checks of the front end: enough to
// tell names apart from comments, strings, template texts and regular
// expressions. It does not parse; it only says what each piece of text is.
//
// tokenize(source) gives [{type, value, line, start}] with type 'name', 'number',
// 'string', 'template', 'regex' or 'punct'. Template literals come as their
// text pieces ('template') with the tokens of each ${…} in between.

const NAME_START = /[A-Za-z_$]/;
const NAME_PART = /[\w$]/;
const PUNCTUATORS = ['>>>=', '...', '===', '!==', '**=', '<<=', '>>=', '>>>', '&&=', '||=', '??=',
  '=>', '==', '!=', '<=', '>=', '&&', '||', '??', '?.', '++', '--', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=',
  '**', '<<', '>>'];
// After these words a slash starts a regular expression, not a division.
const REGEX_AFTER_WORDS = new Set(['return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw',
  'case', 'do', 'else', 'yield', 'await']);

function regexAllowed(previous) {
  if (!previous) return true;
  if (previous.type === 'name') return REGEX_AFTER_WORDS.has(previous.value);
  if (previous.type === 'number' || previous.type === 'string' || previous.type === 'regex') return false;
  if (previous.type === 'template') return false;
  return ![')', ']', '}'].includes(previous.value);
}

export function tokenize(source) {
  const tokens = [];
  // One entry per open ${ of a template: the brace depth inside it.
  const templates = [];
  let braces = 0;
  let line = 1;
  let at = 0;
  let from = 0;
  const push = (type, value, startLine) => tokens.push({ type, value, line: startLine, start: from });
  const last = () => tokens[tokens.length - 1];

  // Reads template text from `at` (just after ` or }) to the next ${ or `.
  const readTemplate = () => {
    const startLine = line;
    let text = '';
    while (at < source.length) {
      const c = source[at];
      if (c === '\\') {
        text += source.slice(at, at + 2);
        at += 2;
        continue;
      }
      if (c === '`') {
        at += 1;
        push('template', text, startLine);
        return;
      }
      if (c === '$' && source[at + 1] === '{') {
        at += 2;
        push('template', text, startLine);
        templates.push(braces);
        return;
      }
      if (c === '\n') line += 1;
      text += c;
      at += 1;
    }
    throw new Error(`line ${startLine}: a template literal never ends`);
  };

  while (at < source.length) {
    const c = source[at];
    from = at;
    if (c === '\n') {
      line += 1;
      at += 1;
    } else if (/\s/.test(c)) {
      at += 1;
    } else if (c === '/' && source[at + 1] === '/') {
      while (at < source.length && source[at] !== '\n') at += 1;
    } else if (c === '/' && source[at + 1] === '*') {
      const end = source.indexOf('*/', at + 2);
      if (end < 0) throw new Error(`line ${line}: a comment never ends`);
      line += source.slice(at, end).split('\n').length - 1;
      at = end + 2;
    } else if (c === '"' || c === "'") {
      const startLine = line;
      let end = at + 1;
      while (end < source.length && source[end] !== c) {
        if (source[end] === '\n') throw new Error(`line ${startLine}: a string never ends`);
        end += source[end] === '\\' ? 2 : 1;
      }
      push('string', source.slice(at + 1, end), startLine);
      at = end + 1;
    } else if (c === '`') {
      at += 1;
      readTemplate();
    } else if (c === '}' && templates.length && templates[templates.length - 1] === braces) {
      templates.pop();
      at += 1;
      readTemplate();
    } else if (c === '/' && regexAllowed(last())) {
      const startLine = line;
      let end = at + 1;
      let inClass = false;
      while (end < source.length && (inClass || source[end] !== '/')) {
        if (source[end] === '\n') throw new Error(`line ${startLine}: a regular expression never ends`);
        if (source[end] === '\\') end += 1;
        else if (source[end] === '[') inClass = true;
        else if (source[end] === ']') inClass = false;
        end += 1;
      }
      end += 1;
      while (end < source.length && NAME_PART.test(source[end])) end += 1;
      push('regex', source.slice(at, end), startLine);
      at = end;
    } else if (NAME_START.test(c)) {
      let end = at + 1;
      while (end < source.length && NAME_PART.test(source[end])) end += 1;
      push('name', source.slice(at, end), line);
      at = end;
    } else if (/\d/.test(c) || (c === '.' && /\d/.test(source[at + 1] || ''))) {
      let end = at + 1;
      while (end < source.length && /[\w.]/.test(source[end])) end += 1;
      push('number', source.slice(at, end), line);
      at = end;
    } else {
      const long = PUNCTUATORS.find((p) => source.startsWith(p, at));
      const value = long || c;
      if (value === '{') braces += 1;
      if (value === '}') braces -= 1;
      push('punct', value, line);
      at += value.length;
    }
  }
  if (templates.length) throw new Error('a template literal never ends');
  return tokens;
}
