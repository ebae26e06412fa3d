// Element helpers. Text is always set as text, never parsed as HTML: most of
// what the page shows comes from mail and servers.
'use strict';

function $(id) {
  return document.getElementById(id);
}

function el(tag, className, text) {
  var element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined && text !== null) element.textContent = String(text);
  return element;
}
