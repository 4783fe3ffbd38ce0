// The whole game on a phone, held upright and held sideways, and in English on one of them:
// touch only, and every text typed as a composing on-screen keyboard sends it, from an empty
// profile to the ending mail against the real relay.
const { test, devices } = require('@playwright/test');
const { touchGame } = require('./touch_game');
const { playWholeGame } = require('./whole_game');

for (const { device, language, locale } of [
  { device: 'Galaxy S5', language: 'zh-Hans', locale: 'zh-CN' },
  { device: 'Galaxy S5 landscape', language: 'zh-Hans', locale: 'zh-CN' },
  { device: 'Galaxy S5', language: 'en', locale: 'en-US' },
]) {
  test.describe(`${device}, ${language}`, () => {
    const { defaultBrowserType, ...phone } = devices[device];
    test.use({ ...phone, locale });
    test('a player with a phone installs the system and finishes the game by touch', async ({ page }) => {
      test.setTimeout(240000);
      await playWholeGame(page, touchGame, { language });
    });
  });
}
