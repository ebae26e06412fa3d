// HTML from outside enters the page here and nowhere else: a message's body,
// a quoted message, and the rich texts kept for an account (its signature,
// automatic reply and guidance), which a settings file or a paste may fill
// with anything. The back end has already put each through the message
// sanitiser; here each is drawn in a shadow root of its own.
//
// Senders may keep any class name, so a body placed in the page itself could
// wear the page's own dialogs and toasts. In its own tree the page's classes,
// ids and rules do not reach it and the page's queries do not find it; its
// host contains and clips it (styles.css, `.stored-html`), so nothing it
// holds draws outside. Its links never navigate the page.
'use strict';

const MailBody = (() => {
  const { call } = Call;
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
    // A long text comes in blocks of 500 lines; those out of sight are laid
    // out only when scrolled to, so a body of a million lines opens at once.
    '.mail-plain + .mail-plain { content-visibility: auto; contain-intrinsic-size: auto 10000px; }',
    'blockquote.mail-quote { margin: 12px 0; padding: 0 0 0 14px; border-left: 3px solid #cbd5e1; color: #475569; }',
    '.mail-attribution { color: #64748b; font-size: 13px; }',
    '.mail-signature { margin-top: 16px; color: #475569; }',
    ':host(.fold-quotes) blockquote.mail-quote { display: none; }',
  ].join('\n');

  // The editable area fills its host, whose frame and focus ring are the page's.
  const EDITOR_RULES = '.rich-text { min-height: 72px; outline: none; overflow-wrap: anywhere; }';

  const sheets = {};

  // The pixels all of one message's images may take together, as the back
  // end bounds the images the message carries. Remote images the user lets
  // load never reach the page by their address: the program fetches each
  // address once and says what the image costs (its pixels times its
  // frames: the page keeps every frame of an animation decoded) before the
  // page decodes any of it. Each waits out of the layout until then, after
  // the message's own images, and is shown from its bytes while what is left
  // holds it, else replaced by the words below and its alt text. A style's
  // remote images come held by the back end under HELD_REMOTE (a custom
  // property, which fetches nothing); the declaration gets its own name
  // back, its addresses replaced by the bytes, once all its images fit, else
  // stays held.
  const MESSAGE_IMAGE_PIXELS = 50000000;
  const IMAGE_TOO_LARGE = '[Image too large to show]';
  const HELD_REMOTE = '--remote-';
  // Remote addresses in a declaration's value: url() with or without quotes,
  // and the quoted ones of image-set().
  const REMOTE_ADDRESS = /url\(\s*(?:(['"])(https?:[^'"\\]*)\1|(https?:[^\s'"()\\]*))\s*\)|(['"])(https?:[^'"\\]*)\4/gi;
  // What a value keeps once its remote addresses are taken out: a call, a
  // string or an escape left could still fetch, so such a value stays held.
  const STILL_FETCHES = /url\(|src\(|['"\\]/i;
  // Remote images asked of the program at once, as a browser limits its
  // connections.
  const FETCHES_AT_ONCE = 4;

  function loaded(image) {
    if (image.complete) return Promise.resolve();
    return new Promise((done) => {
      image.addEventListener('load', done, { once: true });
      image.addEventListener('error', done, { once: true });
    });
  }

  const waitingFetches = [];
  let fetching = 0;

  // Asks the program for the waiting images in turn; those of a body no
  // longer in the page (another message shown) are not fetched.
  function nextFetch() {
    while (fetching < FETCHES_AT_ONCE && waitingFetches.length > 0) {
      const { body, address, answered } = waitingFetches.shift();
      if (!body.host.isConnected) {
        answered(null);
        continue;
      }
      fetching++;
      call('remote_image', { url: address }, { quiet: true }).catch(() => null).then((answer) => {
        fetching--;
        answered(answer);
        nextFetch();
      });
    }
  }

  // The program's answer for the address: {width, height, frames, cost} with
  // {type, data} or {tooLarge}; null when it could not be fetched or is no
  // image the page is given.
  function remoteImage(body, address) {
    return new Promise((answered) => {
      waitingFetches.push({ body, address, answered });
      // Once the body is in the page: it is put there after it is filled.
      setTimeout(nextFetch, 0);
    });
  }

  // Object URLs of the images each body shows, let go once it is filled
  // again or has left the page.
  const shownUrls = new Map();

  function forgetUrls(body) {
    (shownUrls.get(body) || []).forEach((url) => URL.revokeObjectURL(url));
    shownUrls.delete(body);
  }

  function forgetGoneBodies() {
    shownUrls.forEach((urls, body) => {
      if (!body.host.isConnected) forgetUrls(body);
    });
  }

  function objectUrl(body, answer) {
    const text = atob(answer.data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    const url = URL.createObjectURL(new Blob([bytes], { type: answer.type }));
    if (!shownUrls.has(body)) shownUrls.set(body, []);
    shownUrls.get(body).push(url);
    return url;
  }

  // The remote images of one body: each address fetched once, charged once
  // against what the message has left, and shown from one object URL.
  function remoteImages(body) {
    const answers = new Map();
    const admitted = new Map();
    let left = MESSAGE_IMAGE_PIXELS;
    const answerOf = (address) => {
      if (!answers.has(address)) answers.set(address, remoteImage(body, address));
      return answers.get(address);
    };
    return {
      answerOf,
      spend(pixels) { left -= pixels; },
      // The object URLs of the addresses when all of them fit together, the
      // ones already shown counted once; else null, and nothing is taken.
      // An element gone meanwhile (its body filled again) takes nothing.
      admit(element, addresses, each) {
        if (each.some((answer) => !answer || answer.tooLarge === true || typeof answer.data !== 'string')) return null;
        if (!element.isConnected) return null;
        const fresh = new Map();
        addresses.forEach((address, i) => { if (!admitted.has(address)) fresh.set(address, each[i]); });
        const cost = [...fresh.values()].reduce((sum, answer) => sum + answer.cost, 0);
        if (cost > left) return null;
        left -= cost;
        fresh.forEach((answer, address) => admitted.set(address, objectUrl(body, answer)));
        return addresses.map((address) => admitted.get(address));
      },
    };
  }

  // The remote images of markup not yet in the page, their addresses taken
  // off so that the page never fetches them itself.
  function takeRemoteImages(content) {
    return [...content.querySelectorAll('img[src]')].filter((image) => !/^data:/i.test(image.getAttribute('src').trim()))
      .map((image) => {
        const address = image.getAttribute('src').trim();
        image.removeAttribute('src');
        return { image, address };
      });
  }

  function heldDeclarations(body) {
    const held = [];
    body.querySelectorAll('[style*="' + HELD_REMOTE + '"]').forEach((element) => {
      [...element.style].filter((name) => name.startsWith(HELD_REMOTE)).forEach((name) => {
        const value = element.style.getPropertyValue(name);
        if (STILL_FETCHES.test(value.replace(REMOTE_ADDRESS, ''))) return;
        const addresses = [...value.matchAll(REMOTE_ADDRESS)].map((found) => found[2] || found[3] || found[5]);
        held.push({ element, name, value, addresses });
      });
    });
    return held;
  }

  // The image back in the layout, from its bytes or, without them, as a
  // browser shows one that failed: its alt text in its place.
  function showRemoteImage({ image, written }, url) {
    if (url) image.setAttribute('src', url);
    if (written[0]) image.style.setProperty('display', written[0], written[1]);
    else image.style.removeProperty('display');
  }

  // What the message's own images take: as the back end counted them, every
  // frame of an animation, else as the page sees them once they are loaded.
  function ownImagePixels(body, counted) {
    if (Number.isFinite(counted) && counted >= 0) return Promise.resolve(counted);
    const own = [...body.querySelectorAll('img[src]')];
    return Promise.all(own.map(loaded)).then(() =>
      own.reduce((sum, image) => sum + image.naturalWidth * image.naturalHeight, 0));
  }

  function boundRemoteImages(body, taken, counted) {
    const declarations = heldDeclarations(body);
    if (taken.length === 0 && declarations.length === 0) return;
    const own = ownImagePixels(body, counted);
    const held = taken.map(({ image, address }) => {
      const written = [image.style.getPropertyValue('display'), image.style.getPropertyPriority('display')];
      image.style.setProperty('display', 'none', 'important');
      return { image, address, written };
    });
    const remote = remoteImages(body);
    // Asked for at once, in the order of the body; charged once the
    // message's own images have taken theirs.
    held.forEach(({ address }) => remote.answerOf(address));
    declarations.forEach(({ addresses }) => addresses.forEach(remote.answerOf));
    own.then((pixels) => {
      remote.spend(pixels);
      held.forEach((one) => remote.answerOf(one.address).then((answer) => {
        const urls = remote.admit(one.image, [one.address], [answer]);
        if (!one.image.isConnected) return;
        if (urls || !answer) {
          showRemoteImage(one, urls && urls[0]);
          return;
        }
        const alt = (one.image.getAttribute('alt') || '').trim();
        one.image.replaceWith(document.createTextNode(IMAGE_TOO_LARGE + (alt ? ' ' + alt : '')));
      }));
      declarations.forEach(({ element, name, value, addresses }) => Promise.all(addresses.map(remote.answerOf)).then((each) => {
        const urls = remote.admit(element, addresses, each);
        if (!urls) return;
        const byAddress = new Map(addresses.map((address, i) => [address, urls[i]]));
        const shown = value.replace(REMOTE_ADDRESS, (...found) => 'url("' + byAddress.get(found[2] || found[3] || found[5]) + '")');
        element.style.removeProperty(name);
        element.style.setProperty(name.slice(HELD_REMOTE.length), shown);
      }));
    });
  }

  function sheet(name, rules) {
    if (!sheets[name]) {
      sheets[name] = new CSSStyleSheet();
      sheets[name].replaceSync(rules);
    }
    return sheets[name];
  }

  // The host's own tree, made on first use, with the rules given.
  function treeOf(host, rules) {
    const tree = host.shadowRoot || host.attachShadow({ mode: 'open' });
    tree.adoptedStyleSheets = rules;
    host.classList.add('stored-html');
    return tree;
  }

  // A tree one level inside the box: rules in the tree may style their own
  // host (`:host`), even fix it over the window, but the box around it is the
  // page's and contains it.
  function treeInside(box, rules) {
    box.classList.add('stored-html');
    let holder = box.querySelector(':scope > .stored-tree');
    if (!holder) {
      holder = document.createElement('div');
      holder.className = 'stored-tree';
      holder.attachShadow({ mode: 'open' });
      box.replaceChildren(holder);
    }
    holder.shadowRoot.adoptedStyleSheets = rules;
    return holder.shadowRoot;
  }

  // A long text is put into the page in pieces of about this many characters
  // of its markup: reading megabytes of it in one step stops the page for
  // seconds on a busy machine, a piece takes a few milliseconds.
  const PIECE_CHARS = 200000;
  // A piece is added as soon as the end of what is shown comes this near the
  // bottom of the window, and the rest follow one at each pause, so that
  // finding, selecting and copying soon reach the whole text.
  const NEAR_END = '0px 0px 4000px 0px';
  const PIECE_PAUSE_MS = 30;

  const BLOCK_OPENING = '<div class="mail-plain">';
  const BLOCK_ENDING = '</div>';
  const BETWEEN_BLOCKS = BLOCK_ENDING + BLOCK_OPENING;
  // Inside a block of text the back end writes only links, word breaks and
  // quotes; anything else is a body of another kind, laid out whole.
  const NOT_IN_TEXT = /<(?!(?:\/?a|wbr|\/?blockquote)[\s>])/;
  // The program's own line over a body shown as its text.
  const LINE_BEFORE = /^(?:<p>[^<]*<\/p>)?$/;

  // The body as pieces to add one after another, or null to add it whole:
  // only a long body of text blocks (after a line of the program's, at most)
  // is cut, and only between blocks, each of which stands alone.
  function textPieces(html) {
    if (html.length <= PIECE_CHARS) return null;
    const start = html.indexOf(BLOCK_OPENING);
    if (start < 0 || !LINE_BEFORE.test(html.slice(0, start)) || !html.endsWith(BLOCK_ENDING)) return null;
    const blocks = html.slice(start + BLOCK_OPENING.length, -BLOCK_ENDING.length).split(BETWEEN_BLOCKS);
    if (blocks.some((block) => NOT_IN_TEXT.test(block))) return null;
    const pieces = [];
    let piece = html.slice(0, start);
    blocks.forEach((block) => {
      piece += BLOCK_OPENING + block + BLOCK_ENDING;
      if (piece.length >= PIECE_CHARS) {
        pieces.push(piece);
        piece = '';
      }
    });
    if (piece) pieces.push(piece);
    return pieces;
  }

  // What a tree still has to show: {pieces, watcher, timer}.
  const pending = new WeakMap();

  function stopPieces(body) {
    const left = pending.get(body);
    if (!left) return;
    left.watcher.disconnect();
    clearTimeout(left.timer);
    pending.delete(body);
  }

  function addPiece(body) {
    const left = pending.get(body);
    if (!left) return;
    const piece = left.pieces.shift();
    const added = document.createElement('template');
    added.innerHTML = piece;
    interceptLinks(added.content);
    const last = added.content.lastElementChild;
    body.append(added.content);
    left.watcher.disconnect();
    if (left.pieces.length === 0) {
      stopPieces(body);
      return;
    }
    if (last) left.watcher.observe(last);
    clearTimeout(left.timer);
    left.timer = setTimeout(() => addLater(body), PIECE_PAUSE_MS);
  }

  // A body no longer in the page (another message shown on a new paper)
  // takes no more pieces.
  function addLater(body) {
    if (body.host.isConnected) addPiece(body);
    else stopPieces(body);
  }

  // The first piece now, the others as the reader nears the end of what is
  // shown or, failing that, one at each pause.
  function showInPieces(body, pieces) {
    const watcher = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) addLater(body);
    }, { rootMargin: NEAR_END });
    pending.set(body, { pieces, watcher, timer: null });
    addPiece(body);
  }

  // Puts the sanitised html into the paper's own tree (emptied and refilled)
  // and makes its links leave through the program; its remote images share
  // what its own images left, `ownPixels` as the back end counted them when
  // it says. Returns the tree, for the caller's own look-ups in the body (a
  // long text's later pieces join it afterwards).
  function showMailBody(paper, html, ownPixels) {
    forgetGoneBodies();
    const body = treeOf(paper, [sheet('body', MAIL_BODY_RULES)]);
    stopPieces(body);
    forgetUrls(body);
    const markup = typeof html === 'string' ? html : '';
    const pieces = textPieces(markup);
    if (pieces) {
      body.replaceChildren();
      showInPieces(body, pieces);
      return body;
    }
    // Read where nothing loads, so that remote images are fetched only
    // through the program.
    const parsed = document.createElement('template');
    parsed.innerHTML = markup;
    const remote = takeRemoteImages(parsed.content);
    body.replaceChildren(parsed.content);
    interceptLinks(body);
    boundRemoteImages(body, remote, ownPixels);
    return body;
  }

  // An account's stored rich text shown read-only in the box, like a body.
  function showStoredHtml(box, html) {
    const tree = treeInside(box, [sheet('body', MAIL_BODY_RULES)]);
    tree.innerHTML = typeof html === 'string' ? html : '';
    interceptLinks(tree);
    return tree;
  }

  // The editable area of a rich-text editor's host.
  function richEditorArea(host) {
    const tree = treeInside(host, [sheet('body', MAIL_BODY_RULES), sheet('editor', EDITOR_RULES)]);
    let area = tree.querySelector('.rich-text');
    if (!area) {
      area = document.createElement('div');
      area.className = 'rich-text';
      area.contentEditable = 'true';
      area.setAttribute('role', 'textbox');
      area.setAttribute('aria-multiline', 'true');
      area.setAttribute('aria-label', host.getAttribute('data-label') || '');
      // A link in an editor is text being written: a click places the caret.
      area.addEventListener('click', (event) => {
        if (event.target.closest && event.target.closest('a')) event.preventDefault();
      });
      tree.appendChild(area);
    }
    return area;
  }

  // A stored rich text into its editor: its sanitised HTML, else its plain
  // twin as text.
  function showRichEditor(host, html, text) {
    const area = richEditorArea(host);
    if (html) area.innerHTML = html;
    else area.textContent = text || '';
    return area;
  }

  // A document with no window: an image given an address there loads nothing.
  let inertDocument = null;

  // What the editor holds, as HTML to save: an image the page did not load
  // gets its address back (the back end set it aside as data-remote-src),
  // in a copy kept where it cannot load either.
  function richEditorHtml(host) {
    if (!inertDocument) inertDocument = document.implementation.createHTMLDocument('');
    const copy = inertDocument.importNode(richEditorArea(host), true);
    copy.querySelectorAll('img[data-remote-src]').forEach((image) => {
      image.setAttribute('src', image.getAttribute('data-remote-src'));
      image.removeAttribute('data-remote-src');
    });
    return copy.innerHTML.trim();
  }

  // What the editor holds, as laid out on screen.
  function richEditorText(host) {
    return richEditorArea(host).innerText.trim();
  }

  // HTML read in a document of its own, where nothing loads or runs, and
  // which never joins the page.
  function detachedBody(html) {
    return new DOMParser().parseFromString(html || '', 'text/html').body;
  }

  return { detachedBody, richEditorArea, richEditorHtml, richEditorText, showMailBody, showRichEditor, showStoredHtml };
})();
