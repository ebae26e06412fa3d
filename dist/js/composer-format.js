// The composer's formatting toolbar and its link editor. The toolbar runs the
// webview's own editing commands on the message editor and lights up what
// applies at the caret.
'use strict';

const ComposerFormat = (() => {
  const { $, el } = Dom;
  const { hideModal, showModal } = Dialogs;

  // Commands whose state the toolbar does not show.
  const UNLIT_COMMANDS = ['formatBlock', 'removeFormat', 'indent', 'outdent'];
  const BLOCK_TAGS = ['P', 'H1', 'H2', 'PRE'];
  const KEPT_SCHEMES = /^(https?|mailto|tel):/i;

  function format(command, argument) {
    const editor = $('body-editor');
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
      const value = String(document.queryCommandValue('formatBlock') || '');
      return value.replace(/[<>]/g, '').toUpperCase();
    } catch (ignored) {
      return 'P';
    }
  }

  function refreshFormatState() {
    const bar = $('format-bar');
    if (!bar) return;
    bar.querySelectorAll('[data-fmt]').forEach((control) => {
      const command = control.getAttribute('data-fmt');
      const lit = UNLIT_COMMANDS.indexOf(command) < 0 && commandActive(command);
      control.classList.toggle('on', lit);
      control.setAttribute('aria-pressed', String(lit));
    });
    const tag = currentBlockTag();
    $('fmt-block').value = BLOCK_TAGS.indexOf(tag) >= 0 ? tag : 'P';
  }

  // A bare address gets a scheme: "@" without "/" is mail, anything else web.
  function normaliseUrl(input) {
    const text = String(input === undefined || input === null ? '' : input).trim();
    if (text === '') return '';
    if (KEPT_SCHEMES.test(text)) return text;
    if (text.indexOf('@') >= 0 && text.indexOf('/') < 0) return 'mailto:' + text;
    return 'https://' + text;
  }

  // The link being edited and the editor's selection, kept while the link
  // editor is open.
  let linkAnchor = null;
  let linkRange = null;

  function linkAtSelection() {
    const editor = $('body-editor');
    const selection = window.getSelection();
    let current = selection ? selection.anchorNode : null;
    while (current && current !== editor) {
      if (current.nodeType === Node.ELEMENT_NODE && current.tagName === 'A') {
        return editor.contains(current) ? current : null;
      }
      current = current.parentNode;
    }
    return null;
  }

  function openLinkEditor() {
    const editor = $('body-editor');
    if (!editor || $('composer').hidden) return;
    editor.focus();
    const selection = window.getSelection();
    const link = linkAtSelection();
    linkAnchor = link;
    linkRange = selection && selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
    $('link-title').textContent = link ? 'Edit link' : 'Add a link';
    $('link-text').value = link ? link.textContent : (selection ? selection.toString() : '');
    $('link-url').value = link ? link.getAttribute('href') || '' : '';
    $('link-remove').hidden = !link;
    showModal('link-modal');
    ($('link-url').value ? $('link-text') : $('link-url')).focus();
  }

  function forgetLink() {
    hideModal('link-modal');
    linkAnchor = null;
    linkRange = null;
  }

  function applyLink() {
    const address = normaliseUrl($('link-url').value);
    const text = $('link-text').value.trim();
    if (address === '') return;
    const link = linkAnchor;
    const range = linkRange;
    // The editor behind takes the focus only once the link editor has gone.
    forgetLink();
    if (link) {
      link.setAttribute('href', address);
      if (text !== '') link.textContent = text;
    } else {
      const editor = $('body-editor');
      editor.focus();
      if (range) {
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      }
      const link = el('a', null, text || address);
      link.href = address;
      document.execCommand('insertHTML', false, link.outerHTML + '&nbsp;');
    }
    refreshFormatState();
  }

  function removeLink() {
    const link = linkAnchor;
    if (link && link.parentNode) link.replaceWith(document.createTextNode(link.textContent));
    forgetLink();
  }

  // Toolbar buttons act as the pointer goes down, so the editor keeps its
  // selection.
  function onPress(control, action) {
    control.addEventListener('mousedown', (event) => {
      event.preventDefault();
      action();
    });
  }

  function wireComposerFormatting() {
    const bar = $('format-bar');
    bar.querySelectorAll('[data-fmt]').forEach((control) => {
      onPress(control, () => {
        format(control.getAttribute('data-fmt'), control.getAttribute('data-arg') || undefined);
      });
    });
    onPress($('fmt-link'), openLinkEditor);
    onPress($('fmt-unlink'), () => { format('unlink'); });
    $('fmt-block').addEventListener('change', (event) => { format('formatBlock', '<' + event.target.value + '>'); });
    $('fmt-color').addEventListener('input', (event) => { format('foreColor', event.target.value); });
    const editor = $('body-editor');
    editor.addEventListener('keyup', refreshFormatState);
    editor.addEventListener('mouseup', refreshFormatState);
    editor.addEventListener('dblclick', (event) => {
      const link = event.target.closest ? event.target.closest('a') : null;
      if (!link || !editor.contains(link)) return;
      event.preventDefault();
      const range = document.createRange();
      range.selectNodeContents(link);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      openLinkEditor();
    });
    $('link-apply').addEventListener('click', applyLink);
    $('link-remove').addEventListener('click', removeLink);
    $('link-url').addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      applyLink();
    });
  }

  return { forgetLink, format, normaliseUrl, openLinkEditor, refreshFormatState, wireComposerFormatting };
})();
