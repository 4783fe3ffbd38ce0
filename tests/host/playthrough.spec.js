// The whole game in the real program, driven through WebDriver, against the real relay
// writing its outbox; the program is shut down from its own menu halfway and started again.
// It runs on a system in each of the game's languages, and opens that language's edition.
const { test } = require('@playwright/test');
const host = require('./host');
const { freePort, waitFor } = require('./webdriver');
const { playThrough, PICK_ELEMENT } = require('../playthrough/player');
const { startRelay } = require('../playthrough/relay');
const { editionWords } = require('../playthrough/texts');

// How much faster than real time the page's timers run once hurried (the installation's
// slideshow alone takes 157 s). A new document runs at real speed again.
const HURRY = 20;

// A player's hands and eyes on the program's web view; `session()` is the running program.
function hostGame(session) {
  const driver = () => session().driver;
  const js = (expression) => driver().execute(`return (${expression});`);
  const pick = async (selector, text, exact) => {
    const element = await js(`(${PICK_ELEMENT})(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${exact})`);
    if (!element) throw new Error(`nothing to click: ${selector} ${text === null ? '' : JSON.stringify(text)}`);
    return element;
  };
  // Like a player (and like Playwright's actions), waits a moment for what is about to appear.
  const whenReady = async (action) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      try {
        return await action();
      } catch (e) {
        if (Date.now() > deadline || !/not interactable|nothing to click/.test(e.message)) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  };
  return {
    js,
    click: (selector, text = null) => whenReady(async () => driver().clickElement(await pick(selector, text, true))),
    clickContaining: (selector, text) =>
      whenReady(async () => driver().clickElement(await pick(selector, text, false))),
    async clickRepeatedly(selector, text, times) {
      const element = await whenReady(() => pick(selector, text, false));
      for (let i = 0; i < times; i++) await driver().clickElement(element);
    },
    // The player scrolls the field into sight first (the driver does not scroll the
    // website's own scrolling area for a field).
    type: (selector, text) =>
      whenReady(async () => {
        await js(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'nearest' })`);
        await driver().type(selector, text);
      }),
    hover: (selector) => driver().hover(selector),
    async until(expression, gameMs, what) {
      const speed = (await js('window.playthroughTimerSpeed || 1').catch(() => 1)) || 1;
      await waitFor(() => js(expression), gameMs / speed + 10000, what);
    },
  };
}

// Runs the page's timers HURRY times faster, in the current document only.
const hurryTimers = `
  const realSetTimeout = window.setTimeout.bind(window);
  window.setTimeout = (handler, ms, ...rest) => realSetTimeout(handler, (ms || 0) / ${HURRY}, ...rest);
  window.playthroughTimerSpeed = ${HURRY};
`;

// The locale variables of a player's system in each language, as a desktop session sets them.
const SYSTEMS = [
  { language: 'zh-Hans', locale: { LANG: 'zh_CN.UTF-8' } },
  { language: 'en', locale: { LANGUAGE: 'en_US:en', LANG: 'en_US.UTF-8' } },
  { language: 'zh-Hant', locale: { LANG: 'zh_TW.UTF-8' } },
];

for (const { language, locale } of SYSTEMS) {
  test(`a player who follows the clues installs the system and finishes the game in the real program, in ${language}`, async () => {
    test.setTimeout(300000);
    const t = editionWords(language);
    // Each mail is also announced on the test's desktop, as a player's relay does. The relay
    // listens on a port of the test's own, and the program is told so.
    const relay = await startRelay({ port: await freePort(), announce: true });
    const profile = host.freshProfile(locale);
    profile.env.DUSKVANEOS_RELAY_URL = `http://127.0.0.1:${relay.port}`;
    let program = await host.launchAutomated(profile);
    try {
      await program.driver.execute(hurryTimers);
      const game = hostGame(() => program);
      await playThrough(game, relay, {
        language,
        // Shut down from the menu, as a player ends a session, and start again: the progress
        // so far is kept and the next boot goes straight to the desktop, in the same edition.
        midway: async () => {
          await game.hover('#topbar4 > .title');
          await game.click('#topbar4 .content > span', t('关机'));
          await test.expect(program.exitStatus()).resolves.toBe('0');
          await program.close();
          program = await host.launchAutomated(profile);
          await game.until(
            "getComputedStyle(document.getElementById('mainoscontent')).display === 'flex'",
            11000,
            'the desktop after the restart',
          );
          test.expect(await game.js("localStorage.getItem('isReg')")).toBe('true');
          test.expect(await game.js('pageLanguage()')).toBe(language);
        },
      });
    } finally {
      await program.close();
      await relay.stop();
    }
  });
}
