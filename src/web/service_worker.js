// The web edition's offline copy. The page's files are kept when this worker is installed
// and answered from that copy first, so the game starts at once and with no network at
// all; a sound is kept the first time it is played. Everything else, above all the mails
// (send-email), the relay's health and its metrics, goes to the network untouched and is
// never kept, and so is any request that is not a GET.
//
// The build writes PAGE_VERSION in front of this file: a digest of the page's files, so a
// changed page comes with a changed worker, which the browser installs beside the old one.
// Once it is active it drops the old copy.
//
// Every address is taken relative to this worker's own, which sits beside the page: a proxy
// may serve the game under a path of its own, and several copies of it may share an origin.

const BASE = new URL('./', self.location.href);
const CACHE_PREFIX = 'duskvaneos ' + BASE.pathname + ' ';
const CACHE_NAME = CACHE_PREFIX + PAGE_VERSION;

// What the page needs to start, kept at installation; "./" is the page itself, which the
// relay also serves as index.html.
const PAGE_FILES = [
  './',
  'main.css',
  'main.js',
  'app.webmanifest',
  'app-192.png',
  'app-512.png',
  'app-maskable-512.png',
];
const SOUNDS = ['music.mp3', 'testsound.wav'];

// The copy is looked up by address alone: the relay's answers vary with the coding asked
// for, which the browser settles below this worker, never visible to it.
const KEY_ONLY = { ignoreVary: true };

function address(name) {
  return new URL(name, BASE).href;
}

// The name of a file this worker keeps, as the lists above spell it, for a request's
// address; null for anything else.
function keptName(url) {
  if (url.origin !== BASE.origin || !url.pathname.startsWith(BASE.pathname)) return null;
  const name = url.pathname.slice(BASE.pathname.length);
  if (name === '' || name === 'index.html') return './';
  return PAGE_FILES.includes(name) || SOUNDS.includes(name) ? name : null;
}

self.addEventListener('install', function (event) {
  // Asked again past the browser's own cache, so the copy is the version just published.
  const requests = PAGE_FILES.map(function (name) {
    return new Request(address(name), { cache: 'no-cache' });
  });
  event.waitUntil(
    caches
      .open(CACHE_NAME)
      .then(function (cache) {
        return cache.addAll(requests);
      })
      .then(function () {
        // Nothing on an open page depends on the old copy (it has its files already), so the
        // new one takes over at once and the next load is the new version.
        return self.skipWaiting();
      }),
  );
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches
      .keys()
      .then(function (names) {
        return Promise.all(
          names
            .filter(function (name) {
              return name.startsWith(CACHE_PREFIX) && name !== CACHE_NAME;
            })
            .map(function (name) {
              return caches.delete(name);
            }),
        );
      })
      .then(function () {
        // The page that registered this worker is served by it from now on, so that a sound
        // played on the very first visit is kept too.
        return self.clients.claim();
      }),
  );
});

self.addEventListener('fetch', function (event) {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = keptName(new URL(request.url));
  if (!name) return;
  if (SOUNDS.includes(name)) event.respondWith(sound(event, address(name)));
  else event.respondWith(pageFile(event, address(name)));
});

// Whether an answer is the whole file, fit to be kept.
function whole(response) {
  return response.status === 200 && response.type === 'basic';
}

// From the copy; from the network (kept for next time) only if the copy has lost it.
function pageFile(event, key) {
  return caches.open(CACHE_NAME).then(function (cache) {
    return cache.match(key, KEY_ONLY).then(function (kept) {
      if (kept) return kept;
      return fetch(event.request).then(function (response) {
        if (whole(response)) event.waitUntil(cache.put(key, response.clone()));
        return response;
      });
    });
  });
}

// A sound: from the copy once it has been played, the asked part of it for a byte range.
// The first time, from the network: a whole answer is kept as it passes; a player asking
// for a range gets its part from the network, and the whole file is fetched beside it to
// keep, since the cache holds only whole answers.
const soundsBeingKept = new Map();

function sound(event, key) {
  const range = event.request.headers.get('Range');
  return caches.open(CACHE_NAME).then(function (cache) {
    return cache.match(key, KEY_ONLY).then(function (kept) {
      if (kept) return range ? partOf(kept, range) : kept;
      if (range) {
        event.waitUntil(keepWholeSound(cache, key));
        return fetch(event.request);
      }
      return fetch(event.request).then(function (response) {
        if (whole(response)) event.waitUntil(cache.put(key, response.clone()));
        return response;
      });
    });
  });
}

function keepWholeSound(cache, key) {
  if (!soundsBeingKept.has(key)) {
    const keeping = fetch(key)
      .then(function (response) {
        if (whole(response)) return cache.put(key, response);
      })
      .catch(function () {
        // Offline or refused: the sound is kept the next time it plays.
      })
      .finally(function () {
        soundsBeingKept.delete(key);
      });
    soundsBeingKept.set(key, keeping);
  }
  return soundsBeingKept.get(key);
}

// The answer a server gives to `range` ("bytes=first-last", "bytes=first-" or
// "bytes=-suffix") from a whole kept file: 206 with that part, or 416 past the end. Any
// other form (several ranges, other units) gets the whole file, as a server may answer.
function partOf(kept, range) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
  if (!match || (match[1] === '' && match[2] === '')) return kept;
  return kept.blob().then(function (blob) {
    const size = blob.size;
    let first;
    let last;
    if (match[1] === '') {
      first = Math.max(0, size - Number(match[2]));
      last = size - 1;
    } else {
      first = Number(match[1]);
      last = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
    }
    if (first >= size || last < first)
      return new Response(null, { status: 416, headers: { 'Content-Range': 'bytes */' + size } });
    return new Response(blob.slice(first, last + 1), {
      status: 206,
      headers: {
        'Content-Type': kept.headers.get('Content-Type') || blob.type,
        'Content-Range': 'bytes ' + first + '-' + last + '/' + size,
        'Content-Length': String(last - first + 1),
        'Accept-Ranges': 'bytes',
      },
    });
  });
}
