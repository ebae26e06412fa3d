// The panes: layout classes and sizes from the settings, and the drag
// handles between the panes (pointer and arrow keys), each saving its size.
'use strict';

const Layout = (() => {
  const { $ } = Dom;
  const { state } = State;
  const { retip, setTip } = Tooltips;
  const { patchSettings } = Settings;

  const DEFAULT_SIDEBAR_WIDTH = 232;
  const DEFAULT_PANE_SIZE = 300;
  const KEY_STEP = 10;
  const KEY_STEP_LARGE = 40;

  // A stored size, or the default when it is absent or 0.
  function storedSize(key, fallback) {
    const value = Number(state.settings[key]);
    return value > 0 ? value : fallback;
  }

  function previewBelow() {
    return state.settings.preview_position === 'below';
  }

  function applyLayout() {
    const app = $('app');
    const below = previewBelow();
    const collapsed = !!state.settings.sidebar_collapsed;
    app.classList.toggle('layout-right', !below);
    app.classList.toggle('layout-below', below);
    app.classList.toggle('sidebar-collapsed', collapsed);
    const collapse = $('collapse-btn');
    if (collapse) {
      collapse.textContent = collapsed ? '›' : '‹';
      setTip(collapse, collapsed ? 'Expand the sidebar' : 'Collapse the sidebar');
      retip(collapse);
    }
    const list = $('split-list');
    if (list) list.setAttribute('aria-orientation', below ? 'horizontal' : 'vertical');
    app.style.setProperty('--sidebar-w', storedSize('sidebar_width', DEFAULT_SIDEBAR_WIDTH) + 'px');
    app.style.setProperty('--list-w', storedSize('list_width', DEFAULT_PANE_SIZE) + 'px');
    app.style.setProperty('--list-h', storedSize('list_height', DEFAULT_PANE_SIZE) + 'px');
    const contacts = $('contacts-body');
    if (contacts) contacts.style.setProperty('--contacts-w', storedSize('contacts_width', DEFAULT_PANE_SIZE) + 'px');
  }

  function toggleSidebar() {
    const saved = patchSettings({ sidebar_collapsed: !state.settings.sidebar_collapsed });
    applyLayout();
    return saved;
  }

  // The list handle changes axis and variable: a fresh copy of it, without the
  // old handlers, is wired for the new layout.
  function setPreviewPosition(position) {
    const saved = patchSettings({ preview_position: position });
    applyLayout();
    const handle = $('split-list');
    if (handle) {
      handle.replaceWith(handle.cloneNode(true));
      wireListSplitter();
    }
    return saved;
  }

  // options: variable, axis() "row" or "col", setting() the key it saves,
  // min, max() evaluated at each use, element (default "app").
  function wireSplitter(id, options) {
    const handle = $(id);
    if (!handle) return;
    const holder = () => $(options.element || 'app');
    const currentSize = () => {
      const size = parseInt(getComputedStyle(holder()).getPropertyValue(options.variable), 10);
      return isNaN(size) ? options.min : size;
    };
    const setSize = (size) => {
      const clamped = Math.round(Math.max(options.min, Math.min(size, options.max())));
      holder().style.setProperty(options.variable, clamped + 'px');
    };
    const save = () => {
      const patch = {};
      patch[options.setting()] = currentSize();
      patchSettings(patch);
    };

    handle.addEventListener('pointerdown', (event) => {
      const row = options.axis() === 'row';
      const position = (pointer) => row ? pointer.clientY : pointer.clientX;
      const start = position(event);
      const startSize = currentSize();
      handle.setPointerCapture(event.pointerId);
      handle.classList.add('dragging');
      document.body.classList.add('resizing');
      if (row) document.body.classList.add('row');
      event.preventDefault();
      const move = (pointer) => { setSize(startSize + position(pointer) - start); };
      const release = (pointer) => {
        if (handle.hasPointerCapture(pointer.pointerId)) handle.releasePointerCapture(pointer.pointerId);
        handle.classList.remove('dragging');
        document.body.classList.remove('resizing', 'row');
        handle.removeEventListener('pointermove', move);
        handle.removeEventListener('pointerup', release);
        handle.removeEventListener('pointercancel', release);
        save();
      };
      handle.addEventListener('pointermove', move);
      handle.addEventListener('pointerup', release);
      handle.addEventListener('pointercancel', release);
    });

    // Arrow keys are the handle's own while it has the focus: they do not also
    // step through the message list.
    handle.addEventListener('keydown', (event) => {
      const row = options.axis() === 'row';
      const grow = row ? 'ArrowDown' : 'ArrowRight';
      const shrink = row ? 'ArrowUp' : 'ArrowLeft';
      if (event.key !== grow && event.key !== shrink) return;
      event.preventDefault();
      event.stopPropagation();
      const step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
      setSize(currentSize() + (event.key === grow ? step : -step));
      save();
    });
  }

  function sidebarWidth() {
    return storedSize('sidebar_width', DEFAULT_SIDEBAR_WIDTH);
  }

  function wireListSplitter() {
    const below = previewBelow();
    wireSplitter('split-list', {
      variable: below ? '--list-h' : '--list-w',
      axis: () => below ? 'row' : 'col',
      setting: () => below ? 'list_height' : 'list_width',
      min: 180,
      max: () => below ? Math.max(180, window.innerHeight - 240) : Math.max(180, window.innerWidth - sidebarWidth() - 360),
    });
  }

  function wireSplitters() {
    wireSplitter('split-contacts', {
      variable: '--contacts-w',
      element: 'contacts-body',
      axis: () => 'col',
      setting: () => 'contacts_width',
      min: 200,
      max: () => Math.max(200, window.innerWidth - sidebarWidth() - 420),
    });
    wireSplitter('split-sidebar', {
      variable: '--sidebar-w',
      axis: () => 'col',
      setting: () => 'sidebar_width',
      min: 170,
      max: () => Math.max(170, window.innerWidth - (previewBelow() ? 380 : 620)),
    });
    wireListSplitter();
  }

  return { applyLayout, setPreviewPosition, toggleSidebar, wireSplitter, wireSplitters };
})();
