// Opens the browser on a booted desktop and moves between its pages, for the browser's tests.
const { expect } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

// Boots an installed system with time frozen, opens the software folder and clicks
// "BROWSER.APP". `record` changes fields of the stored record; `storage` adds other keys.
async function openBrowser(page, { record = {}, storage = {} } = {}) {
  await openGame(page, {
    frozenClock: true,
    storage: { booleanConfig: installedRecord({ bool4: true, ...record }), ...storage },
  });
  await page.clock.runFor(10290);
  await page.evaluate(() => openfolder('exe', 'mainoscontent'));
  await page.locator('#exe .dvos_icon', { hasText: 'BROWSER.APP' }).click();
  await settle(page);
  await expect(page.locator('#brw-duskvane-dusk')).toBeVisible();
}

// Lets the 50 ms re-show fire; the appear animation itself runs on real time, so callers
// wait for visibility with expect().
async function settle(page) {
  await page.clock.runFor(60);
}

// Types an address and presses the go button.
async function goTo(page, address) {
  await page.locator('#browserAddress').fill(address);
  await page.locator('#browserSearch').click();
  await settle(page);
}

// The id of the page whose class is "visible", or "" for none.
function visiblePage(page) {
  return page.evaluate(() => {
    const shown = document.querySelector('#browsermaincontents > .visible');
    return shown ? shown.id : '';
  });
}

// Opens a page by id and waits until it has appeared.
async function showPage(page, id) {
  await page.evaluate((id) => topage(id), id);
  await settle(page);
  await expect(page.locator('#' + id)).toBeVisible();
}

module.exports = { openBrowser, settle, goTo, visiblePage, showPage };
