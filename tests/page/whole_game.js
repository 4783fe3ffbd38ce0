// The whole game from an empty profile to the ending mail, against the real relay writing
// its outbox, with the player's hands `handsOn(page)` gives (chromium_game.js, touch_game.js),
// in the edition of `language`. Long waits are skipped with the page clock.
const { openGame, ORIGIN } = require('./game');
const { playThrough } = require('../playthrough/player');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

async function playWholeGame(page, handsOn, { language = 'zh-Hans' } = {}) {
  const relay = await startRelay({ port: await freePort(), origins: [ORIGIN] });
  try {
    await page.clock.install();
    await openGame(page, { language });
    // The page calls the relay where the settings point it; here that is this test's relay.
    // Requests are passed on from the test runner (the browser would refuse a public test
    // origin's request to a loopback address), and the relay's own answer, with its CORS
    // headers, goes back to the page.
    const relayBase = await page.evaluate(() => GAME_SETTINGS.relayBaseUrl);
    await page.route(relayBase + '/**', async (route) => {
      const url = route.request().url().replace(relayBase, `http://127.0.0.1:${relay.port}`);
      await route.fulfill({ response: await route.fetch({ url }) });
    });
    await playThrough(await handsOn(page), relay, { language });
  } finally {
    await relay.stop();
  }
}

module.exports = { playWholeGame };
