// Serves the assembled page at a test origin and stands in for the host's bridge.
const fs = require('node:fs');
const path = require('node:path');

const ORIGIN = 'http://duskvane.test';
const pageDir = process.env.DUSKVANE_PAGE_DIR || path.resolve(__dirname, '../../build/page');
const types = { html: 'text/html', css: 'text/css', js: 'text/javascript', mp3: 'audio/mpeg', wav: 'audio/wav' };

// The host's bridge, recording each call; its promise never settles, like the real
// exit_app whose answer never arrives. Calls are kept across reloads in sessionStorage.
function bridgeRecorder() {
  window.duskvaneHost = Object.freeze({
    invoke(cmd) {
      const calls = JSON.parse(sessionStorage.getItem('bridgeCalls') || '[]');
      calls.push({ cmd, at: Date.now() });
      sessionStorage.setItem('bridgeCalls', JSON.stringify(calls));
      return new Promise(() => {});
    },
  });
}

// `web`: as the web edition runs, with no program's bridge.
async function serveGame(page, { web } = {}) {
  await page.route(ORIGIN + '/**', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/__blank')
      return route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><p>blank</p>' });
    let name = url.pathname.replace(/^\/+/, '');
    if (name === '' || name.endsWith('/')) name += 'index.html';
    if (!fs.existsSync(path.join(pageDir, name))) name = 'index.html';
    const ext = name.split('.').pop();
    return route.fulfill({ contentType: types[ext], body: fs.readFileSync(path.join(pageDir, name)) });
  });
  if (!web) await page.addInitScript(bridgeRecorder);
}

// Opens the game. `storage` presets local storage as a previous run would have left it;
// with `frozenClock` time stands still until the test moves it; with `web` it is the web
// edition, with no program's bridge; `language` opens that language's edition.
async function openGame(page, { storage, frozenClock, web, language } = {}) {
  await serveGame(page, { web });
  if (storage) {
    await page.goto(ORIGIN + '/__blank');
    await page.evaluate((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (frozenClock) await freezeClockAt(page, 1000);
  await page.goto(ORIGIN + (language && language !== 'zh-Hans' ? '/' + language + '/' : '/'));
}

// Stops the page's clock at `moment`. The clock is installed a second earlier, since it
// runs between installing and pausing and cannot be paused in its own past.
async function freezeClockAt(page, moment) {
  const time = new Date(moment).getTime();
  await page.clock.install({ time: time - 1000 });
  await page.clock.pauseAt(time);
}

// The stored text of an installed system's record, with some fields changed.
function installedRecord(changes = {}) {
  const record = { bool1: true, bool2: false, bool3: false, bool4: false, email: '', bool5: false, bool6: false };
  return JSON.stringify({ ...record, favoriteurl: '', ...changes });
}

function storedRecord(page) {
  return page.evaluate(() => localStorage.getItem('booleanConfig'));
}

function bridgeCalls(page) {
  return page.evaluate(() => JSON.parse(sessionStorage.getItem('bridgeCalls') || '[]'));
}

// The inline style of each element, by id ("" for none, null for a missing element).
function styles(page, ids) {
  return page.evaluate(
    (list) =>
      Object.fromEntries(
        list.map((id) => {
          const element = document.getElementById(id);
          return [id, element ? element.getAttribute('style') || '' : null];
        }),
      ),
    ids,
  );
}

module.exports = { ORIGIN, serveGame, openGame, freezeClockAt, installedRecord, storedRecord, bridgeCalls, styles };
