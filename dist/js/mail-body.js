// A message's body, drawn in a shadow root of its own on its sheet of paper.
//
// Senders may keep any class name, so a body placed in the page itself could
// wear the page's own dialogs and toasts. In its own tree the page's classes,
// ids and rules do not reach it and the page's queries do not find it; the
// paper (styles.css) contains and clips it, so nothing it holds draws outside.
'use strict';

const MailBody = (() => {
  const { interceptLinks } = Links;

  // The body's own look; the paper's box, font and colour come from styles.css
  // and are inherited. The page's stylesheet cannot reach in, so these live here.
  const MAIL_BODY_RULES = [
    '*, *::before, *::after { box-sizing: border-box; }',
    'a { color: #0284c7; }',
    'code, pre { font-family: var(--mono); font-size: 12px; }',
    'img, table, pre, video { max-width: 100%; }',
    'img { height: auto; }',
    'table { border-collapse: collapse; }',
    'pre { white-space: pre-wrap; word-break: break-word; }',
    '.mail-plain { white-space: pre-wrap; font-family: var(--font); }',
    'blockquote.mail-quote { margin: 12px 0; padding: 0 0 0 14px; border-left: 3px solid #cbd5e1; color: #475569; }',
    '.mail-attribution { color: #64748b; font-size: 13px; }',
    '.mail-signature { margin-top: 16px; color: #475569; }',
    ':host(.fold-quotes) blockquote.mail-quote { display: none; }',
  ].join('\n');

  let mailBodySheet = null;

  function mailBodyStyles() {
    if (!mailBodySheet) {
      mailBodySheet = new CSSStyleSheet();
      mailBodySheet.replaceSync(MAIL_BODY_RULES);
    }
    return mailBodySheet;
  }

  // Puts the sanitised html into the paper's own tree (made on first use, then
  // emptied and refilled) and makes its links leave through the program.
  // Returns the tree, for the caller's own look-ups in the body.
  function showMailBody(paper, html) {
    const body = paper.shadowRoot || paper.attachShadow({ mode: 'open' });
    body.adoptedStyleSheets = [mailBodyStyles()];
    body.innerHTML = typeof html === 'string' ? html : '';
    interceptLinks(body);
    return body;
  }

  return { showMailBody };
})();
