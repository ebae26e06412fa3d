// Light or dark: pinned by the setting, or following the system.
'use strict';

const Theme = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { retip, setTip } = Tooltips;
  const { patchSettings } = Settings;

  const systemDark = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

  function themePreference() {
    return state.settings.theme || 'system';
  }

  function applyTheme() {
    const preference = themePreference();
    const dark = preference === 'dark' || (preference === 'system' && !!systemDark && systemDark.matches);
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
    paintThemeToggle(dark, preference);
  }

  // The button shows where a click leads, not where the page is.
  function paintThemeToggle(dark, preference) {
    const button = $('theme-btn');
    if (!button) return;
    const target = dark ? 'light' : 'dark';
    const text = 'Switch to the ' + target + ' theme' + (preference === 'system' ? ' (now following the system)' : '');
    setTip(button, text);
    button.setAttribute('aria-label', text);
    const icon = button.querySelector('.ic');
    if (icon) icon.textContent = dark ? '☀️' : '🌙';
    const label = button.querySelector('.label');
    if (label) label.textContent = dark ? 'Light' : 'Dark';
    retip(button);
  }

  // Pins the opposite of what is on screen; only the menu and the settings
  // dialog go back to following the system.
  function toggleTheme() {
    return setTheme(document.documentElement.getAttribute('data-theme') === 'dark' ? 'light' : 'dark');
  }

  function setTheme(preference) {
    const saved = patchSettings({ theme: preference });
    applyTheme();
    const field = $('set-theme');
    if (field) field.value = preference;
    return saved;
  }

  return { applyTheme, paintThemeToggle, setTheme, systemDark, toggleTheme };
})();
