// The panes: layout classes and sizes from the settings, and the drag
// handles between the panes (pointer and arrow keys), each saving its size.
'use strict';

var DEFAULT_SIDEBAR_WIDTH = 232;
var DEFAULT_PANE_SIZE = 300;
var KEY_STEP = 10;
var KEY_STEP_LARGE = 40;

// A stored size, or the default when it is absent or 0.
function storedSize(key, fallback) {
  var value = Number(state.settings[key]);
  return value > 0 ? value : fallback;
}

function previewBelow() {
  return state.settings.preview_position === 'below';
}

function applyLayout() {
  var app = $('app');
  var below = previewBelow();
  var collapsed = !!state.settings.sidebar_collapsed;
  app.classList.toggle('layout-right', !below);
  app.classList.toggle('layout-below', below);
  app.classList.toggle('sidebar-collapsed', collapsed);
  var collapse = $('collapse-btn');
  if (collapse) {
    collapse.textContent = collapsed ? '›' : '‹';
    setTip(collapse, collapsed ? 'Expand the sidebar' : 'Collapse the sidebar');
    retip(collapse);
  }
  var list = $('split-list');
  if (list) list.setAttribute('aria-orientation', below ? 'horizontal' : 'vertical');
  app.style.setProperty('--sidebar-w', storedSize('sidebar_width', DEFAULT_SIDEBAR_WIDTH) + 'px');
  app.style.setProperty('--list-w', storedSize('list_width', DEFAULT_PANE_SIZE) + 'px');
  app.style.setProperty('--list-h', storedSize('list_height', DEFAULT_PANE_SIZE) + 'px');
  var contacts = $('contacts-body');
  if (contacts) contacts.style.setProperty('--contacts-w', storedSize('contacts_width', DEFAULT_PANE_SIZE) + 'px');
}

function toggleSidebar() {
  var saved = patchSettings({ sidebar_collapsed: !state.settings.sidebar_collapsed });
  applyLayout();
  return saved;
}

// The list handle changes axis and variable: a fresh copy of it, without the
// old handlers, is wired for the new layout.
function setPreviewPosition(position) {
  var saved = patchSettings({ preview_position: position });
  applyLayout();
  var handle = $('split-list');
  if (handle) {
    handle.replaceWith(handle.cloneNode(true));
    wireListSplitter();
  }
  return saved;
}

// options: variable, axis() "row" or "col", setting() the key it saves,
// min, max() evaluated at each use, element (default "app").
function wireSplitter(id, options) {
  var handle = $(id);
  if (!handle) return;
  var holder = function () { return $(options.element || 'app'); };
  var currentSize = function () {
    var size = parseInt(getComputedStyle(holder()).getPropertyValue(options.variable), 10);
    return isNaN(size) ? options.min : size;
  };
  var setSize = function (size) {
    var clamped = Math.round(Math.max(options.min, Math.min(size, options.max())));
    holder().style.setProperty(options.variable, clamped + 'px');
  };
  var save = function () {
    var patch = {};
    patch[options.setting()] = currentSize();
    patchSettings(patch);
  };

  handle.addEventListener('pointerdown', function (event) {
    var row = options.axis() === 'row';
    var position = function (pointer) { return row ? pointer.clientY : pointer.clientX; };
    var start = position(event);
    var startSize = currentSize();
    handle.setPointerCapture(event.pointerId);
    handle.classList.add('dragging');
    document.body.classList.add('resizing');
    if (row) document.body.classList.add('row');
    event.preventDefault();
    var move = function (pointer) { setSize(startSize + position(pointer) - start); };
    var release = function (pointer) {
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
  handle.addEventListener('keydown', function (event) {
    var row = options.axis() === 'row';
    var grow = row ? 'ArrowDown' : 'ArrowRight';
    var shrink = row ? 'ArrowUp' : 'ArrowLeft';
    if (event.key !== grow && event.key !== shrink) return;
    event.preventDefault();
    event.stopPropagation();
    var step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    setSize(currentSize() + (event.key === grow ? step : -step));
    save();
  });
}

function sidebarWidth() {
  return storedSize('sidebar_width', DEFAULT_SIDEBAR_WIDTH);
}

function wireListSplitter() {
  var below = previewBelow();
  wireSplitter('split-list', {
    variable: below ? '--list-h' : '--list-w',
    axis: function () { return below ? 'row' : 'col'; },
    setting: function () { return below ? 'list_height' : 'list_width'; },
    min: 180,
    max: function () {
      return below ? Math.max(180, window.innerHeight - 240) : Math.max(180, window.innerWidth - sidebarWidth() - 360);
    },
  });
}

function wireSplitters() {
  wireSplitter('split-contacts', {
    variable: '--contacts-w',
    element: 'contacts-body',
    axis: function () { return 'col'; },
    setting: function () { return 'contacts_width'; },
    min: 200,
    max: function () { return Math.max(200, window.innerWidth - sidebarWidth() - 420); },
  });
  wireSplitter('split-sidebar', {
    variable: '--sidebar-w',
    axis: function () { return 'col'; },
    setting: function () { return 'sidebar_width'; },
    min: 170,
    max: function () { return Math.max(170, window.innerWidth - (previewBelow() ? 380 : 620)); },
  });
  wireListSplitter();
}
