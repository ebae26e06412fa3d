// Recipient fields as text and as lists of {name, address}. No address is
// checked here; the back end checks a draft before it is sent.
'use strict';

const Recipients = (() => {
  const NAMED_ADDRESS = /^([\s\S]*?)\s*<([^<>]*)>$/;

  // One address as written, "Name <address>" or a bare address; null when blank.
  function parseContact(raw) {
    const text = String(raw || '').trim();
    if (text === '') return null;
    const named = NAMED_ADDRESS.exec(text);
    if (!named) return { name: '', address: text };
    const name = named[1].trim().replace(/^"/, '').replace(/"$/, '');
    return { name: name, address: named[2].trim() };
  }

  function parseContacts(raw) {
    const entries = [];
    String(raw || '').split(/[,;]/).forEach((part) => {
      const entry = parseContact(part);
      if (entry) entries.push(entry);
    });
    return entries;
  }

  function formatContacts(list) {
    return (list || []).map((entry) => entry.name ? entry.name + ' <' + entry.address + '>' : entry.address).join(', ');
  }

  return { formatContacts, parseContact, parseContacts };
})();
