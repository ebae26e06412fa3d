// The contacts view: one address book for every account, in place of the
// reading pane. Searching happens in the back end; the list shows the reply
// of the newest load, an older one arriving late is dropped.
'use strict';

const Contacts = (() => {
  const { $, el, makeButton } = Dom;
  const { state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { confirmDialog } = Dialogs;
  const { showMailView, showPaneView } = Views;
  const { openComposer } = Composer;
  const { contactAvatar, contactCard, contactLabel, emptyCard, newContact } = ContactsCard;

  const CONTACT_SEARCH_MS = 220;
  let contactLoads = 0;
  let contacts = [];
  let shownContact = null;   // the contact open in the card

  // The contact open in the card, or null.
  function editingContact() {
    return shownContact;
  }
  let contactSearchTimer = null;

  function showContacts() {
    showPaneView('contacts');
    return loadContacts('');
  }

  function contactSearchText() {
    return $('contacts-search').value;
  }

  async function loadContacts(needle) {
    const load = ++contactLoads;
    const found = await call('list_contacts', { needle: needle ? needle : null }, { quiet: true })
      .catch(() => []);
    if (load !== contactLoads) return;
    contacts = Array.isArray(found) ? found : [];
    renderContactList();
    const shown = shownContact;
    if (shown && !contacts.some((contact) => contact.id === shown.id)) renderContactDetail(null);
  }

  function reloadContacts() {
    return loadContacts(contactSearchText());
  }

  function noContacts() {
    const empty = el('div', 'empty-state contacts-empty');
    const harvest = makeButton('Add from my mail', 'action primary');
    harvest.addEventListener('click', harvestContacts);
    empty.append(el('h2', null, 'No contacts yet'),
      el('p', null, 'One address book for every account. It fills itself as you send and receive mail, or you can ' +
        'pull in everyone already in your mailboxes.'),
      harvest);
    return empty;
  }

  function contactRow(contact) {
    const shown = shownContact;
    const row = el('div', shown && shown.id === contact.id ? 'contact-row active' : 'contact-row');
    row.tabIndex = 0;
    row.setAttribute('role', 'button');
    const text = el('div', 'contact-row-text');
    text.append(el('div', 'contact-row-name', contactLabel(contact)),
      el('div', 'contact-row-sub', contact.company ? contact.email + ' · ' + contact.company : contact.email));
    row.append(contactAvatar(contact, false), text);
    if (contact.favorite) row.appendChild(el('span', 'contact-star', '★'));
    const remove = makeButton('🗑', 'contact-remove');
    remove.setAttribute('data-tip', 'Remove ' + contactLabel(contact));
    remove.setAttribute('aria-label', 'Remove ' + contactLabel(contact));
    remove.addEventListener('click', (event) => {
      event.stopPropagation();
      deleteContact(contact);
    });
    row.appendChild(remove);
    row.addEventListener('click', () => { renderContactDetail(contact); });
    row.addEventListener('keydown', (event) => {
      if (event.target !== row || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      renderContactDetail(contact);
    });
    return row;
  }

  function renderContactList() {
    const list = $('contacts-list');
    list.replaceChildren();
    if (!contacts.length) {
      list.appendChild(noContacts());
      return;
    }
    contacts.forEach((contact) => { list.appendChild(contactRow(contact)); });
  }

  function renderContactDetail(contact) {
    shownContact = contact;
    renderContactList();
    const actions = { save: saveContact, write: writeToContact, remove: deleteContact };
    $('contact-detail').replaceChildren(contact ? contactCard(contact, actions) : emptyCard());
  }

  async function saveContact(record) {
    let saved;
    try {
      saved = await call('save_contact', { contact: record });
    } catch (failure) {
      return;
    }
    await reloadContacts();
    renderContactDetail(saved);
    toast('Contact saved');
  }

  async function deleteContact(contact) {
    const name = contactLabel(contact);
    const yes = await confirmDialog('Remove this contact?', name + ' will be removed from your address book. No mail is deleted.',
      'Remove');
    if (!yes) return;
    try {
      await call('delete_contact', { id: contact.id });
    } catch (failure) {
      return;
    }
    await reloadContacts();
    if (shownContact && shownContact.id === contact.id) renderContactDetail(null);
    toast('Contact removed');
  }

  async function harvestContacts() {
    let added;
    try {
      added = Number(await call('harvest_contacts', {})) || 0;
    } catch (failure) {
      return;
    }
    await reloadContacts();
    if (!added) toast('Everyone in your mail is already here');
    else toast('Added ' + added + (added === 1 ? ' contact from your mail' : ' contacts from your mail'));
  }

  function writeToContact(recipient) {
    showMailView();
    openComposer({ to: [recipient] });
  }

  function toggleContacts() {
    return state.view === 'contacts' ? showMailView() : showContacts();
  }

  function wireContacts() {
    $('contacts-btn').addEventListener('click', toggleContacts);
    $('contacts-close').addEventListener('click', showMailView);
    $('contact-new').addEventListener('click', () => { renderContactDetail(newContact()); });
    $('contacts-harvest').addEventListener('click', harvestContacts);
    $('contacts-search').addEventListener('input', () => {
      clearTimeout(contactSearchTimer);
      contactSearchTimer = setTimeout(reloadContacts, CONTACT_SEARCH_MS);
    });
  }

  return { editingContact, showContacts, wireContacts };
})();
