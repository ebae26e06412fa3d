// Element helpers. Text is always set as text, never parsed as HTML: most of
// what the page shows comes from mail and servers.
'use strict';

const Dom = (() => {
  function $(id) {
    return document.getElementById(id);
  }

  function el(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined && text !== null) element.textContent = String(text);
    return element;
  }

  // Plain text with its line breaks kept as breaks.
  function textWithBreaks(text) {
    const fragment = document.createDocumentFragment();
    String(text).split('\n').forEach((line, index) => {
      if (index > 0) fragment.appendChild(el('br'));
      if (line !== '') fragment.appendChild(document.createTextNode(line));
    });
    return fragment;
  }

  // A button of the page's own; never a form's submit button.
  function makeButton(text, className, onClick) {
    const button = el('button', className, text);
    button.type = 'button';
    if (onClick) button.addEventListener('click', onClick);
    return button;
  }

  // Text in which the back end marks names to type (commands) with back-quotes:
  // those parts become code elements, the rest text nodes. A back-quote left
  // without its partner stays as it is.
  function textWithCode(text) {
    const parts = String(text === undefined || text === null ? '' : text).split('`');
    if (parts.length % 2 === 0) {
      const rest = parts.pop();
      parts[parts.length - 1] += '`' + rest;
    }
    const fragment = document.createDocumentFragment();
    parts.forEach((part, index) => {
      if (part !== '') fragment.appendChild(index % 2 === 1 ? el('code', null, part) : document.createTextNode(part));
    });
    return fragment;
  }

  return { $, el, makeButton, textWithBreaks, textWithCode };
})();
