// Local storage with a safety net: if the web view refuses storage (unavailable, full,
// blocked), the game keeps its progress in memory for this run and stays playable.
const memoryStorage = new Map();

function storageGet(key) {
  try {
    const value = window.localStorage.getItem(key);
    if (value !== null) return value;
  } catch (e) {
    // fall through to the in-memory copy
  }
  return memoryStorage.has(key) ? memoryStorage.get(key) : null;
}

// Returns true when the value reached local storage.
function storageSet(key, value) {
  memoryStorage.set(key, value);
  try {
    window.localStorage.setItem(key, value);
    memoryStorage.delete(key);
    return true;
  } catch (e) {
    return false;
  }
}
