// Links in what the page shows: they never navigate the page. Mail
// addresses open the composer; anything else goes to the back end, which
// opens only web and mail addresses.
'use strict';

const Links = (() => {
  const { el } = Dom;
  const { call } = Call;
  const { parseContacts } = Recipients;

  // What a mail address leads to in the composer, which loads later, given once by
  // events.js.
  const handlers = {};

  function connect(given) {
    Object.assign(handlers, given);
  }

  function mailtoRecipients(href) {
    const rest = href.slice('mailto:'.length);
    const query = rest.indexOf('?');
    let to = query >= 0 ? rest.slice(0, query) : rest;
    try {
      to = decodeURIComponent(to);
    } catch (ignored) {
      // an address with a stray percent sign stays as written
    }
    return { to: parseContacts(to), query: query >= 0 ? rest.slice(query + 1) : '' };
  }

  // Links never navigate the page: mail addresses open the composer, anything
  // else goes to the back end, which opens only web and mail addresses.
  function interceptLinks(root) {
    root.querySelectorAll('a[href]').forEach((link) => {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        const href = link.getAttribute('href');
        if (/^mailto:/i.test(href)) {
          handlers.compose({ to: mailtoRecipients(href).to });
          return;
        }
        call('open_external', { url: href }, { quiet: true }).catch(() => {});
      });
    });
  }

  const LINKABLE = /https?:\/\/[^\s<>"'\]]+|www\.[^\s<>"'\]]+|[^\s<>"'@]+@[^\s<>"'@,;]+\.[a-z]{2,}/gi;

  const LINK_TAIL = /[.,;:!?)\]}>'"]+$/;

  function linkifyText(text) {
    const fragment = document.createDocumentFragment();
    const source = String(text || '');
    let last = 0;
    let match;
    LINKABLE.lastIndex = 0;
    while ((match = LINKABLE.exec(source)) !== null) {
      const found = match[0];
      const tail = LINK_TAIL.exec(found);
      const linked = tail ? found.slice(0, found.length - tail[0].length) : found;
      if (linked === '') continue;
      if (match.index > last) fragment.appendChild(document.createTextNode(source.slice(last, match.index)));
      const web = /^https?:\/\//i.test(linked);
      const link = el('a', null, linked.trim());
      link.href = web ? linked : (linked.indexOf('@') >= 0 ? 'mailto:' : 'https://') + linked;
      link.rel = 'noopener noreferrer';
      fragment.appendChild(link);
      last = match.index + linked.length;
    }
    if (last < source.length) fragment.appendChild(document.createTextNode(source.slice(last)));
    return fragment;
  }

  return { connect, interceptLinks, linkifyText, mailtoRecipients };
})();
