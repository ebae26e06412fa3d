// Recipient fields as text and as lists of {name, address}. No address is
// checked here; the back end checks a draft before it is sent.
'use strict';

var NAMED_ADDRESS = /^([\s\S]*?)\s*<([^<>]*)>$/;

// One address as written, "Name <address>" or a bare address; null when blank.
function parseContact(raw) {
  var text = String(raw || '').trim();
  if (text === '') return null;
  var named = NAMED_ADDRESS.exec(text);
  if (!named) return { name: '', address: text };
  var name = named[1].trim().replace(/^"/, '').replace(/"$/, '');
  return { name: name, address: named[2].trim() };
}

function parseContacts(raw) {
  var entries = [];
  String(raw || '').split(/[,;]/).forEach(function (part) {
    var entry = parseContact(part);
    if (entry) entries.push(entry);
  });
  return entries;
}

function formatContacts(list) {
  return (list || []).map(function (entry) {
    return entry.name ? entry.name + ' <' + entry.address + '>' : entry.address;
  }).join(', ');
}
