// The address book's pieces that show one person: the avatar and the card
// with its form. Every value comes from mail or the user and goes in as text.
'use strict';

const ContactsCard = (() => {
  const { el, makeButton } = Dom;

  const AVATAR_COLORS = ['#0ea5e9', '#6366f1', '#10b981', '#f59e0b', '#ef4444', '#ec4899', '#14b8a6', '#8b5cf6'];

  // The same person always gets the same colour.
  function avatarColor(seed) {
    let h = 0;
    const text = String(seed || '');
    for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
    return AVATAR_COLORS[h % AVATAR_COLORS.length];
  }

  function contactInitials(contact) {
    const source = (contact.name || contact.email || '?').trim();
    const initials = source.split(/\s+/).slice(0, 2).map((word) => word.charAt(0)).join('').toUpperCase();
    return initials || '?';
  }

  function contactAvatar(contact, big) {
    const avatar = el('span', big ? 'contact-avatar big' : 'contact-avatar', contactInitials(contact));
    avatar.style.background = avatarColor(contact.email || contact.name);
    avatar.setAttribute('aria-hidden', 'true');
    return avatar;
  }

  function contactLabel(contact) {
    return contact.name || contact.email || '';
  }

  const CONTACT_FIELDS = [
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
    return text.split(',').map((part) => part.trim()).filter((part) => part !== '');
  }

  function contactField(field, contact) {
    const id = 'contact-field-' + field.key;
    const row = el('div', field.control === 'check' ? 'form-row contact-check' : 'form-row');
    let control;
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
    const label = el('label', null, field.label);
    label.htmlFor = id;
    if (field.control === 'check') row.append(control, label);
    else row.append(label, control);
    return row;
  }

  // The shown contact with the form laid over it; keys the form does not show
  // are carried over.
  function contactFromForm(form, contact) {
    const record = Object.assign({}, contact);
    CONTACT_FIELDS.forEach((field) => {
      const control = form.querySelector('[data-key="' + field.key + '"]');
      if (field.control === 'check') record[field.key] = control.checked;
      else if (field.control === 'list') record[field.key] = splitAddresses(control.value);
      else record[field.key] = control.value;
    });
    return record;
  }

  function emptyCard() {
    const empty = el('div', 'empty-state contact-empty');
    empty.append(el('div', 'big', '👤'), el('h2', null, 'Nobody selected'), el('p', null, 'Pick someone, or add a new contact.'));
    return empty;
  }

  // actions: save(record), write(recipient) and remove(contact).
  function contactCard(contact, actions) {
    const card = el('div', 'contact-card');
    const head = el('div', 'contact-head');
    const heading = el('div', 'contact-heading');
    heading.appendChild(el('h2', null, contactLabel(contact) || 'New contact'));
    const count = Number(contact.message_count) || 0;
    if (count) heading.appendChild(el('div', 'contact-count', count + (count === 1 ? ' message exchanged' : ' messages exchanged')));
    head.append(contactAvatar(contact, true), heading);
    const form = el('form', 'contact-form');
    form.addEventListener('submit', (event) => { event.preventDefault(); });
    CONTACT_FIELDS.forEach((field) => { form.appendChild(contactField(field, contact)); });
    const recipient = { name: contact.name || '', address: contact.email || '' };
    const buttons = el('div', 'contact-actions');
    buttons.append(
      makeButton('Save', 'action primary', () => { actions.save(contactFromForm(form, contact)); }),
      makeButton('New message', 'action', () => { actions.write(recipient); }));
    if (contact.id) buttons.appendChild(makeButton('Delete', 'action danger', () => { actions.remove(contact); }));
    card.append(head, form, buttons);
    return card;
  }

  return { avatarColor, contactAvatar, contactCard, contactLabel, emptyCard, newContact };
})();
