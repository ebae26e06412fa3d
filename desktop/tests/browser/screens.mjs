// Every view, panel and dialog of the main window, each brought on screen the
// way the user gets there, over two stored accounts whose mail and calendar
// the fake bridge answers; and readers of what is on screen: the contrast of
// each text and the boxes of elements.

import assert from 'node:assert/strict';

import { FIXED_NOW, accountRecord, menu } from './rig.mjs';

const NOW = Math.floor(FIXED_NOW.getTime() / 1000);
const HOUR = 3600;

export const ACCOUNTS = [accountRecord('acct-ann', 'Ann', 'ann@example.test'),
  { ...accountRecord('acct-bob', 'Bob', 'bob@example.test'), color: '#6366f1' }];

export const LONG_ATTACHMENT = 'Quartalsbericht_2025_Vertrieb_und_Marketing_final_Q4.pdf';

const envelope = (uid, subject, more = {}) => ({
  account_id: 'acct-ann', folder: 'INBOX', uid, subject, from: { name: 'Carol Jones', address: 'carol@example.test' },
  to: [{ name: 'Ann', address: 'ann@example.test' }], date: NOW - uid * HOUR, size: 20480, seen: true, flagged: false,
  preview: 'The numbers for the last quarter are attached.', ...more,
});

const MESSAGES = [
  envelope(1, 'Quarterly report', { seen: false, flagged: true, has_attachments: true }),
  envelope(2, 'Lunch on Friday?', { from: { name: '', address: 'dave@example.test' }, answered: true }),
  envelope(3, 'Re: Quarterly report'),
];

const MESSAGE = {
  ...MESSAGES[0],
  cc: [{ name: 'Bob', address: 'bob@example.test' }],
  html: '<div class="mail-plain">Hello Ann,\n\nthe numbers are attached. <a href="https://example.test/q4">Details</a>'
    + '<blockquote class="mail-quote"><div class="mail-attribution">On Monday Ann wrote:</div>Could you send them?</blockquote>'
    + '<div class="mail-signature">Carol</div></div>',
  blocked_images: 1,
  invitation: 'BEGIN:VCALENDAR',
  unsubscribe: 'https://example.test/unsubscribe',
  attachments: [{ index: 0, name: LONG_ATTACHMENT, size: 482133, inline: false },
    { index: 1, name: 'notes.txt', size: 812, inline: false }],
};

const calendarEvent = (uid, title, start, hours, more = {}) => ({
  uid, account_id: 'acct-ann', account_name: 'Ann', color: '#0ea5e9', title, description: 'Bring the figures.',
  location: 'Room 4', starts_at: start, ends_at: start + hours * HOUR, all_day: false, organizer: 'carol@example.test',
  attendees: ['ann@example.test'], status: 'confirmed', join_url: '', mirrored: false, source_account: '', ...more,
});

const EVENTS = [
  calendarEvent('ev-1', 'Quarter review', NOW - 2 * HOUR, 1),
  calendarEvent('ev-2', 'Team day', NOW - 10 * HOUR, 24, { all_day: true }),
  calendarEvent('ev-3', 'Dropped call', NOW + HOUR, 1, { status: 'cancelled' }),
  calendarEvent('busy:acct-bob:1', 'Blocked', NOW + 3 * HOUR, 1,
    { account_id: 'acct-bob', account_name: 'Bob', color: '#6366f1', mirrored: true, source_account: 'Ann' }),
];

const queued = (id, subject, more = {}) => ({
  id, account_name: 'Ann', subject, to: ['carol@example.test'], attempts: 0, last_error: '', stalled: false, automatic: false,
  ...more,
});

const ARCHIVE = {
  year: 2023, folder: 'INBOX', count: 2, account_email: 'ann@example.test', total_bytes: 40960,
  created_iso: '2026-01-04T10:00:00Z',
  messages: [
    { id: 'm1', subject: 'Old invoice', from: { name: 'Shop', address: 'shop@example.test' }, date_iso: '2023-02-01T09:00:00Z', size: 2048 },
    { id: 'm2', subject: '', from: { name: '', address: 'eve@example.test' }, date_iso: '2023-05-01T09:00:00Z', size: 4096 },
  ],
};

