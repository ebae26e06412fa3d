// Instant tooltips: the platform's own appear too late to help, so every
// title of the page becomes a data-tip drawn by one element of our own. The
// handlers are delegated, so rows and dialogs built later need no wiring.
'use strict';

const Tooltips = (() => {
  const { $, el } = Dom;

  const TIP_MARGIN = 6;
  let tipTarget = null;
  let tipPoint = null;  // where the pointer showed it, when it did

  function upgradeTooltips(root) {
    const scope = root || document;
    scope.querySelectorAll('[title]').forEach(upgradeTooltip);
    if (scope.nodeType === Node.ELEMENT_NODE && scope.hasAttribute('title')) upgradeTooltip(scope);
  }

  function upgradeTooltip(element) {
    const title = element.getAttribute('title');
    if (!title || element.hasAttribute('data-tip')) return;
    nameFromTip(element, title);
    element.setAttribute('data-tip', title);
    element.removeAttribute('title');
  }

  // Sets a control's tooltip whether or not its title has been upgraded yet.
  function setTip(element, text) {
    nameFromTip(element, text);
    element.removeAttribute('title');
    element.setAttribute('data-tip', text);
  }

  // The title was the name of a control that shows only a glyph or a letter
  // (☆, 🗑, an icon drawn in SVG): moved to data-tip, it stays the control's
  // name in words. A name given on purpose is kept.
  const WORD = /\p{L}{2}/u;
  function nameFromTip(element, tip) {
    if (!element.matches('button, [role="button"]')) return;
    if (WORD.test(element.textContent)) return;
    const given = element.getAttribute('aria-label');
    const earlier = element.getAttribute('data-tip') || element.getAttribute('title');
    if (given && given !== earlier) return;
    if (element.hasAttribute('aria-labelledby')) return;
    element.setAttribute('aria-label', tip);
  }

  function tipOwner(node) {
    return node && node.closest ? node.closest('[data-tip]') : null;
  }

  function wireTooltips() {
    const tip = el('div');
    tip.id = 'tooltip';
    tip.hidden = true;
    tip.setAttribute('role', 'tooltip');
    document.body.appendChild(tip);

    document.addEventListener('pointerover', (event) => {
      const owner = tipOwner(event.target);
      if (owner) showTip(owner, { x: event.clientX, y: event.clientY });
      else hideTip();
    });
    document.addEventListener('pointerdown', hideTip, true);
    document.addEventListener('focusin', (event) => {
      const owner = tipOwner(event.target);
      if (owner) showTip(owner);
    });
    document.addEventListener('focusout', hideTip);
    window.addEventListener('blur', hideTip);
  }

  // A control with something drawn over it (a dialog opened since, the
  // composer) keeps its tip to itself: the tip would cover what is in front.
  // Looked at where the pointer is, else at the control's middle.
  function inFront(target, point) {
    const box = target.getBoundingClientRect();
    const at = point || { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    const hit = document.elementFromPoint(at.x, at.y);
    return hit !== null && target.contains(hit);
  }

  function showTip(target, point) {
    const tip = $('tooltip');
    if (!tip || !target || !target.getAttribute('data-tip')) return;
    if (!inFront(target, point)) {
      hideTip();
      return;
    }
    tip.textContent = target.getAttribute('data-tip');
    tip.hidden = false;
    tipTarget = target;
    tipPoint = point || null;
    const box = target.getBoundingClientRect();
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    let left = box.left + box.width / 2 - width / 2;
    left = Math.min(Math.max(left, TIP_MARGIN), window.innerWidth - width - TIP_MARGIN);
    let top = box.bottom + TIP_MARGIN;
    if (top + height > window.innerHeight) top = box.top - height - TIP_MARGIN;
    tip.style.left = Math.round(left) + 'px';
    tip.style.top = Math.round(top) + 'px';
  }

  function hideTip() {
    const tip = $('tooltip');
    if (tip) tip.hidden = true;
    tipTarget = null;
  }

  function retip(target) {
    const tip = $('tooltip');
    if (tip && !tip.hidden && tipTarget === target) showTip(target, tipPoint);
  }

  return { hideTip, retip, setTip, showTip, upgradeTooltips, wireTooltips };
})();
