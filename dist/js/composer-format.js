// The composer's formatting toolbar and its link editor. The toolbar runs the
// webview's own editing commands on the message editor and lights up what
// applies at the caret.
'use strict';

// Commands whose state the toolbar does not show.
var UNLIT_COMMANDS = ['formatBlock', 'removeFormat', 'indent', 'outdent'];
var BLOCK_TAGS = ['P', 'H1', 'H2', 'PRE'];
var KEPT_SCHEMES = /^(https?|mailto|tel):/i;

function format(command, argument) {
  var editor = $('body-editor');
  if (!editor) return;
  editor.focus();
  document.execCommand(command, false, argument === undefined ? null : argument);
  refreshFormatState();
}

function commandActive(command) {
  try {
    return document.queryCommandState(command) === true;
  } catch (ignored) {
    return false;
  }
}

function currentBlockTag() {
  try {
    var value = String(document.queryCommandValue('formatBlock') || '');
    return value.replace(/[<>]/g, '').toUpperCase();
  } catch (ignored) {
    return 'P';
  }
}

function refreshFormatState() {
  var bar = $('format-bar');
  if (!bar) return;
  bar.querySelectorAll('[data-fmt]').forEach(function (control) {
    var command = control.getAttribute('data-fmt');
    var lit = UNLIT_COMMANDS.indexOf(command) < 0 && commandActive(command);
    control.classList.toggle('on', lit);
  });
  var tag = currentBlockTag();
  $('fmt-block').value = BLOCK_TAGS.indexOf(tag) >= 0 ? tag : 'P';
}

// A bare address gets a scheme: "@" without "/" is mail, anything else web.
function normaliseUrl(input) {
  var text = String(input === undefined || input === null ? '' : input).trim();
  if (text === '') return '';
  if (KEPT_SCHEMES.test(text)) return text;
  if (text.indexOf('@') >= 0 && text.indexOf('/') < 0) return 'mailto:' + text;
  return 'https://' + text;
}

function linkAtSelection() {
  var editor = $('body-editor');
  var selection = window.getSelection();
  var current = selection ? selection.anchorNode : null;
  while (current && current !== editor) {
    if (current.nodeType === Node.ELEMENT_NODE && current.tagName === 'A') {
      return editor.contains(current) ? current : null;
    }
    current = current.parentNode;
  }
  return null;
}

function openLinkEditor() {
  var editor = $('body-editor');
  if (!editor || !state.composer) return;
  editor.focus();
  var selection = window.getSelection();
  var link = linkAtSelection();
  state.linkAnchor = link;
  state.linkRange = selection && selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
  $('link-title').textContent = link ? 'Edit link' : 'Add a link';
  $('link-text').value = link ? link.textContent : (selection ? selection.toString() : '');
  $('link-url').value = link ? link.getAttribute('href') || '' : '';
  $('link-remove').hidden = !link;
  showModal('link-modal');
  ($('link-url').value ? $('link-text') : $('link-url')).focus();
}

function forgetLink() {
  hideModal('link-modal');
  state.linkAnchor = null;
  state.linkRange = null;
}

function applyLink() {
  var address = normaliseUrl($('link-url').value);
  var text = $('link-text').value.trim();
  if (address === '') return;
  var link = state.linkAnchor;
  if (link) {
    link.setAttribute('href', address);
    if (text !== '') link.textContent = text;
  } else {
    var editor = $('body-editor');
    editor.focus();
    if (state.linkRange) {
      var selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(state.linkRange);
    }
    document.execCommand('insertHTML', false,
      '<a href="' + escapeHtml(address) + '">' + escapeHtml(text || address) + '</a>&nbsp;');
  }
  forgetLink();
  refreshFormatState();
}

function removeLink() {
  var link = state.linkAnchor;
  if (link && link.parentNode) link.replaceWith(document.createTextNode(link.textContent));
  forgetLink();
}

// Toolbar buttons act as the pointer goes down, so the editor keeps its
// selection.
function onPress(control, action) {
  control.addEventListener('mousedown', function (event) {
    event.preventDefault();
    action();
  });
}

function wireComposerFormatting() {
  var bar = $('format-bar');
  bar.querySelectorAll('[data-fmt]').forEach(function (control) {
    onPress(control, function () {
      format(control.getAttribute('data-fmt'), control.getAttribute('data-arg') || undefined);
    });
  });
  onPress($('fmt-link'), openLinkEditor);
  onPress($('fmt-unlink'), function () { format('unlink'); });
  $('fmt-block').addEventListener('change', function (event) { format('formatBlock', '<' + event.target.value + '>'); });
  $('fmt-color').addEventListener('input', function (event) { format('foreColor', event.target.value); });
  var editor = $('body-editor');
  editor.addEventListener('keyup', refreshFormatState);
  editor.addEventListener('mouseup', refreshFormatState);
  editor.addEventListener('dblclick', function (event) {
    var link = event.target.closest ? event.target.closest('a') : null;
    if (!link || !editor.contains(link)) return;
    event.preventDefault();
    var range = document.createRange();
    range.selectNodeContents(link);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    openLinkEditor();
  });
  $('link-apply').addEventListener('click', applyLink);
  $('link-remove').addEventListener('click', removeLink);
  $('link-url').addEventListener('keydown', function (event) {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    applyLink();
  });
}
