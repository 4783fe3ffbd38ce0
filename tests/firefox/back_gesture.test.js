// Back in Firefox's web edition: a close request (Escape, once the game's key filter is
// lifted) closes what is open, innermost first; with the filter on Escape closes nothing.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launchFirefox, openGame, advance } = require('./firefox');
const { servePage } = require('./static_server');
const { waitFor } = require('../host/webdriver');
const { installedRecord } = require('../page/game');

const BOOT_MS = 10300;

test('Escape closes nothing under the key filter; as a close request it closes the dialog, then the folder', async () => {
  const site = await servePage();
  const browser = await launchFirefox();
  try {
    const { page, problems } = await openGame(browser, site.origin + '/', {
      storage: { booleanConfig: installedRecord({ bool4: true }) },
    });
    await advance(page, BOOT_MS);
    const shown = () =>
      page.evaluate(() =>
        ['setupwarningblock2', 'system', 'mainfolder', 'mainoscontent'].filter(
          (id) => document.getElementById(id).getClientRects().length > 0,
        ),
      );
    await page.evaluate(() => {
      openfolder('mainfolder', 'mainoscontent');
      openfolder('system', 'mainfolder');
      openwarning2('没有权限。');
    });
    await waitFor(() => page.evaluate(() => backWatcherHeld()), 5000, 'the page to hold a close watcher');
    await page.keyboard.press('Escape');
    assert.deepEqual(await shown(), ['setupwarningblock2', 'system']);

    await page.evaluate(() => document.removeEventListener('keydown', filterKeys));
    for (const left of [['system'], ['mainfolder'], ['mainoscontent']]) {
      await page.keyboard.press('Escape');
      await waitFor(async () => JSON.stringify(await shown()) === JSON.stringify(left), 5000, left.join());
    }
    assert.equal(await page.evaluate(() => backWatcherHeld()), false);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await browser.close();
    await site.close();
  }
});
