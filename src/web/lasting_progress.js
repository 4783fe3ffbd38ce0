// Progress that lasts in a phone's browser. Local storage reaches the disk only a few
// seconds after each write (engines commit it in batches), and a phone kills a browser
// that went to the background without warning: the last steps of the game would be lost.
// So in the web edition every write is also copied into IndexedDB, committed with strict
// durability (on disk when the transaction completes), again when the page is hidden or
// left; and at start a copy newer than what local storage holds is put back. The
// browser is also asked to keep the game's storage, and where it still drops a site's
// storage after some days of absence (Safari, unless the game is on the Home Screen or in
// the Dock) the player is told once how to keep it. The program's page keeps its progress
// in its own web view's storage and needs none of this.
const PROGRESS_DATABASE = 'duskvaneos-progress';
const PROGRESS_STORE = 'copies';
const PROGRESS_COPY = 'progress';
// Counts the writes, in local storage beside the progress, so that the two copies can
// tell which one is newer.
const PROGRESS_STAMP_KEY = 'progressStamp';
const PROGRESS_RESTORED_KEY = 'duskvaneos.progressRestored';
const PROGRESS_NOTE_KEY = 'progressNoteShown';
const PROGRESS_NOTE_DELAY = 3000;

const progressCopy = {
  database: null, // a promise of the open database, or of null where there is none
  checked: false, // the start-up comparison is done and copies may be written
  wanted: false, // a copy is due
  writing: false,
  restoring: false,
  askedToKeep: false,
};

function progressStamp() {
  const stamp = Number(storageGet(PROGRESS_STAMP_KEY));
  return Number.isFinite(stamp) && stamp > 0 ? stamp : 0;
}

function openProgressDatabase() {
  if (progressCopy.database) return progressCopy.database;
  progressCopy.database = new Promise(function (resolve) {
    let request;
    try {
      request = window.indexedDB.open(PROGRESS_DATABASE, 1);
    } catch (e) {
      return resolve(null);
    }
    request.onupgradeneeded = function () {
      request.result.createObjectStore(PROGRESS_STORE);
    };
    request.onsuccess = function () {
      resolve(request.result);
    };
    request.onerror = function () {
      resolve(null);
    };
    request.onblocked = function () {
      resolve(null);
    };
  });
  return progressCopy.database;
}

// One transaction over the copies' store; resolves with the request's result, or null
// when the browser refuses (private windows, storage turned off).
function onProgressStore(mode, use) {
  return openProgressDatabase().then(function (database) {
    if (!database) return null;
    return new Promise(function (resolve) {
      try {
        const transaction = database.transaction(PROGRESS_STORE, mode, { durability: 'strict' });
        const request = use(transaction.objectStore(PROGRESS_STORE));
        transaction.oncomplete = function () {
          resolve(request.result === undefined ? null : request.result);
        };
        transaction.onerror = transaction.onabort = function () {
          resolve(null);
        };
      } catch (e) {
        resolve(null);
      }
    });
  });
}

// Writes one copy of everything stored now; writes asked for meanwhile make one more.
function writeProgressCopy() {
  progressCopy.wanted = true;
  if (!progressCopy.checked || progressCopy.writing || progressCopy.restoring) return;
  progressCopy.wanted = false;
  progressCopy.writing = true;
  const copy = { stamp: progressStamp(), entries: storedEntries() };
  onProgressStore('readwrite', function (store) {
    return store.put(copy, PROGRESS_COPY);
  }).then(function () {
    progressCopy.writing = false;
    if (progressCopy.wanted) writeProgressCopy();
  });
}

function noteProgressWrite(key) {
  if (key === PROGRESS_STAMP_KEY) return;
  writeThrough(PROGRESS_STAMP_KEY, String(progressStamp() + 1));
  writeProgressCopy();
}

// The page is being hidden or left: whatever waited in memory goes to local storage, and
// a copy goes to disk now, while the browser still runs the page.
function keepProgressNow() {
  flushStorage();
  writeProgressCopy();
}

