// A phone player's hands and eyes on a Playwright page, for the engine-agnostic playthrough
// (tests/playthrough/player.js): every press is a finger's tap sent as touch events, every
// text is typed the way a composing on-screen keyboard sends it (a growing composition,
// then the committed word), and a "hover" is a tap, there being no pointer to rest.
const { PICK_ELEMENT } = require('../playthrough/player');
const { chromiumGame } = require('./chromium_game');

async function touchGame(page) {
  const cdp = await page.context().newCDPSession(page);
  const base = chromiumGame(page);
  // The middle of what the player means, scrolled into sight inside its window as a player
  // would scroll to it; a tap there must land on it, not on something covering it.
  // Like a player, it waits (up to 10 s) until the thing is on screen and still.
  const aim = async (selector, text, exact) => {
    const what = `${selector} ${text === null ? '' : JSON.stringify(text)}`;
    let last = null;
    for (const started = Date.now(); ;) {
      const point = await page.evaluate(
        ([pick, selector, text, exact]) => {
          const element = new Function(`return (${pick})`)()(selector, text, exact);
          if (!element) return { fault: 'it is not there' };
          element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const root = document.scrollingElement;
          if (root.scrollTop || root.scrollLeft) {
            root.scrollTop = root.scrollLeft = 0;
            return { fault: 'it lies beyond the screen' };
          }
          const r = element.getBoundingClientRect();
          if (r.width < 1 || r.height < 1) return { fault: 'it is not shown' };
          const x = r.left + r.width / 2;
          const y = r.top + r.height / 2;
          const hit = document.elementFromPoint(x, y);
          const onIt =
            hit && (hit === element || element.contains(hit) || (element.control && element.control === hit));
          if (!onIt) return { fault: `it is covered by ${hit ? hit.outerHTML.slice(0, 80) : 'nothing'}` };
          return { x, y };
        },
        [PICK_ELEMENT, selector, text, exact],
      );
      if (!point.fault && last && !last.fault && last.x === point.x && last.y === point.y) return point;
      if (Date.now() - started > 10000) throw new Error(`cannot tap ${what}: ${point.fault || 'it keeps moving'}`);
      last = point;
      await page.waitForTimeout(50);
    }
  };
  const tap = async ({ x, y }) => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  // A keyboard with suggestions: the word grows letter by letter as one composition, and
  // is committed whole.
  const compose = async (text) => {
    for (let i = 1; i <= text.length; i++)
      await cdp.send('Input.imeSetComposition', { text: text.slice(0, i), selectionStart: i, selectionEnd: i });
    await cdp.send('Input.insertText', { text });
  };
  return {
    ...base,
    click: async (selector, text = null) => tap(await aim(selector, text, true)),
    clickContaining: async (selector, text) => tap(await aim(selector, text, false)),
    async clickRepeatedly(selector, text, times) {
      const point = await aim(selector, text, false);
      for (let i = 0; i < times; i++) await tap(point);
    },
    async type(selector, text) {
      await page.locator(selector).evaluate((element) => (element.value = ''));
      await tap(await aim(selector, null, true));
      // The keyboard comes up for the field the tap focused, and the player starts typing a
      // moment later. (Composed text sent within about 300 ms of the tap can still reach the
      // field before, in the contact form: the engine's input method follows focus late.)
      await page.waitForFunction((selector) => document.activeElement === document.querySelector(selector), selector);
      await page.waitForTimeout(400);
      // Words as a keyboard offers them: a space commits the word before it.
      for (const [i, word] of text.split(' ').entries()) {
        if (i > 0) await cdp.send('Input.insertText', { text: ' ' });
        if (word) await compose(word);
      }
    },
    hover: async (selector) => tap(await aim(selector, null, true)),
  };
}

module.exports = { touchGame };
