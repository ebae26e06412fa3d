// The composer's and the link editor's elements, built once into their empty
// containers. Every text here is the program's own.
'use strict';

const ComposerMarkup = (() => {
  const { $ } = Dom;

  // attributes: {id, title, type, placeholder, …}; children are appended.
  function composerElement(tag, attributes, children) {
    const element = document.createElement(tag);
    Object.keys(attributes || {}).forEach((name) => {
      if (name === 'className') element.className = attributes[name];
      else if (name === 'text') element.textContent = attributes[name];
      else element.setAttribute(name, attributes[name]);
    });
    (children || []).forEach((child) => { element.appendChild(child); });
    return element;
  }

  function composerButton(id, text, title, className) {
    const attributes = { type: 'button', text: text };
    if (id) attributes.id = id;
    if (title) attributes.title = title;
    if (className) attributes.className = className;
    return composerElement('button', attributes);
  }

  function composerTextField(id, placeholder) {
    const attributes = { id: id, type: 'text', autocomplete: 'off', spellcheck: 'false' };
    if (placeholder) attributes.placeholder = placeholder;
    return composerElement('input', attributes);
  }

  function composerField(label, id, placeholder, extra) {
    const children = [composerElement('label', { for: id, text: label }), composerTextField(id, placeholder)];
    if (extra) children.push(extra);
    return composerElement('div', { className: 'composer-field' }, children);
  }

  // [text, title, command, argument]; null draws a separator.
  const FORMAT_BUTTONS = [
    ['B', 'Bold (Ctrl+B)', 'bold'],
    ['I', 'Italic (Ctrl+I)', 'italic'],
    ['U', 'Underline (Ctrl+U)', 'underline'],
    ['S', 'Strikethrough', 'strikeThrough'],
    null,
    'block',
    null,
    ['•—', 'Bulleted list', 'insertUnorderedList'],
    ['1—', 'Numbered list', 'insertOrderedList'],
    ['❝', 'Quote', 'formatBlock', 'BLOCKQUOTE'],
    ['⇤', 'Decrease indent', 'outdent'],
    ['⇥', 'Increase indent', 'indent'],
    null,
    'link',
    null,
    'color',
    ['⌫', 'Clear formatting', 'removeFormat'],
  ];

  const BLOCK_OPTIONS = [['P', 'Normal text'], ['H1', 'Heading'], ['H2', 'Subheading'], ['PRE', 'Monospaced']];

  function formatBar() {
    const bar = composerElement('div', { id: 'format-bar' });
    FORMAT_BUTTONS.forEach((entry) => {
      if (entry === null) {
        bar.appendChild(composerElement('span', { className: 'fmt-sep' }));
      } else if (entry === 'block') {
        const select = composerElement('select', { id: 'fmt-block', title: 'Paragraph style' });
        BLOCK_OPTIONS.forEach((option) => {
          select.appendChild(composerElement('option', { value: option[0], text: option[1] }));
        });
        bar.appendChild(select);
      } else if (entry === 'link') {
        bar.appendChild(composerButton('fmt-link', '🔗', 'Link (Ctrl+K)'));
        bar.appendChild(composerButton('fmt-unlink', '⛓︎', 'Remove link'));
      } else if (entry === 'color') {
        bar.appendChild(composerElement('label', { className: 'fmt-color', title: 'Text colour' }, [
          composerElement('span', { text: 'A' }),
          composerElement('input', { id: 'fmt-color', type: 'color', value: '#0f172a' }),
        ]));
      } else {
        const control = composerButton(null, entry[0], entry[1]);
        control.setAttribute('data-fmt', entry[2]);
        if (entry[3]) control.setAttribute('data-arg', entry[3]);
        bar.appendChild(control);
      }
    });
    return bar;
  }

  function buildComposer() {
    const host = $('composer');
    if (!host || $('composer-box')) return;
    host.className = 'composer';
    const showCc = composerButton('show-cc', 'Cc/Bcc', null, 'linkbtn');
    showCc.setAttribute('aria-pressed', 'false');
    const editor = composerElement('div', {
      id: 'body-editor', contenteditable: 'true', role: 'textbox', 'aria-multiline': 'true',
      'data-placeholder': 'Write your message…',
    });
    const ccRow = composerElement('div', { id: 'cc-row' }, [composerElement('label', { for: 'cc-input', text: 'Cc' }), composerTextField('cc-input')]);
    const bccRow = composerElement('div', { id: 'bcc-row' }, [composerElement('label', { for: 'bcc-input', text: 'Bcc' }), composerTextField('bcc-input')]);
    ccRow.hidden = true;
    bccRow.hidden = true;
    const quote = composerElement('div', { id: 'quote-block' });
    quote.hidden = true;
    const signatureSplit = composerElement('div', {
      id: 'split-signature', role: 'separator', 'aria-orientation': 'horizontal', title: 'Drag to resize',
    });
    host.appendChild(composerElement('div', { id: 'composer-box', className: 'composer-box', role: 'dialog', 'aria-labelledby': 'composer-title' }, [
      composerElement('div', { id: 'composer-head' }, [
        composerElement('span', { id: 'composer-title', text: 'New Message' }),
        composerButton('composer-minimize', '–', 'Minimise'),
        composerButton('composer-maximize', '▢', 'Maximise'),
        composerButton('composer-close', '✕', 'Close'),
      ]),
      composerElement('div', { id: 'from-row', className: 'from-row' }, [
        composerElement('label', { for: 'from-select', text: 'From' }),
        composerElement('span', { id: 'from-swatch', className: 'from-swatch' }),
        composerElement('select', { id: 'from-select' }),
      ]),
      composerField('To', 'to-input', 'name@example.com', showCc),
      ccRow,
      bccRow,
      composerField('Subject', 'subject-input'),
      formatBar(),
      composerElement('div', { id: 'composer-body' }, [editor, quote]),
      signatureSplit,
      composerElement('div', { id: 'sig-preview' }, [
        composerElement('div', { className: 'sig-label' }, [
          composerElement('span', { id: 'sig-label-text', text: 'Signature' }),
          composerButton('edit-sig', 'Edit', null, 'linkbtn'),
        ]),
        composerElement('div', { id: 'sig-body', className: 'sig-body' }),
      ]),
      composerElement('div', { id: 'attach-row', className: 'attach-row' }),
      composerElement('div', { id: 'composer-grip', title: 'Drag to resize' }),
      composerElement('div', { id: 'composer-foot', className: 'composer-foot' }, [
        composerButton('send-btn', 'Send', null, 'primary'),
        composerButton('attach-btn', '📎 Attach'),
        composerButton('save-draft-btn', 'Save draft'),
        composerElement('span', { id: 'composer-status', className: 'status' }),
      ]),
    ]));
  }

  function buildLinkEditor() {
    const host = $('link-modal');
    if (!host || $('link-title')) return;
    const remove = composerButton('link-remove', 'Remove link', null, 'danger');
    remove.hidden = true;
    const cancel = composerButton(null, 'Cancel');
    cancel.setAttribute('data-close', 'link-modal');
    const cross = composerButton(null, '✕', 'Close', 'modal-x');
    cross.setAttribute('data-close', 'link-modal');
    host.appendChild(composerElement('div', { className: 'modal narrow', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'link-title' }, [
      composerElement('div', { className: 'modal-head' }, [composerElement('h2', { id: 'link-title', text: 'Add a link' }), cross]),
      composerElement('div', { className: 'modal-body' }, [
        composerElement('label', { for: 'link-text', text: 'Text' }),
        composerTextField('link-text'),
        composerElement('label', { for: 'link-url', text: 'Link to' }),
        composerTextField('link-url', 'example.com'),
        composerElement('p', { className: 'field-note', text: 'A bare address such as example.com gets "https://" added.' }),
      ]),
      composerElement('div', { className: 'modal-foot' }, [composerButton('link-apply', 'Apply', null, 'primary'), remove, cancel,
        composerElement('span', { className: 'spacer' })]),
    ]));
  }

  return { buildComposer, buildLinkEditor, composerButton, composerElement };
})();