// What the fake bridge answers in place of the mail servers.
export const ANSWERS = {
  list_folders: [
    { path: 'INBOX', name: 'INBOX', delimiter: '/', role: 'inbox', depth: 0, selectable: true, total: 3, unseen: 1 },
    { path: 'Sent', name: 'Sent', delimiter: '/', role: 'sent', depth: 0, selectable: true, total: 0, unseen: 0 },
    { path: 'Projects/Q4', name: 'Q4', delimiter: '/', role: '', depth: 1, selectable: true, total: 2, unseen: 2 },
  ],
  list_messages: MESSAGES,
  search_messages: [MESSAGES[0], MESSAGES[2]],
  unified_inbox: {
    messages: [...MESSAGES, envelope(4, 'From the other account', { account_id: 'acct-bob' })], problems: [],
  },
  open_message: MESSAGE,
  reply_draft: {
    account_id: 'acct-ann', to: [MESSAGE.from], cc: [], bcc: [], subject: 'Re: Quarterly report', body_text: '',
    in_reply_to: '<q4@example.test>', references: ['<q4@example.test>'], quoted_text: 'Hello Ann,',
    quoted_html: '<div class="mail-attribution">On Saturday Carol Jones wrote:</div>'
      + '<blockquote class="mail-quote">Hello Ann,<br>the numbers are attached.</blockquote>',
  },
  list_events: { events: EVENTS, problems: ['Bob: the calendar feed refused the request (401 Unauthorized)'] },
  list_outbox: [queued('q1', 'Monthly figures', { attempts: 1, last_error: 'the server refused the recipient' }),
    queued('q2', '', { attempts: 5, stalled: true, last_error: 'connection refused', automatic: true })],
  outbox_damaged: { count: 2, folder: '/home/ann/.config/tovra-email/outbox/damaged' },
  cleanup_scan: [
    { id: 'newsletters', label: 'Old newsletters', description: 'Mail from lists, older than a month', default_on: true,
      count: 12, bytes: 81920, uids: [1, 2], examples: [{ from: 'Shop', subject: 'Deals', date: NOW - 40 * 24 * HOUR, bytes: 4096 }] },
    { id: 'noreply', label: 'No-reply senders', description: 'Notifications nobody answers', default_on: false,
      count: 0, bytes: 0, uids: [], examples: [] },
  ],
  archivable_years: [{ year: 2023, count: 8 }, { year: 2022, count: 1 }],
  suggested_archive_name: 'tovra-email-ann-2023.zip',
  open_archive: ARCHIVE,
};

// Address book entries saved through the real back end.
export async function saveContacts(rig) {
  for (const contact of [
    { name: 'Carol Jones', email: 'carol@example.test', company: 'Example Ltd', favorite: true },
    { name: '', email: 'dave@example.test' },
  ]) {
    const saved = await rig.invoke('save_contact', {
      contact: { id: '', name: '', email: '', other_emails: [], company: '', phone: '', notes: '', favorite: false,
                 message_count: 0, ...contact },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved.value));
  }
}

const answerDialog = (page, answer) => page.evaluate((value) => window.__RIG__.answers.push(value), answer);
const shown = (page, selector) => page.locator(selector).first().waitFor({ state: 'visible' });

// Back to the mail view of the first account, as the layout was, with
// nothing in front.
export async function backToMail(page) {
  await page.mouse.move(0, 0);
  await page.evaluate(async () => {
    Composer.dropComposer();
    Dialogs.hideAllModals();
    document.querySelectorAll('#toasts .toast').forEach((item) => item.remove());
    StatusBar.setStatus('Ready', false);
    Views.showMailView();
    if (Settings.currentSettings().sidebar_collapsed) Layout.toggleSidebar();
    if (MessageList.currentGrouping() !== 'none') MessageList.setGrouping('none');
    document.getElementById('search-row').hidden = true;
    document.getElementById('search-input').value = '';
    await Mailbox.selectAccount(Sidebar.listedAccounts()[0].id);
    await Settings.savesSettled();
  });
}

export async function openFirstMessage(page) {
  await page.locator('#msg-list .msg').first().click();
  await shown(page, '#reader-content .paper');
}

async function openComposerWith(page, fill) {
  await menu(page, 'compose');
  await shown(page, '#composer');
  await fill?.();
}

async function openSettingsTab(page, tab) {
  await menu(page, 'settings');
  await shown(page, '#settings-modal');
  await page.click(`#settings-tabs [data-tab="${tab}"]`);
  // The panels fill in after the dialog shows.
  await page.waitForFunction(() => document.getElementById('cli-note').textContent !== 'Checking…');
}

async function openAccountTab(page, tab) {
  await menu(page, 'accounts');
  await page.locator('#accounts-rows .account-row').first().getByRole('button', { name: 'Edit' }).click();
  await shown(page, '#account-modal');
  await page.click(`#account-tabs [data-tab="${tab}"]`);
}

async function calendarIn(page, mode) {
  await page.click('#calendar-btn');
  await page.click(`#cal-modes [data-mode="${mode}"]`);
  await page.waitForFunction(() => !document.querySelector('#calendar-view .loading-row'));
}

