// The whole game in Chromium, from an empty profile to the ending mail, against the real
// relay writing its outbox. Long waits are skipped with the page clock.
const { test } = require('@playwright/test');
const { openGame, ORIGIN } = require('./game');
const { playThrough, PICK_ELEMENT } = require('../playthrough/player');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

// A player's hands and eyes on a Playwright page.
function chromiumGame(page) {
  const pick = async (selector, text, exact) => {
    const handle = await page.evaluateHandle(
      `(${PICK_ELEMENT})(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${exact})`,
    );
    const element = handle.asElement();
    if (!element) throw new Error(`nothing to click: ${selector} ${text === null ? '' : JSON.stringify(text)}`);
    return element;
  };
  return {
    js: (expression) => page.evaluate(expression),
    click: async (selector, text = null) => (await pick(selector, text, true)).click(),
    clickContaining: async (selector, text) => (await pick(selector, text, false)).click(),
    // Pointer clicks at the element's middle, without waiting between them.
    async clickRepeatedly(selector, text, times) {
      const element = await pick(selector, text, false);
      await element.scrollIntoViewIfNeeded();
      const box = await element.boundingBox();
      for (let i = 0; i < times; i++) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    },
    async type(selector, text) {
      const field = page.locator(selector);
      await field.evaluate((element) => (element.value = ''));
      await field.click();
      await field.pressSequentially(text);
    },
    hover: (selector) => page.hover(selector),
    // Moves the page clock on in steps, while real time also passes for the relay's
    // answers and the style animations.
    async until(expression, gameMs, what) {
      const step = Math.max(100, Math.ceil(gameMs / 200));
      const started = Date.now();
      for (let waited = 0; ; waited += step) {
        const value = await page.evaluate(expression).catch(() => undefined);
        if (value) return value;
        const real = Date.now() - started;
        if ((waited > gameMs + 1000 && real > 3000) || real > 60000) throw new Error(`timed out waiting for ${what}`);
        await page.clock.runFor(step).catch(() => {});
        await page.waitForTimeout(20);
      }
    },
  };
}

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
