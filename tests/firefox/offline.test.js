// The web edition's offline copy in Firefox: once the game has been loaded from the relay,
// it comes back with its progress when the relay is gone; a mail waits until the relay is
// back. The relay's process is stopped for real, so nothing can answer but the copy.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchFirefox, openGame, advance } = require('./firefox');
const { startRelay } = require('../playthrough/relay');
const { freePort, waitFor } = require('../host/webdriver');
const { installedRecord } = require('../page/game');

const RELAY = path.resolve(__dirname, '../../build/relay/duskvaneos-relay');
// An installed system's record, past its first boot.
const INSTALLED = installedRecord({ bool4: true });
const BOOT_MS = 10300;

test('with the relay gone, a reload brings the game back with its progress; a mail goes once it is back', async () => {
  if (!fs.existsSync(RELAY)) throw new Error(`no relay at ${RELAY}: build it first (scripts/build.sh)`);
  const port = await freePort();
  let relay = await startRelay({ port });
  const browser = await launchFirefox();
  try {
    const { page, problems } = await openGame(browser, `http://127.0.0.1:${port}/`, {
      storage: { booleanConfig: INSTALLED },
    });
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
    });
    // A sound played once, as the sound window fetches it.
    assert.equal(await page.evaluate(() => fetch('testsound.wav').then((r) => r.status)), 200);
    const kept = () =>
      page.evaluate(async () => {
        const names = await caches.keys();
        const cache = await caches.open(names.find((name) => name.startsWith('duskvaneos / ')));
        return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
      });
    await waitFor(async () => (await kept()).includes('/testsound.wav'), 10000, 'the sound to be kept');

    await relay.stop();
    relay = null;
    await page.reload();
    await advance(page, BOOT_MS);
    await waitFor(
      () => page.evaluate(() => getComputedStyle(document.getElementById('mainoscontent')).display !== 'none'),
      10000,
      'the desktop after the offline reload',
    );
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('booleanConfig'))).bool1, true);
    assert.deepEqual(
      await page.evaluate(async () => {
        const sound = await fetch('testsound.wav');
        return [sound.status, (await sound.arrayBuffer()).byteLength];
      }),
      [200, fs.statSync(path.resolve(__dirname, '../../build/page/testsound.wav')).size],
    );

    const mail = { to: 'player@example.org', scenario: 1, name: '', sex: '' };
    const offline = await page.evaluate((body) => postToRelay(body), mail);
    assert.equal(offline.ok, false);
    assert.equal(offline.status, 0);
    relay = await startRelay({ port });
    assert.deepEqual(await page.evaluate((body) => postToRelay(body), mail), { ok: true });
    assert.match((await relay.mail(1)).to, /player@example\.org/);
    assert.ok(!(await kept()).some((name) => name.includes('send-email')));
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    if (relay) await relay.stop();
  }
});
