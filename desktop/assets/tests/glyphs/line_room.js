// The body of an async function run in a page of dist/ (Chromium's and the
// real WebKitGTK window's): every line the stylesheets cut with "…" is built
// after its selector, given "Ångström Überprüfung", and the ink box of those
// glyphs, as the engine measures them in the font it resolves, is compared
// with the box the line clips at. In the page's own stack and in each font
// Debian may resolve it to, regular and bold. The page's input fields, which
// clip their text at its line, likewise.
// Gives {checked: [selector…], fields: [field…], missing: [family…],
// problems: [sentence…]}.
// Sent to the window as one line: statements end with ";", comments only on
// lines of their own.
const TEXT = 'Ångström Überprüfung';
const FAMILIES = ['', '"Nimbus Sans"', '"DejaVu Sans"', '"Liberation Sans"'];
const canvas = document.createElement('canvas').getContext('2d');
const selectors = [];
for (const sheet of Array.from(document.styleSheets)) {
  for (const rule of Array.from(sheet.cssRules)) {
    if (!rule.style || rule.style.textOverflow !== 'ellipsis') continue;
    rule.selectorText.split(',').forEach((one) => { selectors.push(one.trim()); });
  }
}
const missing = FAMILIES.filter((family) => {
  if (family === '') return false;
  canvas.font = '40px monospace';
  const fallback = canvas.measureText(TEXT).width;
  canvas.font = '40px ' + family + ', monospace';
  return canvas.measureText(TEXT).width === fallback;
});
// An element for each compound of the selector, nested; the last is the line.
function build(selector, root) {
  let parent = root;
  selector.split(/\s+/).filter((part) => part !== '>').forEach((compound) => {
    const plain = compound.replace(/:[\w-]+(\([^)]*\))?/g, '');
    const tag = (/^[a-z][\w-]*/i.exec(plain) || ['div'])[0];
    const node = document.createElement(tag);
    const id = /#([\w-]+)/.exec(plain);
    if (id) node.id = id[1];
    (plain.match(/\.[\w-]+/g) || []).forEach((name) => { node.classList.add(name.slice(1)); });
    parent.appendChild(node);
    parent = node;
  });
  return parent;
}
const problems = [];
const room = document.createElement('div');
room.style.cssText = 'position:fixed;left:0;top:0;width:1000px;visibility:hidden;z-index:-1';
document.body.appendChild(room);
for (const selector of selectors) {
  for (const family of FAMILIES) {
    for (const weight of ['', '700']) {
      room.replaceChildren();
      const line = build(selector, room);
      if (getComputedStyle(line).display === 'inline') line.style.display = 'block';
      if (family) line.style.fontFamily = family;
      if (weight) line.style.fontWeight = weight;
      line.textContent = TEXT;
      const mark = document.createElement('span');
      mark.style.cssText = 'display:inline-block;width:0;height:0;vertical-align:baseline;padding:0;margin:0;border:0';
      line.appendChild(mark);
      const style = getComputedStyle(line);
      canvas.font = [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(' ');
      const ink = canvas.measureText(TEXT);
      const baseline = mark.getBoundingClientRect().bottom;
      const top = baseline - ink.actualBoundingBoxAscent;
      const bottom = baseline + ink.actualBoundingBoxDescent;
      const box = line.getBoundingClientRect();
      const clipTop = box.top + line.clientTop;
      const clipBottom = clipTop + line.clientHeight;
      if (top < clipTop - 0.5 || bottom > clipBottom + 0.5) {
        problems.push(selector + ' in ' + (family || 'the page\'s fonts') + ' ' + style.fontWeight + ' ' +
          style.fontSize + ': the glyphs reach ' + top.toFixed(1) + '–' + bottom.toFixed(1) +
          ', the line clips at ' + clipTop.toFixed(1) + '–' + clipBottom.toFixed(1));
      }
    }
  }
}
room.remove();
// A field clips its text at its line (a text area at its padding box): in
// the page's fields as styled, the ink of each font must fit in the
// half-leading around the font's ascent and descent, and in the padding of a
// text area.
const FIELDS = 'input:not([type]), input[type="text"], input[type="email"], input[type="password"], ' +
  'input[type="search"], input[type="url"], input[type="number"], textarea';
const fields = [];
for (const field of Array.from(document.querySelectorAll(FIELDS))) {
  const name = field.tagName.toLowerCase() + (field.id ? '#' + field.id : '');
  fields.push(name);
  const before = field.style.cssText;
  for (const family of FAMILIES) {
    for (const weight of ['', '700']) {
      field.style.cssText = before;
      if (family) field.style.fontFamily = family;
      if (weight) field.style.fontWeight = weight;
      const style = getComputedStyle(field);
      canvas.font = [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(' ');
      const ink = canvas.measureText(TEXT);
      const ascent = ink.fontBoundingBoxAscent;
      const descent = ink.fontBoundingBoxDescent;
      const height = style.lineHeight === 'normal' ? ascent + descent : parseFloat(style.lineHeight);
      const leading = (height - ascent - descent) / 2;
      const slack = field.tagName === 'TEXTAREA' ? parseFloat(style.paddingTop) : 0;
      const under = field.tagName === 'TEXTAREA' ? parseFloat(style.paddingBottom) : 0;
      if (ink.actualBoundingBoxAscent > ascent + leading + slack + 0.5 ||
          ink.actualBoundingBoxDescent > descent + leading + under + 0.5) {
        problems.push(name + ' in ' + (family || 'the page\'s fonts') + ' ' + style.fontWeight + ' ' + style.fontSize +
          ': the glyphs reach ' + ink.actualBoundingBoxAscent.toFixed(1) + ' above and ' +
          ink.actualBoundingBoxDescent.toFixed(1) + ' below the baseline, the line gives ' +
          (ascent + leading + slack).toFixed(1) + ' and ' + (descent + leading + under).toFixed(1));
      }
    }
  }
  field.style.cssText = before;
}
return { checked: selectors, fields: fields, missing: missing, problems: problems };
