// Recipient fields as text and as lists of {name, address}. No address is
// checked here; the back end checks a draft before it is sent.
'use strict';

var NAMED_ADDRESS = /^([\s\S]*?)\s*<([^<>]*)>$/;

function parseContacts(raw) {
  var entries = [];
  String(raw || '').split(/[,;]/).forEach(function (part) {
    var text = part.trim();
    if (text === '') return;
    var named = NAMED_ADDRESS.exec(text);
    if (!named) {
      entries.push({ name: '', address: text });
      return;
    }
    var name = named[1].trim().replace(/^"/, '').replace(/"$/, '');
    entries.push({ name: name, address: named[2].trim() });
  });
  return entries;
}

function formatContacts(list) {
  return (list || []).map(function (entry) {
    return entry.name ? entry.name + ' <' + entry.address + '>' : entry.address;
  }).join(', ');
}
