// The whole game in Chromium, from an empty profile to the ending mail, against the real
// relay writing its outbox. Long waits are skipped with the page clock.
const { test } = require('@playwright/test');
const { openGame, ORIGIN } = require('./game');
const { playThrough } = require('../playthrough/player');
const { chromiumGame } = require('./chromium_game');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

test('a player who follows the clues installs the system and finishes the game', async ({ page }) => {
  test.setTimeout(240000);
  const relay = await startRelay({ port: await freePort(), origins: [ORIGIN] });
  try {
    await page.clock.install();
    await openGame(page);
    // The page calls the relay where the settings point it; here that is this test's relay.
    // Requests are passed on from the test runner (the browser would refuse a public test
    // origin's request to a loopback address), and the relay's own answer, with its CORS
    // headers, goes back to the page.
    const relayBase = await page.evaluate(() => GAME_SETTINGS.relayBaseUrl);
    await page.route(relayBase + '/**', async (route) => {
      const url = route.request().url().replace(relayBase, `http://127.0.0.1:${relay.port}`);
      await route.fulfill({ response: await route.fetch({ url }) });
    });
    await playThrough(chromiumGame(page), relay);
  } finally {
    await relay.stop();
  }
});
