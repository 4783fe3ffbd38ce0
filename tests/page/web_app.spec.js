// The web edition as an installed app, from the real relay at its loopback address: its
// manifest and icons, Chromium's own installability check, and the offline copy the
// service worker keeps (src/web/service_worker.js).
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, expect } = require('@playwright/test');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');
const { installedRecord } = require('./game');
const { controlled, launchOwnProfile, installability } = require('./installability');

const pageDir = process.env.DUSKVANE_PAGE_DIR || path.resolve(__dirname, '../../build/page');
const builtVersion = /const PAGE_VERSION = '([0-9a-f]+)';/.exec(
  fs.readFileSync(path.join(pageDir, 'service-worker.js'), 'utf8'),
)[1];

// Width, height and colour type from a PNG's header chunk.
function pngHeader(bytes) {
  expect(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))).toBe(true);
  expect(bytes.toString('latin1', 12, 16)).toBe('IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), colourType: bytes[25] };
}

// Every cache of the origin, by name, with the paths each holds.
function cacheContents(page) {
  return page.evaluate(async () => {
    const contents = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      contents[name] = (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
    }
    return contents;
  });
}

const PAGE_FILES = [
  '/',
  '/app-192.png',
  '/app-512.png',
  '/app-maskable-512.png',
  '/app.webmanifest',
  '/main.css',
  '/main.js',
].sort();

let relay;
test.beforeEach(async () => {
  relay = await startRelay({ port: await freePort() });
});
test.afterEach(async () => {
  await relay.stop();
});

test('the manifest names the app, its colours and icons of the sizes they are, one of them maskable', async ({
  page,
}) => {
  const base = `http://127.0.0.1:${relay.port}/`;
  const answer = await fetch(base + 'app.webmanifest');
  expect(answer.headers.get('content-type')).toBe('application/manifest+json');
  const manifest = await answer.json();
  expect(manifest).toMatchObject({
    name: 'DuskvaneOS',
    short_name: 'DuskvaneOS',
    start_url: './',
    scope: './',
    display: 'standalone',
    display_override: ['fullscreen', 'standalone'],
    background_color: '#000000',
    theme_color: '#000000',
    lang: 'zh-CN',
  });
  expect(manifest.description).toMatch(/[\u4e00-\u9fff]{10}/);

  const declared = [];
  for (const icon of manifest.icons) {
    const file = await fetch(new URL(icon.src, base + 'app.webmanifest'));
    expect(file.status, icon.src).toBe(200);
    expect(file.headers.get('content-type')).toBe('image/png');
    const { width, height } = pngHeader(Buffer.from(await file.arrayBuffer()));
    expect(`${width}x${height}`, icon.src).toBe(icon.sizes);
    declared.push(`${icon.sizes} ${icon.purpose}`);
  }
  expect(declared.sort()).toEqual(['192x192 any', '512x512 any', '512x512 maskable']);

  // A launcher may cut the maskable icon down to the circle of 40 % of its size: beyond it
  // the icon is plain opaque black, inside it the whole emblem.
  await page.goto(base + 'healthz');
  const maskable = manifest.icons.find((icon) => icon.purpose === 'maskable').src;
  const outside = await page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    const centre = image.width / 2;
    let notBlack = 0;
    let emblem = 0;
    for (let y = 0; y < image.height; y++)
      for (let x = 0; x < image.width; x++) {
        const i = (y * image.width + x) * 4;
        const black = data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0 && data[i + 3] === 255;
        if (Math.hypot(x + 0.5 - centre, y + 0.5 - centre) > 0.4 * image.width) notBlack += black ? 0 : 1;
        else if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] < 50) emblem++;
      }
    return { notBlack, emblem };
  }, maskable);
  expect(outside.notBlack).toBe(0);
  expect(outside.emblem).toBeGreaterThan(1000); // the yellow rim is inside
});

// A proxy that serves the relay under `prefix`, as an operator's site may put the game in a
// folder of its own: every request there goes to the relay without the prefix.
async function prefixProxy(prefix, port) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    if (!request.url.startsWith(prefix + '/')) {
      response.writeHead(404);
      response.end();
      return;
    }
    const upstream = http.request(
      {
        host: '127.0.0.1',
        port,
        method: request.method,
        path: request.url.slice(prefix.length),
        headers: request.headers,
      },
      (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      },
    );
    request.pipe(upstream);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

for (const [where, prefix] of [
  ["at the relay's own address", ''],
  ['under a folder of a proxy', '/game'],
])
  test(`Chromium finds the page installable ${where}, its manifest read without errors, and its mails go there too`, async () => {
    const proxy = prefix ? await prefixProxy(prefix, relay.port) : null;
    const base = (proxy ? proxy.origin : `http://127.0.0.1:${relay.port}`) + prefix + '/';
    const browser = await launchOwnProfile();
    try {
      const { context, page } = browser;
      await page.addInitScript(
        (record) => localStorage.setItem('booleanConfig', record),
        installedRecord({ bool4: true, email: 'kept@example.org' }),
      );
      await page.goto(base);
      expect(await installability(context, page)).toEqual({
        worker: base + 'service-worker.js',
        scope: base,
        manifest: base + 'app.webmanifest',
        manifestErrors: [],
        installabilityErrors: [],
      });
      expect(await page.evaluate(() => sendMail(3))).toMatchObject({ ok: true });
      expect((await relay.mail(1)).to).toBe('<kept@example.org>');
      if (proxy) expect(proxy.requests.filter((line) => !line.includes(' ' + prefix + '/'))).toEqual([]);
    } finally {
      await browser.close();
      if (proxy) proxy.close();
    }
  });

