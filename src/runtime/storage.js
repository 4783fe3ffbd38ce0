// Local storage with a safety net: if the web view refuses storage (unavailable, full,
// blocked), the game keeps its progress in memory for this run and stays playable.
const memoryStorage = new Map();

// Called with (key, value) after every write, wherever the value ended up.
const storageWriteListeners = [];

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
  const stored = writeThrough(key, value);
  storageWriteListeners.forEach(function (listener) {
    listener(key, value);
  });
  return stored;
}

function writeThrough(key, value) {
  memoryStorage.set(key, value);
  try {
    window.localStorage.setItem(key, value);
    memoryStorage.delete(key);
    return true;
  } catch (e) {
    return false;
  }
}

// Tries again to put into local storage what only memory holds (storage was full or
// refused for a while). Returns true when nothing is left in memory alone.
function flushStorage() {
  memoryStorage.forEach(function (value, key) {
    writeThrough(key, value);
  });
  return memoryStorage.size === 0;
}

// Every key and value the page has stored, from local storage and from memory.
function storedEntries() {
  const entries = {};
  try {
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      entries[key] = window.localStorage.getItem(key);
    }
  } catch (e) {
    // nothing readable there: memory alone
  }
  memoryStorage.forEach(function (value, key) {
    entries[key] = value;
  });
  return entries;
}
