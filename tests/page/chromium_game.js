// A player's hands and eyes on a Playwright page, for the engine-agnostic playthrough
// (tests/playthrough/player.js).
const { PICK_ELEMENT } = require('../playthrough/player');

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

module.exports = { chromiumGame };
