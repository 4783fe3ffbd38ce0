// Back, as a phone's back gesture or button gives it, closes what is open in the web edition.
// As in an app, each back closes one thing, innermost first, and only with nothing open does
// it leave the page. The browser's close requests carry it: a phone's back is one, Escape is
// one on a computer (the game's key policy cancels Escape, so a keyboard closes nothing).
// The page holds exactly one close watcher while anything is open and none otherwise: one
// watcher alone always makes its own group, so back after back works without a tap between,
// and with nothing open the browser's back is the browser's again. Opening and closing are
// noticed on the document's styles and classes rather than at every opener. A browser
// without close watchers keeps its own back; the program's page has no back to answer.

// What back closes, innermost first: the first row with an element on screen wins, and of
// several on screen, the one in front. Each is closed by its own control, so that back does
// exactly what the tap does (sounds stop, fields are cleared): `button`, its button of that
// text; `press`, the control that selector finds in it; `run`, a closer of its own.
// The mail notices are no layer: they come unasked and block nothing, so a back meant for
// the window in view must not land on one that has just arrived. They stay until closed.
const BACK_LAYERS = [
  // Dialogs over the desktop, the browser's pages and the messenger.
  { shown: '#languagedialog', button: '取消' },
  { shown: '#osmain .window-regular.warning', button: '关闭' },
  { shown: '#favoritewarning', button: '关闭' },
  { shown: '#addfavorite', button: '取消' },
  { shown: '#dvwarning', button: '关闭' },
  { shown: '#dvnm_warn_block', press: '#dvnm_reg_close' },
  // A top-bar menu a tap opened.
  {
    shown: '#mainostopbar .topbar.open',
    run: function () {
      closeTopBarMenus();
    },
  },
  // The clock, notebook and calculator.
  { shown: '#osmain .window-regular.move', press: ':scope > .close' },
  // The messenger's registration goes back to its sign-in before the window closes.
  { shown: '#dvnm #dvos_register', button: '取消' },
  // The explorer's one window: a folder goes up a level, the rest close to where they were
  // opened from.
  { shown: '#explorer > .window-regular.folder', press: ':scope > .close, :scope > .back' },
];

let backWatcher = null;

function onScreen(element) {
  return element.getClientRects().length > 0;
}

// Of several elements, the one drawn last: the highest level, then the latest in the page.
function inFront(elements) {
  let front = null;
  let frontLevel = -Infinity;
  elements.forEach(function (element) {
    const level = parseInt(getComputedStyle(element).zIndex, 10) || 0;
    if (level >= frontLevel) {
      front = element;
      frontLevel = level;
    }
  });
  return front;
}

// The innermost open layer as { layer, element }, or null with nothing open.
function innermostOpenLayer() {
  for (let i = 0; i < BACK_LAYERS.length; i++) {
    const shown = Array.prototype.filter.call(document.querySelectorAll(BACK_LAYERS[i].shown), onScreen);
    if (shown.length) return { layer: BACK_LAYERS[i], element: inFront(shown) };
  }
  return null;
}

function layerControl(layer, element) {
  if (layer.press) return element.querySelector(layer.press);
  return (
    Array.prototype.find.call(element.querySelectorAll('button'), function (button) {
      return button.textContent.trim() === layer.button;
    }) || null
  );
}

// A control that is not on screen cannot be tapped either (the download box while it
// downloads): back then closes nothing, and what is open stays open.
function closeInnermostLayer() {
  const open = innermostOpenLayer();
  if (!open) return;
  if (open.layer.run) return open.layer.run();
  const control = layerControl(open.layer, open.element);
  if (control && onScreen(control)) control.click();
}

// Takes a watcher when something has opened, gives it up when everything is closed.
function syncBackWatcher() {
  const anythingOpen = innermostOpenLayer() !== null;
  if (anythingOpen && !backWatcher) {
    let watcher;
    try {
      watcher = new CloseWatcher();
    } catch (e) {
      return; // a document on its way out takes no watcher
    }
    backWatcher = watcher;
    watcher.addEventListener('close', function () {
      // The browser has let go of this watcher already; the next one is taken afresh,
      // once the closing is done, if something is still open.
      if (backWatcher === watcher) backWatcher = null;
      closeInnermostLayer();
      queueMicrotask(syncBackWatcher);
    });
  } else if (!anythingOpen && backWatcher) {
    backWatcher.destroy();
    backWatcher = null;
  }
}

// Whether the page holds a close watcher, for anyone who needs to know what back will do.
function backWatcherHeld() {
  return backWatcher !== null;
}

function setUpBackGesture() {
  if (!isWebEdition() || typeof window.CloseWatcher !== 'function') return;
  // The observer hands over every change made in one go at once, so that a step that hides
  // one window and shows another is looked at only when it is complete.
  new MutationObserver(syncBackWatcher).observe(document.documentElement, {
    subtree: true,
    attributes: true,
    attributeFilter: ['style', 'class'],
  });
  syncBackWatcher();
}

document.addEventListener('DOMContentLoaded', setUpBackGesture);