// Each screen as the user reaches it; each starts from backToMail.
export const SCREENS = [
  ['the mail view with a message open', async (page) => {
    await openFirstMessage(page);
    await page.locator('#msg-list .msg').nth(1).hover();
  }],
  ['the quoted text unfolded and the search row', async (page) => {
    await openFirstMessage(page);
    await page.click('.quote-toggle');
    await menu(page, 'search');
    await page.fill('#search-input', 'report');
  }],
  ['the unified inbox grouped by conversation', async (page) => {
    await page.locator('#account-list .acct.all').click();
    await page.waitForFunction(() => document.querySelectorAll('#msg-list .msg').length > 0);
    await menu(page, 'group-conversation');
    await page.locator('#msg-list .group-head').first().hover();
  }],
  ['the collapsed sidebar', async (page) => {
    await page.click('#collapse-btn');
    await page.locator('#sidebar').hover();
    await page.evaluate(() => Settings.savesSettled());
  }],
  ['a busy status bar, the outbox count and toasts', async (page) => {
    await page.evaluate(() => {
      StatusBar.setStatus('Checking for new mail…', true);
      StatusBar.showOutboxCount(2);
      Toast.toast('Moved to Trash');
      Toast.toast('that account has no Archive folder', 'error');
      Toast.toast('Message queued', '', { label: 'Outbox', run: () => {} });
    });
    await page.locator('#compose-btn').hover();
    await shown(page, '#tooltip');
  }],
  ...['week', 'day', 'month', 'now'].map((mode) => [`the calendar, ${mode}`, (page) => calendarIn(page, mode)]),
  ['an event', async (page) => {
    await calendarIn(page, 'week');
    await page.locator('.ev', { hasText: 'Quarter review' }).first().click();
    await shown(page, '#event-modal');
  }],
  ['a busy marker', async (page) => {
    await calendarIn(page, 'week');
    await page.locator('.ev.mirrored').first().click();
    await shown(page, '#event-modal');
  }],
  ['the contacts and a card', async (page) => {
    await page.click('#contacts-btn');
    await page.locator('#contacts-list .contact-row').first().click();
    await page.locator('#contact-detail .contact-form').waitFor({ state: 'attached' });
    await page.locator('#contacts-list .contact-row').nth(1).hover();
  }],
  ['no contacts found', async (page) => {
    await page.click('#contacts-btn');
    await page.fill('#contacts-search', 'nobody at all');
    await shown(page, '#contacts-list .action');
    await page.click('#contacts-close');
    await page.click('#contacts-btn');
    await page.click('#contact-new');
  }],
  ['a reply being written', async (page) => {
    await openFirstMessage(page);
    await page.click('#reply-btn');
    await shown(page, '#composer #quote-block');
    await page.click('#show-cc');
    await answerDialog(page, `/home/ann/${LONG_ATTACHMENT}`);
    await page.click('#attach-btn');
    await shown(page, '#attach-row .attach-chip');
    await page.fill('#to-input', '');
    await page.click('#send-btn');
    await page.waitForFunction(() => document.getElementById('composer-status').textContent !== '');
  }],
  ['the link editor over the composer', async (page) => {
    await openComposerWith(page, async () => {
      await page.locator('#body-editor').click();
      await page.keyboard.type('See the site');
      await page.keyboard.press('Control+k');
    });
    await shown(page, '#link-modal');
    await page.fill('#link-url', 'example.com');
  }],
  ['the question over the composer', async (page) => {
    await openComposerWith(page, () => page.fill('#subject-input', 'Half a thought'));
    await page.click('#composer-close');
    await shown(page, '#confirm-modal');
  }],
  ...['reading', 'writing', 'calendar', 'storage', 'signin', 'cli', 'claude', 'advanced'].map((tab) =>
    [`settings, ${tab}`, (page) => openSettingsTab(page, tab)]),
  ['the accounts', async (page) => {
    await menu(page, 'accounts');
    await shown(page, '#accounts-modal');
  }],
  ['a new account', async (page) => {
    await page.click('#add-account-btn');
    await shown(page, '#account-modal');
  }],
  ...['basics', 'servers', 'signature', 'autoreply', 'calendar', 'ai'].map((tab) =>
    [`the account editor, ${tab}`, (page) => openAccountTab(page, tab)]),
  ['the outbox', async (page) => {
    await menu(page, 'outbox');
    await shown(page, '#outbox-rows .account-row');
    await shown(page, '#outbox-damaged');
    await page.evaluate(() => Outbox.showOutboxProgress("Couldn't send them — see below.", true));
  }],
  ['the clean-up', async (page) => {
    await menu(page, 'cleanup');
    await page.click('#cleanup-scan');
    await shown(page, '#cleanup-results .cleanup-group');
  }],
  ['the year archive', async (page) => {
    await menu(page, 'archive-year');
    await shown(page, '#archive-years .archive-year');
    await page.locator('#archive-years .archive-year').first().click();
  }],
  ['the archive browser, nothing opened', async (page) => {
    await menu(page, 'browse-archive');
    await shown(page, '#browse-modal');
  }],
  ['the archive browser with an archive', async (page) => {
    await menu(page, 'browse-archive');
    await answerDialog(page, '/home/ann/2023.zip');
    await page.click('#browse-open');
    await shown(page, '#browse-list .archive-row');
    await page.locator('#browse-list .archive-row').first().hover();
  }],
];

