// The composer's window chrome: maximise, minimise, the resize grip and the
// signature divider. Sizes last while the page is open and are not saved.
'use strict';

const ComposerChrome = (() => {
  const { $ } = Dom;
  const { retip, setTip } = Tooltips;

  const COMPOSE_MIN_W = 420;
  const COMPOSE_MIN_H = 320;
  const COMPOSE_EDGE = 24;
  const SIG_DEFAULT_H = 130;
  const SIG_MIN_H = 44;
  const SIG_ROOM = 200;
  // The writing area's least height (its min-height in composer.css): the
  // divider stops there, so a tall signature never leaves nothing to write in.
  const WRITING_MIN_H = 96;

  function paintChromeTips() {
    const composer = $('composer');
    const maximise = $('composer-maximize');
    const minimise = $('composer-minimize');
    if (!composer || !maximise || !minimise) return;
    setTip(maximise, composer.classList.contains('maximized') ? 'Restore' : 'Maximise');
    setTip(minimise, composer.classList.contains('minimized') ? 'Restore' : 'Minimise');
    retip(maximise);
    retip(minimise);
  }

  function toggleMaximize() {
    const composer = $('composer');
    composer.classList.remove('minimized');
    composer.classList.toggle('maximized');
    paintChromeTips();
  }

  function toggleMinimize() {
    const composer = $('composer');
    composer.classList.remove('maximized');
    composer.classList.toggle('minimized');
    paintChromeTips();
  }

  // The lower bound wins when the window is smaller than it.
  function clampSize(value, low, high) {
    return Math.max(low, Math.min(Math.round(value), high));
  }

  // A drag with the pointer captured: move(dx, dy) on every move, classes on
  // the body (and the handle) while it lasts.
  function dragWith(handle, bodyClasses, move) {
    handle.addEventListener('pointerdown', (event) => {
      const startX = event.clientX;
      const startY = event.clientY;
      const begin = move(null);
      handle.setPointerCapture(event.pointerId);
      handle.classList.add('dragging');
      bodyClasses.forEach((name) => { document.body.classList.add(name); });
      event.preventDefault();
      const moved = (pointer) => { move(begin, pointer.clientX - startX, pointer.clientY - startY); };
      const release = (pointer) => {
        if (handle.hasPointerCapture(pointer.pointerId)) handle.releasePointerCapture(pointer.pointerId);
        handle.classList.remove('dragging');
        bodyClasses.forEach((name) => { document.body.classList.remove(name); });
        handle.removeEventListener('pointermove', moved);
        handle.removeEventListener('pointerup', release);
        handle.removeEventListener('pointercancel', release);
      };
      handle.addEventListener('pointermove', moved);
      handle.addEventListener('pointerup', release);
      handle.addEventListener('pointercancel', release);
    });
  }

  function wireComposerGrip() {
    const grip = $('composer-grip');
    const box = $('composer-box');
    if (!grip || !box) return;
    dragWith(grip, ['resizing'], (start, dx, dy) => {
      if (!start) return { width: box.offsetWidth, height: box.offsetHeight };
      box.style.setProperty('--compose-w', clampSize(start.width + dx, COMPOSE_MIN_W, window.innerWidth - COMPOSE_EDGE) + 'px');
      box.style.setProperty('--compose-h', clampSize(start.height + dy, COMPOSE_MIN_H, window.innerHeight - COMPOSE_EDGE) + 'px');
      return start;
    });
  }

  function wireSignatureSplitter() {
    const splitter = $('split-signature');
    const box = $('composer-box');
    if (!splitter || !box) return;
    dragWith(splitter, ['resizing', 'row'], (start, dx, dy) => {
      if (!start) {
        const set = parseInt(box.style.getPropertyValue('--sig-h'), 10);
        const shown = $('sig-preview').offsetHeight;
        return {
          height: isNaN(set) ? SIG_DEFAULT_H : Math.min(set, shown),
          room: shown + $('composer-body').offsetHeight - WRITING_MIN_H,
        };
      }
      const highest = Math.min(box.offsetHeight - SIG_ROOM, start.room);
      box.style.setProperty('--sig-h', clampSize(start.height - dy, SIG_MIN_H, highest) + 'px');
      return start;
    });
  }

  return { paintChromeTips, toggleMaximize, toggleMinimize, wireComposerGrip, wireSignatureSplitter };
})();
