// A player's hands and eyes on a Firefox tab driven by puppeteer-core over WebDriver BiDi,
// for tests/playthrough/player.js (see its header). The tab must have been opened with
// openGame (firefox.js), whose game clock lets `until` skip the long waits.
const { PICK_ELEMENT } = require('../playthrough/player');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The pointer goes where a player's would: to the middle of the element, once it is in
// sight, has held still for two frames and is not covered by anything else (as Playwright
// waits before its clicks). Element handles are not used: puppeteer's go stale in Firefox
// once the page has reloaded itself (the wizard's restart does), while the pointer always
// works.
function firefoxGame(page) {
  const middleOf = async (selector, text, exact) => {
    const found = await page.evaluate(`new Promise((resolve) => {
      const element = (${PICK_ELEMENT})(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${exact});
      if (!element) return resolve('nothing there');
      element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const before = element.getBoundingClientRect();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const box = element.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) return resolve('not shown');
        if (['x', 'y', 'width', 'height'].some((side) => box[side] !== before[side])) return resolve('still moving');
        const x = box.left + box.width / 2;
        const y = box.top + box.height / 2;
        const hit = document.elementFromPoint(x, y);
        if (!hit || !element.contains(hit)) return resolve('covered by ' + (hit ? hit.tagName + '#' + hit.id : 'nothing'));
        resolve({ x, y });
      }));
    })`);
    if (typeof found === 'string')
      throw new Error(`nothing to click (${found}): ${selector} ${text === null ? '' : JSON.stringify(text)}`);
    return found;
  };
  // Like a player (and like Playwright's actions), waits a moment for what is about to
  // appear: a window that opens after a short delay, a document still loading.
  const whenReady = async (action) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      try {
        return await action();
      } catch (error) {
        if (Date.now() > deadline) throw error;
        await sleep(100);
      }
    }
  };
  const clickOn = (selector, text, exact) =>
    whenReady(async () => {
      const { x, y } = await middleOf(selector, text, exact);
      await page.mouse.click(x, y);
    });
  return {
    js: (expression) => page.evaluate(expression),
    click: (selector, text = null) => clickOn(selector, text, true),
    clickContaining: (selector, text) => clickOn(selector, text, false),
    // Pointer clicks at the element's middle, without waiting between them.
    async clickRepeatedly(selector, text, times) {
      const { x, y } = await whenReady(() => middleOf(selector, text, false));
      for (let i = 0; i < times; i++) await page.mouse.click(x, y);
    },
    // The field is emptied, clicked as a player would and then typed into key by key.
    async type(selector, text) {
      await whenReady(async () => {
        if (!(await page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`)))
          throw new Error(`nothing to type into: ${selector}`);
        await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).value = ''`);
        const { x, y } = await middleOf(selector, null, true);
        await page.mouse.click(x, y);
      });
      await page.keyboard.type(text);
    },
    hover: (selector) =>
      whenReady(async () => {
        const { x, y } = await middleOf(selector, null, true);
        await page.mouse.move(x, y);
      }),
    // Moves the game clock on in steps, while real time also passes for the relay's answers
    // and the style animations. A document still loading (after a reload) counts as not
    // there yet: Firefox lays it out unstyled at first, where every screen seems shown.
    async until(expression, gameMs, what) {
      const step = Math.max(100, Math.ceil(gameMs / 200));
      const started = Date.now();
      const loadedAnd = `document.readyState === 'complete' ? (${expression}) : undefined`;
      for (let waited = 0; ; waited += step) {
        const value = await page.evaluate(loadedAnd).catch(() => undefined);
        if (value) return value;
        const real = Date.now() - started;
        if ((waited > gameMs + 1000 && real > 3000) || real > 60000) throw new Error(`timed out waiting for ${what}`);
        await page.evaluate((ms) => window.testGameClock.advance(ms), step).catch(() => {});
        await sleep(20);
      }
    },
  };
}

module.exports = { firefoxGame };
