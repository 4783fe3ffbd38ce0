// The player stays inside the fictional system: no browser menu, no reload, no developer
// tools, no copy and paste, no focus hopping.
const BLOCKED_KEYS = ['Escape', 'Tab', 'PrintScreen', 'Insert', 'Delete', 'Pause'];

function suppressContextMenu(event) {
  event.preventDefault();
}

// Named keys starting with "F" (F1 to F12 and kin), anything with Ctrl, Alt or Meta held
// (which also catches third-level keys reported as Ctrl+Alt), and a few system keys.
// A typed capital F is one character long and passes.
function filterKeys(event) {
  const key = event.key || '';
  if (
    (key.length > 1 && key.charAt(0) === 'F') ||
    event.ctrlKey ||
    event.altKey ||
    event.metaKey ||
    BLOCKED_KEYS.indexOf(key) !== -1
  ) {
    event.preventDefault();
  }
}
