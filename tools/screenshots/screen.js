// A 1280 x 800 page in Debian's Chromium and a helper that saves numbered screenshots.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');

async function openScreen() {
  const out = path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots'));
  fs.mkdirSync(out, { recursive: true });
  // With the scroll bars the page gives itself, as the player sees them (headless hides them).
  const browser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const shot = async (name) => {
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(out, name + '.png') });
    console.log(path.join(out, name + '.png'));
  };
  return { page, shot, close: () => browser.close() };
}

module.exports = { openScreen };
