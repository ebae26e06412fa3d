// The address book's pieces that show one person: the avatar and the card
// with its form. Every value comes from mail or the user and goes in as text.
'use strict';

var AVATAR_COLORS = ['#0ea5e9', '#6366f1', '#10b981', '#f59e0b', '#ef4444', '#ec4899', '#14b8a6', '#8b5cf6'];

// The same person always gets the same colour.
function avatarColor(seed) {
  var h = 0;
  var text = String(seed || '');
  for (var i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return AVATAR_COLORS[h % AVATAR_COLORS.length];
}

function contactInitials(contact) {
  var source = (contact.name || contact.email || '?').trim();
  var initials = source.split(/\s+/).slice(0, 2).map(function (word) { return word.charAt(0); }).join('').toUpperCase();
  return initials || '?';
}

function contactAvatar(contact, big) {
  var avatar = el('span', big ? 'contact-avatar big' : 'contact-avatar', contactInitials(contact));
  avatar.style.background = avatarColor(contact.email || contact.name);
  avatar.setAttribute('aria-hidden', 'true');
  return avatar;
}

function contactLabel(contact) {
  return contact.name || contact.email || '';
}

var CONTACT_FIELDS = [
  { label: 'Name', key: 'name', control: 'text' },
  { label: 'Email', key: 'email', control: 'text' },
  { label: 'Other addresses (comma separated)', key: 'other_emails', control: 'list' },
  { label: 'Company', key: 'company', control: 'text' },
  { label: 'Phone', key: 'phone', control: 'text' },
  { label: 'Notes', key: 'notes', control: 'area' },
  { label: 'Favourite — keep at the top of the list', key: 'favorite', control: 'check' },
];

function newContact() {
  return {
    id: '', name: '', email: '', other_emails: [], company: '', phone: '', notes: '', favorite: false, message_count: 0,
  };
}

function splitAddresses(text) {
  return text.split(',').map(function (part) { return part.trim(); }).filter(function (part) { return part !== ''; });
}

function contactField(field, contact) {
  var id = 'contact-field-' + field.key;
  var row = el('div', field.control === 'check' ? 'form-row contact-check' : 'form-row');
  var control;
  if (field.control === 'area') {
    control = el('textarea');
    control.rows = 4;
    control.value = contact.notes || '';
  } else {
    control = el('input');
    control.type = field.control === 'check' ? 'checkbox' : 'text';
    if (field.control === 'check') control.checked = contact.favorite === true;
    else if (field.control === 'list') control.value = (contact.other_emails || []).join(', ');
    else control.value = contact[field.key] || '';
  }
  control.id = id;
  control.setAttribute('data-key', field.key);
  var label = el('label', null, field.label);
  label.htmlFor = id;
  if (field.control === 'check') row.append(control, label);
  else row.append(label, control);
  return row;
}

// The shown contact with the form laid over it; keys the form does not show
// are carried over.
function contactFromForm(form, contact) {
  var record = Object.assign({}, contact);
  CONTACT_FIELDS.forEach(function (field) {
    var control = form.querySelector('[data-key="' + field.key + '"]');
    if (field.control === 'check') record[field.key] = control.checked;
    else if (field.control === 'list') record[field.key] = splitAddresses(control.value);
    else record[field.key] = control.value;
  });
  return record;
}

function emptyCard() {
  var empty = el('div', 'empty-state contact-empty');
  empty.append(el('div', 'big', '👤'), el('h2', null, 'Nobody selected'), el('p', null, 'Pick someone, or add a new contact.'));
  return empty;
}

function cardButton(text, className, run) {
  var button = el('button', className, text);
  button.type = 'button';
  button.addEventListener('click', run);
  return button;
}

function contactCard(contact) {
  var card = el('div', 'contact-card');
  var head = el('div', 'contact-head');
  var heading = el('div', 'contact-heading');
  heading.appendChild(el('h2', null, contactLabel(contact) || 'New contact'));
  var count = Number(contact.message_count) || 0;
  if (count) heading.appendChild(el('div', 'contact-count', count + (count === 1 ? ' message exchanged' : ' messages exchanged')));
  head.append(contactAvatar(contact, true), heading);
  var form = el('form', 'contact-form');
  form.addEventListener('submit', function (event) { event.preventDefault(); });
  CONTACT_FIELDS.forEach(function (field) { form.appendChild(contactField(field, contact)); });
  var recipient = { name: contact.name || '', address: contact.email || '' };
  var actions = el('div', 'contact-actions');
  actions.append(
    cardButton('Save', 'action primary', function () { saveContact(contactFromForm(form, contact)); }),
    cardButton('New message', 'action', function () { writeToContact(recipient); }));
  if (contact.id) actions.appendChild(cardButton('Delete', 'action danger', function () { deleteContact(contact); }));
  card.append(head, form, actions);
  return card;
}
