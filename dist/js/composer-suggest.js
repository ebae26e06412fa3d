// Address suggestions under the recipient fields, from the address book and
// the mail cache. Taken with the pointer; the list closes shortly after its
// field loses the focus, so a click on it lands first.
'use strict';

var SUGGEST_MIN_CHARS = 2;
var SUGGEST_CLOSE_MS = 180;
var acBox = null;
var acRequest = 0;  // only the latest keystroke's answer is drawn

function closeAutocomplete() {
  if (acBox) acBox.remove();
  acBox = null;
}

function takeSuggestion(field, hit) {
  var pieces = field.value.split(/[,;]/);
  pieces[pieces.length - 1] = hit.name ? ' ' + hit.name + ' <' + hit.address + '>' : ' ' + hit.address;
  field.value = pieces.join(',').replace(/^\s+/, '') + ', ';
  closeAutocomplete();
  field.focus();
}

async function showAutocomplete(field) {
  var pieces = field.value.split(/[,;]/);
  var needle = pieces[pieces.length - 1].trim();
  var request = ++acRequest;
  if (needle.length < SUGGEST_MIN_CHARS) {
    closeAutocomplete();
    return;
  }
  var hits = await call('find_contacts', { needle: needle }, { quiet: true }).catch(function () { return []; });
  if (request !== acRequest) return;
  if (!Array.isArray(hits) || hits.length === 0) {
    closeAutocomplete();
    return;
  }
  closeAutocomplete();
  var box = el('div', 'autocomplete');
  var edge = field.getBoundingClientRect();
  box.style.left = Math.round(edge.left) + 'px';
  box.style.top = Math.round(edge.bottom + 4) + 'px';
  hits.forEach(function (hit) {
    var choice = el('button');
    choice.type = 'button';
    if (hit.name) choice.appendChild(el('div', 'ac-name', hit.name));
    choice.appendChild(el('div', 'ac-mail', hit.address));
    choice.addEventListener('mousedown', function (event) { event.preventDefault(); });
    choice.addEventListener('click', function () { takeSuggestion(field, hit); });
    box.appendChild(choice);
  });
  document.body.appendChild(box);
  acBox = box;
}

function wireSuggestions() {
  ['to-input', 'cc-input', 'bcc-input'].forEach(function (id) {
    var field = $(id);
    field.addEventListener('input', function () { showAutocomplete(field); });
    field.addEventListener('blur', function () { setTimeout(closeAutocomplete, SUGGEST_CLOSE_MS); });
  });
}
