// The player stays inside the fictional system: no browser menu, no reload, no developer
// tools, no copy and paste, no focus hopping.
const BLOCKED_KEYS = ['Escape', 'Tab', 'PrintScreen', 'Insert', 'Delete', 'Pause'];

// Firefox opens its quick find bar on "/" (any text) and "'" (links only) pressed outside a
// text field, and takes the focus away from the page to it.
const QUICK_FIND_KEYS = ['/', "'"];
const TEXT_INPUT_TYPES = ['text', 'password', 'email', 'search', 'tel', 'url', 'number'];

function suppressContextMenu(event) {
  event.preventDefault();
}

function isTextField(element) {
  if (!element) return false;
  if (element.isContentEditable || element.tagName === 'TEXTAREA') return true;
  return element.tagName === 'INPUT' && TEXT_INPUT_TYPES.indexOf(element.type) !== -1;
}

// Named keys starting with "F" (F1 to F12 and kin), anything with Ctrl, Alt or Meta held
// (which also catches third-level keys reported as Ctrl+Alt), a few system keys, and the
// quick find keys where they would not type.
// A typed capital F is one character long and passes; so does F11 in the web edition (its
// full screen belongs to the browser).
function filterKeys(event) {
  const key = event.key || '';
  if (browserOwnsKey(event)) return;
  if (
    (key.length > 1 && key.charAt(0) === 'F') ||
    event.ctrlKey ||
    event.altKey ||
    event.metaKey ||
    BLOCKED_KEYS.indexOf(key) !== -1 ||
    (QUICK_FIND_KEYS.indexOf(key) !== -1 && !isTextField(event.target))
  ) {
    event.preventDefault();
  }
}

// Firefox shows its menu bar when Alt is released with no other key pressed in between,
// however its press was handled: only a cancelled release keeps the menu bar away. Other
// engines do nothing on that release.
function filterKeyRelease(event) {
  if (event.key === 'Alt') event.preventDefault();
}
