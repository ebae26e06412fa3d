// Dialogs: each is a .modal-backdrop shown and hidden with the hidden
// attribute. They hold work a stray click must not throw away, so a press on
// the backdrop does nothing; they close by a button, the cross or Escape.
'use strict';

function showModal(id) {
  var modal = $(id);
  if (modal) modal.hidden = false;
}

function hideModal(id) {
  var modal = $(id);
  if (modal) modal.hidden = true;
}

function hideAllModals() {
  document.querySelectorAll('.modal-backdrop').forEach(function (modal) { modal.hidden = true; });
}

// The answer comes only from the two buttons. Hidden any other way (Escape),
// the question stays unanswered and whoever asked does not go on; the next
// question replaces the handlers.
function confirmDialog(title, text, okLabel, cancelLabel) {
  return new Promise(function (resolve) {
    var ok = $('confirm-ok');
    var cancel = $('confirm-cancel');
    $('confirm-title').textContent = title;
    $('confirm-text').textContent = text;
    ok.textContent = okLabel || 'OK';
    cancel.textContent = cancelLabel || 'Cancel';
    var answer = function (yes) {
      hideModal('confirm-modal');
      ok.onclick = null;
      cancel.onclick = null;
      resolve(yes);
    };
    ok.onclick = function () { answer(true); };
    cancel.onclick = function () { answer(false); };
    showModal('confirm-modal');
  });
}

function setTab(groupId, tab) {
  var group = $(groupId);
  if (!group) return;
  group.querySelectorAll('[data-tab]').forEach(function (button) {
    button.classList.toggle('active', button.getAttribute('data-tab') === tab);
  });
  var modal = group.closest('.modal');
  if (!modal) return;
  modal.querySelectorAll('[data-panel]').forEach(function (panel) {
    panel.hidden = panel.getAttribute('data-panel') !== tab;
  });
}

// Installed once: data-close buttons, inert backdrops, and the titles of a
// dialog or the composer turned into instant tooltips whenever it is shown
// (their contents are built as they open).
function wireDialogs() {
  document.addEventListener('click', function (event) {
    var closer = event.target.closest ? event.target.closest('[data-close]') : null;
    if (closer) hideModal(closer.getAttribute('data-close'));
  });
  ['mousedown', 'click'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      if (event.target.classList && event.target.classList.contains('modal-backdrop')) event.preventDefault();
    });
  });
  new MutationObserver(function (changes) {
    changes.forEach(function (change) {
      var shown = change.target;
      if (shown.hidden || !shown.matches('.modal-backdrop, #composer')) return;
      upgradeTooltips(shown);
    });
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
}
