// Short notices at the bottom of the window, newest last. One with an action
// stays longer, and its button removes it before the action runs.
'use strict';

var TOAST_MS = 4200;
var TOAST_WITH_ACTION_MS = 9000;

function toast(message, kind, action) {
  var stack = $('toasts');
  if (!stack) return null;
  var item = el('div', kind === 'error' ? 'toast error' : 'toast', message);
  if (action) {
    var button = el('button', null, action.label);
    button.type = 'button';
    button.addEventListener('click', function () {
      item.remove();
      action.run();
    }, { once: true });
    item.appendChild(button);
  }
  stack.appendChild(item);
  setTimeout(function () { item.remove(); }, action ? TOAST_WITH_ACTION_MS : TOAST_MS);
  return item;
}
