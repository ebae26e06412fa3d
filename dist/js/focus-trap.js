// The layer in front keeps the keyboard, as a GTK dialog does. A layer is a
// shown .modal-backdrop, or the composer while it covers the window (not
// docked). The one drawn highest is in front (the latest opened among
// equals): the focus stays inside it, Tab wraps around within it, everything
// else of the page is inert, and when it goes the focus goes back where it
// was before it opened. Watched through the DOM, so every way of showing or
// hiding a layer is covered.
'use strict';

const FocusTrap = (() => {
  const TABBABLE = 'a[href], button, input, select, textarea, [contenteditable="true"], [tabindex]';

  const opened = [];  // {layer, returnTo}, in the order they opened
  const madeInert = new Set();

  function isLayer(node) {
    return node.nodeType === Node.ELEMENT_NODE && (node.classList.contains('modal-backdrop') || node.id === 'composer');
  }

  function layerShown(node) {
    if (node.hidden) return false;
    return node.id !== 'composer' || !node.classList.contains('minimized');
  }

  function zIndex(node) {
    const value = parseInt(getComputedStyle(node).zIndex, 10);
    return Number.isNaN(value) ? 0 : value;
  }

  // The layer in front, or null.
  function front() {
    let best = null;
    opened.forEach((entry) => {
      if (!best || zIndex(entry.layer) >= zIndex(best)) best = entry.layer;
    });
    return best;
  }

  // A .modal-backdrop in front: keys that are not its own reach nothing else.
  function dialogInFront() {
    const layer = front();
    return layer !== null && layer.classList.contains('modal-backdrop');
  }

  function tabbables(root) {
    return Array.from(root.querySelectorAll(TABBABLE)).filter((node) => {
      if (node.disabled || node.tabIndex < 0 || node.closest('[hidden], [inert]')) return false;
      return node.getClientRects().length > 0;
    });
  }

  // A field of the dialog's body first, then any control but the cross.
  function firstFocus(layer) {
    const escape = layer.querySelector('[data-escape]');
    if (escape && tabbables(layer).includes(escape)) return escape;
    const all = tabbables(layer);
    const field = all.find((node) => node.matches('input, select, textarea, [contenteditable="true"]'));
    return field || all.find((node) => !node.classList.contains('modal-x')) || all[0] || null;
  }

  function focusInto(layer) {
    const target = firstFocus(layer);
    if (target) target.focus();
    else {
      const box = layer.querySelector('[role="dialog"]') || layer;
      if (!box.hasAttribute('tabindex')) box.setAttribute('tabindex', '-1');
      box.focus();
    }
  }

  function usable(node) {
    return node && node.isConnected && node !== document.body && !node.closest('[inert], [hidden]') &&
      node.getClientRects().length > 0;
  }

  // Everything but the layer in front and what is drawn above it (toasts,
  // the tooltip, the composer's suggestions) is inert; other layers always.
  function applyInert(layer) {
    const limit = layer ? zIndex(layer) : 0;
    Array.from(document.body.children).forEach((child) => {
      const behind = layer !== null && child !== layer && child.tagName !== 'SCRIPT' &&
        (isLayer(child) || zIndex(child) < limit);
      if (behind && !child.inert) {
        child.inert = true;
        madeInert.add(child);
      } else if (!behind && madeInert.has(child)) {
        child.inert = false;
        madeInert.delete(child);
      }
    });
  }

  function update() {
    const before = front();
    const closed = [];
    for (let i = opened.length - 1; i >= 0; i -= 1) {
      if (!layerShown(opened[i].layer)) closed.push(...opened.splice(i, 1));
    }
    // A layer that replaces one closed at the same moment gives the focus
    // back where the closed one would have.
    const handedOver = closed.slice().reverse().map((entry) => entry.returnTo).find((node) => node && node.isConnected);
    Array.from(document.body.children).forEach((child) => {
      if (isLayer(child) && layerShown(child) && !opened.some((entry) => entry.layer === child)) {
        const returnTo = usable(document.activeElement) ? document.activeElement : handedOver;
        opened.push({ layer: child, returnTo: returnTo || null });
      }
    });
    const now = front();
    applyInert(now);
    if (now === before) return;
    // Back where the focus was before the first of the closed layers opened,
    // when that is in what is now in front.
    const back = closed.reverse().map((entry) => again(entry.returnTo)).find(usable);
    if (back && (!now || now.contains(back))) {
      if (!usable(document.activeElement) || (now && !now.contains(document.activeElement))) back.focus();
    } else if (now && !now.contains(document.activeElement)) focusInto(now);
    else if (!now && !usable(document.activeElement)) focusPage();
  }

  // The control the focus went back to is gone (the view was drawn anew):
  // the list's current row, else the first control of the window, so that
  // Tab starts from something the user sees.
  // After a view is drawn anew: the focus on something the user sees.
  function landFocus() {
    if (!front() && !usable(document.activeElement)) focusPage();
  }

  function focusPage() {
    const row = document.querySelector('[role="listbox"] [role="option"][tabindex="0"]');
    const app = document.getElementById('app');
    const target = usable(row) ? row : app && tabbables(app)[0];
    if (target) target.focus();
  }

  // A control drawn again while a layer was open (a message row whose read
  // mark came in meanwhile) is found again: by its id, or as its list's
  // current tab stop.
  function again(node) {
    if (!node || node.isConnected) return node;
    if (node.id) return document.getElementById(node.id);
    if (node.getAttribute('role') === 'option') {
      return document.querySelector('[role="listbox"] [role="option"][tabindex="0"]');
    }
    return null;
  }

  // Tab and Shift+Tab go round the controls of the layer in front. X sends
  // Shift+Tab as ISO_Left_Tab, which WebKitGTK does not name "Tab".
  function isTab(event) {
    return event.key === 'Tab' || event.keyCode === 9;
  }

  function onTab(event) {
    const layer = front();
    if (!layer || !isTab(event) || event.ctrlKey || event.altKey || event.metaKey) return;
    const all = tabbables(layer);
    if (all.length === 0) {
      event.preventDefault();
      return;
    }
    const at = all.indexOf(document.activeElement);
    let next = null;
    if (event.shiftKey && at <= 0) next = all[all.length - 1];
    else if (!event.shiftKey && (at < 0 || at === all.length - 1)) next = all[0];
    if (next) {
      event.preventDefault();
      next.focus();
    }
  }

  // A focus that lands behind the layer in front (a click on the page's
  // script, a control focused on its own) is taken back into it.
  function onFocusIn(event) {
    const layer = front();
    if (!layer || layer.contains(event.target)) return;
    if (event.target.closest && event.target.closest('#toasts, #tooltip')) return;
    focusInto(layer);
  }

  // Escape in a dialog in front: its [data-escape] control, else its close
  // control. True when a dialog took the key.
  function escapeFront() {
    if (!dialogInFront()) return false;
    const layer = front();
    const control = layer.querySelector('[data-escape]') || layer.querySelector('[data-close]');
    if (control) control.click();
    else layer.hidden = true;
    return true;
  }

  function wireFocusTrap() {
    const watch = new MutationObserver(update);
    watch.observe(document.body, { childList: true });
    Array.from(document.body.children).filter(isLayer).forEach((layer) => {
      watch.observe(layer, { attributes: true, attributeFilter: ['hidden', 'class'] });
    });
    window.addEventListener('keydown', onTab, true);
    document.addEventListener('focusin', onFocusIn);
    update();
  }

  return { dialogInFront, escapeFront, front, landFocus, settle: update, wireFocusTrap };
})();
