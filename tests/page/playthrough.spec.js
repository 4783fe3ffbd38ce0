// The whole game in Chromium in each edition, from an empty profile to the ending mail,
// against the real relay writing its outbox: a player who reads that edition's language,
// the clues read from what it shows and the mails in his language.
const { test } = require('@playwright/test');
const { chromiumGame } = require('./chromium_game');
const { playWholeGame } = require('./whole_game');

// Each player's browser asks for his own language.
const EDITIONS = [
  { language: 'zh-Hans', locale: 'zh-CN' },
  { language: 'zh-Hant', locale: 'zh-TW' },
  { language: 'en', locale: 'en-US' },
];

for (const { language, locale } of EDITIONS) {
  test.describe(language, () => {
    test.use({ locale });
    test('a player who follows the clues installs the system and finishes the game', async ({ page }) => {
      test.setTimeout(240000);
      await playWholeGame(page, chromiumGame, { language });
    });
  });
}
