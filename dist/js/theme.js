// Light or dark: pinned by the setting, or following the system.
'use strict';

var systemDark = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

function themePreference() {
  return state.settings.theme || 'system';
}

function applyTheme() {
  var preference = themePreference();
  var dark = preference === 'dark' || (preference === 'system' && !!systemDark && systemDark.matches);
  document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  paintThemeToggle(dark, preference);
}

// The button shows where a click leads, not where the page is.
function paintThemeToggle(dark, preference) {
  var button = $('theme-btn');
  if (!button) return;
  var target = dark ? 'light' : 'dark';
  var text = 'Switch to the ' + target + ' theme' + (preference === 'system' ? ' (now following the system)' : '');
  setTip(button, text);
  button.setAttribute('aria-label', text);
  var icon = button.querySelector('.ic');
  if (icon) icon.textContent = dark ? '☀️' : '🌙';
  var label = button.querySelector('.label');
  if (label) label.textContent = dark ? 'Light' : 'Dark';
  retip(button);
}

// Pins the opposite of what is on screen; only the menu and the settings
// dialog go back to following the system.
function toggleTheme() {
  return setTheme(document.documentElement.getAttribute('data-theme') === 'dark' ? 'light' : 'dark');
}

function setTheme(preference) {
  var saved = patchSettings({ theme: preference });
  applyTheme();
  var field = $('set-theme');
  if (field) field.value = preference;
  return saved;
}