// A copy newer than local storage means local storage lost its last writes: they are put
// back, and the page starts again from them, once per tab so that a storage that keeps
// refusing never reloads it in a loop.
function compareProgressCopies() {
  onProgressStore('readonly', function (store) {
    return store.get(PROGRESS_COPY);
  }).then(function (copy) {
    if (copy && copy.entries && copy.stamp > progressStamp() && !alreadyRestored()) {
      let stored = true;
      Object.keys(copy.entries).forEach(function (key) {
        if (typeof copy.entries[key] === 'string' && !writeThrough(key, copy.entries[key])) stored = false;
      });
      if (stored) {
        progressCopy.restoring = true;
        markRestored();
        window.location.reload();
        return;
      }
    }
    progressCopy.checked = true;
    writeProgressCopy();
  });
}

function alreadyRestored() {
  try {
    return window.sessionStorage.getItem(PROGRESS_RESTORED_KEY) === 'true';
  } catch (e) {
    return true;
  }
}

function markRestored() {
  try {
    window.sessionStorage.setItem(PROGRESS_RESTORED_KEY, 'true');
  } catch (e) {
    // alreadyRestored() then says true anyway
  }
}

// Asked at the player's first press or key, since a browser may ask the player about it.
function askToKeepStorage() {
  const storage = navigator.storage;
  if (progressCopy.askedToKeep) return;
  progressCopy.askedToKeep = true;
  if (!storage || typeof storage.persist !== 'function') return;
  storage
    .persisted()
    .then(function (persisted) {
      return persisted || storage.persist();
    })
    .catch(function () {});
}

// Safari on a phone, a tablet or a Mac, in a tab rather than from the Home Screen or the
// Dock; other browsers on those systems carry their own name in the user agent.
function storageMayLapse() {
  const agent = navigator.userAgent || '';
  if (!/AppleWebKit/.test(agent) || !/Safari/.test(agent)) return false;
  if (/Chrome|Chromium|CriOS|FxiOS|EdgiOS|EdgA|OPiOS|Android/.test(agent)) return false;
  if (navigator.standalone === true) return false;
  const installed = ['standalone', 'fullscreen', 'minimal-ui'].some(function (mode) {
    return window.matchMedia && window.matchMedia('(display-mode: ' + mode + ')').matches;
  });
  return !installed;
}

function onAppleTouchDevice() {
  const agent = navigator.userAgent || '';
  return /iPhone|iPad|iPod/.test(agent) || (/Macintosh/.test(agent) && navigator.maxTouchPoints > 1);
}

function tellHowToKeepProgress() {
  if (storageGet(PROGRESS_NOTE_KEY) === 'true' || !storageMayLapse()) return;
  const how = onAppleTouchDevice()
    ? '请点按“分享”按钮，选择“添加到主屏幕”，以后从主屏幕'
    : '请在 Safari 的“文件”菜单中选择“添加到程序坞”，以后从程序坞';
  // The closing words stay on one line, as the mails' notices end.
  const closing = document.createElement('span');
  closing.className = 'mailnoticephrase';
  closing.textContent = '打开本游戏。';
  showWebNotice(
    '保存进度',
    ['Safari 会删除七天内未访问的网站的数据，本游戏的进度也在其中。要一直保留进度，' + how, closing],
    function () {
      storageSet(PROGRESS_NOTE_KEY, 'true');
    },
  );
}

function setUpLastingProgress() {
  if (!isWebEdition()) return;
  storageWriteListeners.push(noteProgressWrite);
  compareProgressCopies();
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') keepProgressNow();
  });
  window.addEventListener('pagehide', keepProgressNow);
  window.addEventListener('pointerdown', askToKeepStorage, { once: true, capture: true });
  window.addEventListener('keydown', askToKeepStorage, { once: true, capture: true });
  setTimeout(tellHowToKeepProgress, PROGRESS_NOTE_DELAY);
}

// Before the start-up handlers, so that the first record the page writes is copied too.
document.addEventListener('DOMContentLoaded', setUpLastingProgress);
