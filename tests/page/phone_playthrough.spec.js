// The whole game on a phone, held upright and held sideways: touch only, and every text
// typed as a composing on-screen keyboard sends it, from an empty profile to the ending mail
// against the real relay. Long waits are skipped with the page clock.
const { test, devices } = require('@playwright/test');
const { openGame, ORIGIN } = require('./game');
const { playThrough } = require('../playthrough/player');
const { touchGame } = require('./touch_game');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

for (const device of ['Galaxy S5', 'Galaxy S5 landscape']) {
  test.describe(device, () => {
    const { defaultBrowserType, ...phone } = devices[device];
    test.use(phone);
    test('a player with a phone installs the system and finishes the game by touch', async ({ page }) => {
      test.setTimeout(240000);
      const relay = await startRelay({ port: await freePort(), origins: [ORIGIN] });
      try {
        await page.clock.install();
        await openGame(page);
        // The relay's requests are passed on from the test runner, as in the desktop
        // playthrough.
        const relayBase = await page.evaluate(() => GAME_SETTINGS.relayBaseUrl);
        await page.route(relayBase + '/**', async (route) => {
          const url = route.request().url().replace(relayBase, `http://127.0.0.1:${relay.port}`);
          await route.fulfill({ response: await route.fetch({ url }) });
        });
        await playThrough(await touchGame(page), relay);
      } finally {
        await relay.stop();
      }
    });
  });
}
