// Short notices at the bottom of the window, newest last. One with an action
// stays longer, and its button removes it before the action runs.
'use strict';

const Toast = (() => {
  const { $, el, makeButton } = Dom;

  const TOAST_MS = 4200;
  const TOAST_WITH_ACTION_MS = 9000;

  function toast(message, kind, action) {
    const stack = $('toasts');
    if (!stack) return null;
    const item = el('div', kind === 'error' ? 'toast error' : 'toast', message);
    if (action) {
      const button = makeButton(action.label);
      button.addEventListener('click', () => {
        item.remove();
        action.run();
      }, { once: true });
      item.appendChild(button);
    }
    stack.appendChild(item);
    setTimeout(() => { item.remove(); }, action ? TOAST_WITH_ACTION_MS : TOAST_MS);
    return item;
  }

  return { toast };
})();
