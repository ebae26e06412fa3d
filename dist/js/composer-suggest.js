// Address suggestions under the recipient fields, from the address book and
// the mail cache. Taken with the pointer; the list closes shortly after its
// field loses the focus, so a click on it lands first.
'use strict';

const ComposerSuggest = (() => {
  const { $, el, makeButton } = Dom;
  const { call } = Call;

  const SUGGEST_MIN_CHARS = 2;
  const SUGGEST_CLOSE_MS = 180;
  let acBox = null;
  let acRequest = 0;  // only the latest keystroke's answer is drawn
  let leaving = null;  // the close a field's blur has set off

  function closeAutocomplete() {
    if (acBox) acBox.remove();
    acBox = null;
  }

  function takeSuggestion(field, hit) {
    const pieces = field.value.split(/[,;]/);
    pieces[pieces.length - 1] = hit.name ? ' ' + hit.name + ' <' + hit.address + '>' : ' ' + hit.address;
    field.value = pieces.join(',').replace(/^\s+/, '') + ', ';
    closeAutocomplete();
    field.focus();
  }

  async function showAutocomplete(field) {
    const pieces = field.value.split(/[,;]/);
    const needle = pieces[pieces.length - 1].trim();
    const request = ++acRequest;
    if (needle.length < SUGGEST_MIN_CHARS) {
      closeAutocomplete();
      return;
    }
    const hits = await call('find_contacts', { needle: needle }, { quiet: true }).catch(() => []);
    // An answer for a field left meanwhile would stay open under it: its
    // closing on leaving has already run.
    if (request !== acRequest || document.activeElement !== field) return;
    if (!Array.isArray(hits) || hits.length === 0) {
      closeAutocomplete();
      return;
    }
    closeAutocomplete();
    // A field left and come back to within the pause: its earlier leaving
    // must not close the list drawn for what is typed now.
    clearTimeout(leaving);
    const box = el('div', 'autocomplete');
    const edge = field.getBoundingClientRect();
    box.style.left = Math.round(edge.left) + 'px';
    box.style.top = Math.round(edge.bottom + 4) + 'px';
    hits.forEach((hit) => {
      const choice = makeButton('');
      if (hit.name) choice.appendChild(el('div', 'ac-name', hit.name));
      choice.appendChild(el('div', 'ac-mail', hit.address));
      choice.addEventListener('mousedown', (event) => { event.preventDefault(); });
      choice.addEventListener('click', () => { takeSuggestion(field, hit); });
      box.appendChild(choice);
    });
    document.body.appendChild(box);
    acBox = box;
  }

  // Escape takes the list away and does nothing else: true when one was
  // shown, wherever the focus is by then. A keystroke's answer still on its
  // way is not drawn after it.
  function dismissSuggestions() {
    acRequest++;
    const shown = acBox !== null;
    closeAutocomplete();
    return shown;
  }

  function wireSuggestions() {
    ['to-input', 'cc-input', 'bcc-input'].forEach((id) => {
      const field = $(id);
      field.addEventListener('input', () => { showAutocomplete(field); });
      field.addEventListener('blur', () => {
        clearTimeout(leaving);
        leaving = setTimeout(closeAutocomplete, SUGGEST_CLOSE_MS);
      });
    });
  }

  return { closeAutocomplete, dismissSuggestions, showAutocomplete, wireSuggestions };
})();
