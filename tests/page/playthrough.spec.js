// The whole game in Chromium, from an empty profile to the ending mail, against the real
// relay writing its outbox.
const { test } = require('@playwright/test');
const { chromiumGame } = require('./chromium_game');
const { playWholeGame } = require('./whole_game');

test('a player who follows the clues installs the system and finishes the game', async ({ page }) => {
  test.setTimeout(240000);
  await playWholeGame(page, chromiumGame);
});
