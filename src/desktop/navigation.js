// The desktop shows its icons or one explorer window at a time; every move swaps one
// window for another.
// A window that is not there is never swapped in: the current one stays rather than leave
// an empty desktop with no way back.
function openfolder(showId, hideId) {
  const shown = document.getElementById(showId);
  const hidden = document.getElementById(hideId);
  if (!shown) return;
  shown.setAttribute('style', 'display: flex');
  if (hidden) hidden.setAttribute('style', 'display: none');
}

const UTILITY_WINDOWS = ['clock', 'notebook', 'calculator'];

// Closing a top-level folder brings the desktop icons back; the utility windows float
// above the explorer and leave the icons alone.
function closewindow(id) {
  hideScreen(id);
  if (UTILITY_WINDOWS.indexOf(id) === -1) showScreen('mainoscontent', 'flex');
}

// Opening replaces the whole inline style: the window is back at its default place and
// loses its level until frontview gives it one.
function openUtilityWindow(id) {
  document.getElementById(id).setAttribute('style', 'display: flex');
}

function openclock() {
  openUtilityWindow('clock');
}

function opennotebook() {
  openUtilityWindow('notebook');
}

function opencalculator() {
  openUtilityWindow('calculator');
}
