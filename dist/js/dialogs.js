// Dialogs: each is a .modal-backdrop shown and hidden with the hidden
// attribute. They hold work a stray click must not throw away, so a press on
// the backdrop does nothing; they close by a button, the cross or Escape.
'use strict';

const Dialogs = (() => {
  const { $ } = Dom;
  const { hideTip, upgradeTooltips } = Tooltips;
  const { settle, wireFocusTrap } = FocusTrap;

  // The focus and the inert page follow at once, so the caller may focus
  // what is in front as soon as this returns.
  function showModal(id) {
    const modal = $(id);
    if (modal) modal.hidden = false;
    settle();
  }

  function hideModal(id) {
    const modal = $(id);
    if (modal) modal.hidden = true;
    settle();
  }

  function hideAllModals() {
    document.querySelectorAll('.modal-backdrop').forEach((modal) => { modal.hidden = true; });
    settle();
  }

  // The answer comes only from the two buttons; Escape is Cancel. Hidden any
  // other way, the question stays unanswered and whoever asked does not go
  // on; the next question replaces the handlers.
  function confirmDialog(title, text, okLabel, cancelLabel) {
    return new Promise((resolve) => {
      const ok = $('confirm-ok');
      const cancel = $('confirm-cancel');
      $('confirm-title').textContent = title;
      $('confirm-text').textContent = text;
      ok.textContent = okLabel || 'OK';
      cancel.textContent = cancelLabel || 'Cancel';
      const answer = (yes) => {
        hideModal('confirm-modal');
        ok.onclick = null;
        cancel.onclick = null;
        resolve(yes);
      };
      ok.onclick = () => { answer(true); };
      cancel.onclick = () => { answer(false); };
      showModal('confirm-modal');
    });
  }

  function setTab(groupId, tab) {
    const group = $(groupId);
    if (!group) return;
    group.setAttribute('role', 'tablist');
    group.querySelectorAll('[data-tab]').forEach((button) => {
      const chosen = button.getAttribute('data-tab') === tab;
      button.classList.toggle('active', chosen);
      button.setAttribute('role', 'tab');
      button.setAttribute('aria-selected', String(chosen));
    });
    const modal = group.closest('.modal');
    if (!modal) return;
    modal.querySelectorAll('[data-panel]').forEach((panel) => {
      panel.hidden = panel.getAttribute('data-panel') !== tab;
    });
  }

  // Installed once: the focus kept by the dialog in front, data-close
  // buttons, inert backdrops, and the titles of a
  // dialog or the composer turned into instant tooltips whenever it is shown
  // (their contents are built as they open). A tip shown before belongs to
  // what is now behind it, and goes.
  function wireDialogs() {
    wireFocusTrap();
    document.addEventListener('click', (event) => {
      const closer = event.target.closest ? event.target.closest('[data-close]') : null;
      if (closer) hideModal(closer.getAttribute('data-close'));
    });
    ['mousedown', 'click'].forEach((type) => {
      document.addEventListener(type, (event) => {
        if (event.target.classList && event.target.classList.contains('modal-backdrop')) event.preventDefault();
      });
    });
    new MutationObserver((changes) => {
      changes.forEach((change) => {
        const shown = change.target;
        if (shown.hidden || !shown.matches('.modal-backdrop, #composer')) return;
        hideTip();
        upgradeTooltips(shown);
      });
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
  }

  // A path from the shell's file dialog (kind "open" or "save"), or null when
  // the user cancelled. A refusal of the shell rejects with its sentence.
  async function choosePath(kind, options) {
    const picked = await window.__TOVRA__.dialog[kind](options);
    return typeof picked === 'string' && picked !== '' ? picked : null;
  }

  return { choosePath, confirmDialog, hideAllModals, hideModal, setTab, showModal, wireDialogs };
})();
