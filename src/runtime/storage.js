// Local storage with a safety net: if the web view refuses storage (unavailable, full,
// blocked), the game keeps its progress in memory for this run and stays playable.
const memoryStorage = new Map();

// A value kept in memory is newer than whatever local storage still holds for that key.
function storageGet(key) {
  if (memoryStorage.has(key)) return memoryStorage.get(key);
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    return null;
  }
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
