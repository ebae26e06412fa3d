// The settings dialog's panels that act at once: where the files live,
// moving settings between computers, the command-line program, the assistant
// skill and the activity log. Their reads are quiet and fall back to "—", an
// unchanged panel or an empty list; their actions show the back end's
// sentence when they fail.
'use strict';

const SettingsDialogPanels = (() => {
  const { $, el, makeButton, textWithCode } = Dom;
  const { accountById, state } = State;
  const { toast } = Toast;
  const { call } = Call;
  const { fileNameOf } = Format;
  const { choosePath } = Dialogs;
  const { loadSettings } = Settings;
  const { applyTheme } = Theme;
  const { loadAccounts } = Sidebar;
  const { selectAccount } = Mailbox;

  const SETTINGS_FILE_FILTER = [{ name: 'Tovra Email settings', extensions: ['json'] }];

  async function quietText(cmd, fallback) {
    try {
      const value = await call(cmd, {}, { quiet: true });
      return typeof value === 'string' && value !== '' ? value : fallback;
    } catch (ignored) {
      return fallback;
    }
  }

  async function refreshStorage() {
    const paths = await Promise.all([quietText('accounts_config_path', '—'), quietText('contacts_file_path', '—')]);
    $('storage-path').textContent = paths[0];
    $('contacts-path').textContent = paths[1];
  }

  async function refreshCliPanel() {
    let status;
    try {
      status = await call('cli_status', {}, { quiet: true });
    } catch (ignored) {
      return;
    }
    if (!status || typeof status !== 'object') return;
    const note = $('cli-note');
    note.replaceChildren(textWithCode(status.note || ''));
    note.className = status.installed && status.on_path ? 'info-box' : 'hint-box';
    $('cli-path').textContent = status.link_path || status.bundled_path || 'not found in this build';
    $('cli-install').disabled = status.needs_move === true || !status.bundled_path;
    $('cli-uninstall').hidden = !status.installed;
  }

  async function refreshSkills() {
    const skills = await call('list_skills', {}, { quiet: true }).catch(() => []);
    const list = $('skills-list');
    // The list may come while the user is already in it: the focus moves to
    // the same button of the new cards, not to nowhere.
    const had = [...list.querySelectorAll('button')].indexOf(document.activeElement);
    list.replaceChildren();
    (Array.isArray(skills) ? skills : []).forEach((skill) => { list.appendChild(skillCard(skill)); });
    if (had < 0) return;
    const buttons = list.querySelectorAll('button');
    const next = buttons[Math.min(had, buttons.length - 1)] || document.querySelector('#settings-tabs [data-tab="claude"]');
    if (next) next.focus();
  }

  function skillCard(skill) {
    const card = el('div', 'skill-card');
    const row = el('div', 'skill-row');
    const main = el('div', 'skill-main');
    const title = el('div', 'skill-title', skill.title);
    title.appendChild(el('span', skill.installed ? 'skill-badge on' : 'skill-badge', skill.installed ? 'Installed' : 'Not installed'));
    main.append(title, el('div', 'skill-desc', skill.description), el('div', 'skill-path', skill.path));
    const actions = el('div', 'skill-actions');
    const toggle = makeButton(skill.installed ? 'Remove' : 'Install', skill.installed ? 'action' : 'action primary');
    toggle.addEventListener('click', () => { toggleSkill(skill); });
    const view = makeButton('View', 'action');
    view.addEventListener('click', () => { viewSkill(skill, card); });
    actions.append(toggle, view);
    row.append(main, actions);
    card.appendChild(row);
    return card;
  }

  async function toggleSkill(skill) {
    try {
      await call(skill.installed ? 'uninstall_skill' : 'install_skill', { name: skill.name });
    } catch (ignored) {
      return;
    }
    toast(skill.installed ? 'Skill removed' : 'Skill installed — restart Claude Code to pick it up');
    await refreshSkills();
  }

  async function viewSkill(skill, card) {
    let text;
    try {
      text = await call('read_skill', { name: skill.name });
    } catch (ignored) {
      return;
    }
    const shown = card.querySelector('.skill-md');
    if (shown) shown.remove();
    else card.appendChild(el('pre', 'skill-md', text));
  }

  async function refreshAdvanced() {
    const texts = await Promise.all([quietText('log_file_path', '—'), quietText('read_log', '')]);
    $('log-path').textContent = texts[0];
    $('log-box').textContent = texts[1].trim() || 'Nothing logged yet.';
  }

  // The picked path handed to a command: its answer, or null when the picker
  // was cancelled or the command failed (its sentence is already a toast).
  async function withPickedPath(kind, options, cmd, argsFor) {
    const path = await choosePath(kind, options).catch(() => null);
    if (!path) return null;
    try {
      return await call(cmd, argsFor(path));
    } catch (ignored) {
      return null;
    }
  }

  async function exportSettings() {
    const written = await withPickedPath('save', {
      title: 'Export Tovra Email settings', defaultPath: 'tovra-email-settings.json', filters: SETTINGS_FILE_FILTER,
    }, 'export_settings', (path) => ({ path: path }));
    if (written) toast('Exported to ' + fileNameOf(written));
  }

  function importReportText(report) {
    const parts = [];
    const added = Number(report && report.accounts_added) || 0;
    const skipped = Number(report && report.accounts_skipped) || 0;
    if (added) parts.push(added + (added === 1 ? ' account' : ' accounts') + ' added');
    if (skipped) parts.push(skipped + ' already here');
    if (report && report.settings_replaced === true) parts.push('preferences replaced');
    return parts.length ? parts.join(', ') : 'Nothing new to import';
  }

  async function importSettings() {
    const box = $('import-replace-settings');
    const report = await withPickedPath('open', { title: 'Import Tovra Email settings', filters: SETTINGS_FILE_FILTER },
      'import_settings', (path) => ({ path: path, replaceSettings: box ? box.checked : false }));
    if (!report) return;
    toast(importReportText(report));
    await Promise.all([loadAccounts(), loadSettings()]);
    applyTheme();
    const added = Number(report && report.accounts_added) || 0;
    if (added && !accountById(state.accountId) && state.accounts.length) await selectAccount(state.accounts[0].id);
  }

  async function moveContacts() {
    const moved = await withPickedPath('save', {
      title: 'Where should your contacts live?', defaultPath: 'contacts.json',
      filters: [{ name: 'Tovra Email contacts', extensions: ['json'] }],
    }, 'move_contacts', (path) => ({ path: path }));
    if (!moved) return null;
    await loadSettings();
    await refreshStorage();
    toast('Contacts now live at ' + fileNameOf(moved));
    return moved;
  }

  function quietly(cmd, args) {
    return call(cmd, args || {}, { quiet: true }).catch(() => null);
  }

  async function openConsole(vendor) {
    const url = await quietly('oauth_console', { vendor: vendor });
    if (typeof url === 'string' && url !== '') await quietly('open_external', { url: url });
  }

  async function copyStoragePath() {
    try {
      await navigator.clipboard.writeText($('storage-path').textContent);
    } catch (ignored) {
      // The toast still shows: the path stays on screen to copy by hand.
    }
    toast('Path copied');
  }

  // A command that acts at once, then the panel redrawn; its failure is the
  // back end's sentence as a toast and nothing else.
  async function actThenRefresh(cmd, refresh, doneText) {
    try {
      await call(cmd, {});
    } catch (ignored) {
      return;
    }
    if (doneText) toast(doneText);
    await refresh();
  }

  function wireSettingsPanels() {
    const on = (id, action) => { $(id).addEventListener('click', action); };
    on('storage-reveal', () => { quietly('reveal_config'); });
    on('contacts-reveal', () => { quietly('reveal_config'); });
    on('storage-copy', copyStoragePath);
    on('storage-export', exportSettings);
    on('storage-import', importSettings);
    on('contacts-move', moveContacts);
    on('cli-install', () => {
      actThenRefresh('install_cli', refreshCliPanel, 'Command installed — open a new terminal and run `tovramail`');
    });
    on('cli-uninstall', () => { actThenRefresh('uninstall_cli', refreshCliPanel); });
    on('open-log', () => { quietly('open_log'); });
    on('refresh-log', refreshAdvanced);
    on('clear-log', () => { actThenRefresh('clear_log', refreshAdvanced); });
    document.querySelectorAll('#settings-modal [data-open-console]').forEach((link) => {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        openConsole(link.getAttribute('data-open-console'));
      });
    });
  }

  return {
    exportSettings, importSettings, moveContacts, refreshAdvanced, refreshCliPanel, refreshSkills,
    refreshStorage, wireSettingsPanels,
  };
})();
