// Every screen of the game, in every language, on a phone held upright and held sideways:
// controls a finger can hit (24 px, the main ones 44 px), text of 12 px or more, nothing
// beyond the screen or covered that the player needs, and every text fitting where it
// stands (text_fit.js).
const { test, expect, devices } = require('@playwright/test');
const { fitFaults } = require('./phone_fit');
const { textFaults } = require('./text_fit');
const { GROUPS } = require('./phone_screens');
const { LANGUAGES, speaking } = require('../../tools/screenshots/language');

for (const language of LANGUAGES) {
  for (const device of ['Galaxy S5', 'Galaxy S5 landscape']) {
    test.describe(`${language} on ${device}`, () => {
      const { defaultBrowserType, ...phone } = devices[device];
      test.use(phone);
      for (const group of GROUPS) {
        test(`every screen of the ${group.name} fits`, async ({ page }) => {
          const game = speaking(page, language);
          await group.open(game);
          expect(await page.evaluate(() => pageLanguage())).toBe(language);
          const faults = [];
          for (const [name, scope, show] of group.screens) {
            await show(game);
            for (const fault of await fitFaults(page, scope)) faults.push(`${name}: ${fault}`);
            for (const fault of await textFaults(page, scope)) faults.push(`${name}: ${fault}`);
          }
          expect(faults).toEqual([]);
        });
      }
    });
  }
}