// Runs in the page. Every visible text of a control or label whose colour
// over what is behind it falls under the floor: the computed colour, faded by
// the opacity of the element and its ancestors, over the background colours
// of the element and its ancestors, layered up to the first opaque one.
// Disabled controls and their labels are left out: they are meant to recede.
// So are the few pairs the palette itself sets under the floor: the faint
// labels on the page background (2.47:1 in the light theme), the flag star's
// fixed amber, and the account chips, in the account's own colour on its tint.
export function lowContrast(floor) {
  const rgba = (value) => {
    const parts = (/rgba?\(([^)]*)\)/.exec(value) || [, '0, 0, 0, 0'])[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
  };
  const hex = (name) => {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return [1, 3, 5].map((at) => parseInt(value.slice(at, at + 2), 16)).join(',');
  };
  const same = (colour, rgb) => [colour.r, colour.g, colour.b].map(Math.round).join(',') === rgb;
  const paletteChoice = (element, colour, behind) => element.matches('.star, .contact-star, .acct-chip, .msg-acct')
    || (same(colour, hex('--faint')) && same(behind, hex('--bg')));
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a), g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a), a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const show = ({ r, g, b }) => `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;
  // Up through a message body's own tree to the paper that holds it.
  const up = (node) => node.parentElement || node.getRootNode().host || null;
  const background = (element) => {
    const layers = [];
    for (let node = element; node; node = up(node)) {
      const colour = rgba(getComputedStyle(node).backgroundColor);
      if (colour.a > 0) layers.push(colour);
      if (colour.a >= 1) break;
    }
    return layers.reduceRight((under, layer) => over(layer, under), { r: 255, g: 255, b: 255, a: 1 });
  };
  const opacity = (element) => {
    let value = 1;
    for (let node = element; node; node = up(node)) value *= Number(getComputedStyle(node).opacity);
    return value;
  };
  const ownText = (element) => {
    if (element.matches('input:not([type=checkbox]):not([type=radio]):not([type=color]), textarea')) return element.value;
    if (element.matches('select')) return element.selectedOptions[0]?.textContent ?? '';
    const text = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent).join('');
    if (text.trim() !== '') return text;
    return element.matches('button, a') && element.querySelector(':scope > svg') ? '(icon)' : '';
  };
  const describe = (element) => `<${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}`
    + `${[...element.classList].map((name) => `.${name}`).join('')}>`;
  const within = (root) => [...root.querySelectorAll('*')].flatMap((element) =>
    (element.shadowRoot ? [element, ...within(element.shadowRoot)] : [element]));
  const found = [];
  for (const element of within(document.body)) {
    if (element.closest('option, script, style, svg')) continue;
    const text = ownText(element).trim();
    if (text === '' || element.closest(':disabled, label:has(:disabled)')) continue;
    if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
    const box = element.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) continue;
    const behind = background(element);
    const colour = rgba(getComputedStyle(element).color);
    const seen = over({ ...colour, a: colour.a * opacity(element) }, behind);
    const value = ratio(seen, behind);
    if (value < floor && !paletteChoice(element, seen, behind)) {
      found.push(`${describe(element)} "${text.slice(0, 60)}": ${show(seen)} on ${show(behind)}, ${value.toFixed(2)}:1`);
    }
  }
  return found;
}

// Runs in the page: the border box of each element a selector names, and
// the viewport's size.
export function boxesOf(selectors) {
  const boxes = {};
  for (const [name, selector] of Object.entries(selectors)) {
    boxes[name] = [...document.querySelectorAll(selector)].filter((element) => element.checkVisibility())
      .map((element) => {
        const { left, top, right, bottom } = element.getBoundingClientRect();
        return { left, top, right, bottom, text: element.textContent.trim().slice(0, 40) };
      });
  }
  return { boxes, width: window.innerWidth, height: window.innerHeight };
}
