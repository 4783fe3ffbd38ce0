// A new player's first screen in Debian's Chromium: what it downloads before the page's
// first frame, and how long that frame takes, each run in a fresh browser context with the
// cache off (an empty cache, no saved progress: the installation wizard's #setup1).
//
// "The first screen" is the first frame after the load event: the load waits for every
// file the document names, and the frame after it is the first one drawn with all of them
// (a frame before it may show the page unstyled or without its script). It is timed from
// the navigation's start by the page's own clock, a requestAnimationFrame and a task after
// it, so that the frame has been produced.
//
//   node bench/serve/first_screen.js RUNS throttled|open URL...
//
// The name duskvane.test leads to 127.0.0.1: Chromium treats a loopback address as a secure
// origin and offers it brotli even over plain http, but not a name, so an address with that
// name is fetched as a player's browser fetches a relay over plain http elsewhere.
//
// "throttled" applies DevTools' network emulation: 10 Mbit/s each way and 40 ms added to
// each request's round trip ("open" leaves the network as it is). The addresses take turns,
// run by run, so that a change in the machine's load falls on each of them alike. Prints one JSON object a line, one for each
// address: the Accept-Encoding Chromium sent for the document, the requests started before
// the first screen (with the bytes each took on the wire, headers included, and its
// Content-Encoding), whether a sound file was among them, and the time of each run.
const { chromium } = require('@playwright/test');
const launchOptions = require('../../tests/page/chromium');

const [runsText, mode, ...urls] = process.argv.slice(2);
const runs = Number(runsText);
const throttled = mode === 'throttled';

// Runs in the page before any of its scripts: marks the first frame after the load event.
function markFirstScreen() {
  addEventListener('load', () => {
    const load = performance.now();
    requestAnimationFrame(() =>
      setTimeout(() => {
        const setup = document.getElementById('setup1');
        const box = setup && setup.getBoundingClientRect();
        window.__firstScreen = {
          load,
          at: performance.now(),
          setupShown: !!setup && getComputedStyle(setup).display !== 'none' && box.width > 0 && box.height > 0,
        };
      }),
    );
  });
}

async function oneRun(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  await page.addInitScript(markFirstScreen);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Page.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (throttled)
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 40,
      downloadThroughput: 10e6 / 8,
      uploadThroughput: 10e6 / 8,
    });

  // DevTools' monotonic clock: when each request started and how many bytes it took.
  const requests = new Map();
  let loadFired = null;
  // The headers as sent may be told before or after the request itself.
  const entry = (id) => requests.get(id) || requests.set(id, { bytes: null, encoding: '' }).get(id);
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.request.url.startsWith('data:')) return;
    Object.assign(entry(e.requestId), { url: e.request.url, started: e.timestamp });
  });
  cdp.on('Network.requestWillBeSentExtraInfo', (e) => {
    const sent = Object.entries(e.headers).find(([name]) => name.toLowerCase() === 'accept-encoding');
    entry(e.requestId).acceptEncoding = sent ? sent[1] : '';
  });
  cdp.on('Network.responseReceived', (e) => {
    const request = requests.get(e.requestId);
    if (!request) return;
    request.status = e.response.status;
    const coding = Object.entries(e.response.headers).find(([name]) => name.toLowerCase() === 'content-encoding');
    request.encoding = coding ? coding[1] : '';
  });
  cdp.on('Network.loadingFinished', (e) => {
    const request = requests.get(e.requestId);
    if (request) request.bytes = e.encodedDataLength;
  });
  cdp.on('Network.loadingFailed', (e) => {
    const request = requests.get(e.requestId);
    if (request) request.failed = e.errorText;
  });
  cdp.on('Page.loadEventFired', (e) => {
    loadFired = e.timestamp;
  });

  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.__firstScreen, null, { timeout: 60000 });
  const screen = await page.evaluate(() => window.__firstScreen);
  // Whatever had started by the first screen has its bytes counted once it finishes.
  for (let i = 0; i < 200 && !loadFired; i++) await page.waitForTimeout(10);
  const firstScreenMono = loadFired + (screen.at - screen.load) / 1000;
  const before = () => [...requests.values()].filter((r) => r.url && r.started <= firstScreenMono);
  for (let i = 0; i < 600 && before().some((r) => r.bytes === null && !r.failed); i++) await page.waitForTimeout(50);
  const navigation = [...requests.values()].find((r) => r.url === url);
  await context.close();
  return {
    ms: screen.at,
    setupShown: screen.setupShown,
    acceptEncoding: navigation ? navigation.acceptEncoding : '',
    before: before().map((r) => ({
      path: new URL(r.url).pathname,
      status: r.status,
      encoding: r.encoding,
      bytes: r.bytes,
      failed: r.failed,
    })),
  };
}

const median = (sorted) =>
  sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;

function summary(url, results) {
  const times = results.map((r) => r.ms).sort((a, b) => a - b);
  const last = results[results.length - 1];
  const paths = last.before.map((r) => r.path).join();
  return {
    url,
    throttled,
    acceptEncoding: last.acceptEncoding,
    setupShown: results.every((r) => r.setupShown),
    requests: last.before,
    wireBytes: last.before.reduce((sum, r) => sum + (r.bytes || 0), 0),
    soundBeforeScreen: results.some((r) => r.before.some((q) => /\.(mp3|wav)$/.test(q.path))),
    samePaths: results.every((r) => r.before.map((q) => q.path).join() === paths),
    failed: results.some((r) => r.before.some((q) => q.failed || q.status >= 400)),
    times: times.map((t) => Math.round(t)),
    medianMs: Math.round(median(times)),
  };
}

(async () => {
  const browser = await chromium.launch({
    ...launchOptions,
    args: [...launchOptions.args, '--host-resolver-rules=MAP duskvane.test 127.0.0.1'],
  });
  const results = urls.map(() => []);
  try {
    // Each round starts with another address, so that none is always the first.
    for (let i = 0; i < runs; i++)
      for (let turn = 0; turn < urls.length; turn++) {
        const n = (turn + i) % urls.length;
        results[n].push(await oneRun(browser, urls[n]));
      }
  } finally {
    await browser.close();
  }
  for (const [n, url] of urls.entries()) console.log(JSON.stringify(summary(url, results[n])));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