test('offline, a reload brings the game back with its progress and a sound played before; mails wait for the network', async ({
  page,
}) => {
  test.setTimeout(120000);
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.addInitScript(
    (record) => {
      if (!localStorage.getItem('booleanConfig')) localStorage.setItem('booleanConfig', record);
    },
    installedRecord({ bool4: true }),
  );
  await page.goto(`http://127.0.0.1:${relay.port}/`);
  await controlled(page);
  // One sound as the sound window fetches it, whole; the other as a media element asks for
  // it, by byte range, which the worker answers from the network while keeping the whole.
  expect(await page.evaluate(() => fetch('testsound.wav').then((r) => r.status))).toBe(200);
  await page.evaluate(() => {
    audioPlayer.muted = true;
    audioPlayer.src = 'music.mp3';
    return audioPlayer.play();
  });
  await expect
    .poll(async () => (await cacheContents(page))[`duskvaneos / ${builtVersion}`])
    .toEqual([...PAGE_FILES, '/music.mp3', '/testsound.wav'].sort());

  await page.context().setOffline(true);
  await page.reload();
  await expect(page.locator('#mainoscontent')).toBeVisible({ timeout: 20000 });
  expect(JSON.parse(await page.evaluate(() => localStorage.getItem('booleanConfig')))).toMatchObject({ bool1: true });

  // The kept sounds play: whole to the sound window, in byte ranges to the media element.
  const played = await page.evaluate(async () => {
    const whole = await fetch('testsound.wav');
    const part = await fetch('music.mp3', { headers: { Range: 'bytes=100-199' } });
    const suffix = await fetch('music.mp3', { headers: { Range: 'bytes=-10' } });
    const past = await fetch('music.mp3', { headers: { Range: 'bytes=99999999-' } });
    audioPlayer.muted = true;
    audioPlayer.src = 'music.mp3';
    await audioPlayer.play();
    return {
      whole: [whole.status, (await whole.arrayBuffer()).byteLength],
      part: [part.status, part.headers.get('Content-Range'), (await part.arrayBuffer()).byteLength],
      suffix: [suffix.status, (await suffix.arrayBuffer()).byteLength],
      past: [past.status, past.headers.get('Content-Range')],
      playing: !audioPlayer.paused,
    };
  });
  const musicSize = fs.statSync(path.join(pageDir, 'music.mp3')).size;
  expect(played).toEqual({
    whole: [200, fs.statSync(path.join(pageDir, 'testsound.wav')).size],
    part: [206, `bytes 100-199/${musicSize}`, 100],
    suffix: [206, 10],
    past: [416, `bytes */${musicSize}`],
    playing: true,
  });

  // A mail fails as an unreachable relay does, and is never kept; back online, it goes out.
  const mail = { to: 'player@example.org', scenario: 1, name: '', sex: '' };
  expect(await page.evaluate((body) => postToRelay(body), mail)).toMatchObject({ ok: false, status: 0 });
  await page.context().setOffline(false);
  expect(await page.evaluate((body) => postToRelay(body), mail)).toEqual({ ok: true });
  expect((await relay.mail(1)).to).toContain('player@example.org');
  expect(await cacheContents(page)).toEqual({
    [`duskvaneos / ${builtVersion}`]: [...PAGE_FILES, '/music.mp3', '/testsound.wav'].sort(),
  });
  expect(problems).toEqual([]);
});

test("a new version's worker drops the old copies of this game and nobody else's", async ({ page }) => {
  const base = `http://127.0.0.1:${relay.port}/`;
  // Left from an earlier version: this game's copy here and under another path, and a cache
  // of another program on the same origin.
  await page.goto(base + 'healthz');
  await page.evaluate(async () => {
    for (const name of ['duskvaneos / 0123456789abcdef0123', 'duskvaneos /other/ 0123456789abcdef0123', 'notes'])
      await (await caches.open(name)).put('/x', new Response('old'));
  });
  await page.goto(base);
  await controlled(page);
  expect(Object.keys(await cacheContents(page)).sort()).toEqual(
    [`duskvaneos / ${builtVersion}`, 'duskvaneos /other/ 0123456789abcdef0123', 'notes'].sort(),
  );
});

test("the page registers its worker in the web edition only, never beside the program's bridge", async ({ page }) => {
  // The page registers once it has loaded: by then each call is recorded.
  const registrations = async (tab, withBridge) => {
    await tab.addInitScript((bridge) => {
      if (bridge) window.duskvaneHost = Object.freeze({ invoke: () => new Promise(() => {}) });
      const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
      window.workerRegistrations = [];
      navigator.serviceWorker.register = (...args) => {
        window.workerRegistrations.push(String(args[0]));
        return register(...args);
      };
    }, withBridge);
    await tab.goto(`http://127.0.0.1:${relay.port}/`, { waitUntil: 'load' });
    return tab.evaluate(() => window.workerRegistrations);
  };
  expect(await registrations(page, false)).toEqual(['service-worker.js']);
  expect(await registrations(await page.context().newPage(), true)).toEqual([]);
});
