// Renders the game as a web browser gets it from the relay, at the smallest and largest
// common window sizes, in Debian's Chromium: the wizard, the desktop with a folder and a
// dialog, the browser, and the shut-down screen with its way back.
// node tools/screenshots/web_edition.js [OUT_DIR]   (default build/screenshots)
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');
const { startRelay } = require('../../tests/playthrough/relay');
const { freePort } = require('../../tests/host/webdriver');
const { installedRecord } = require('../../tests/page/game');

const SIZES = [
  [1280, 720],
  [1920, 1080],
];

(async () => {
  const out = path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots'));
  fs.mkdirSync(out, { recursive: true });
  const relay = await startRelay({ port: await freePort() });
  const browser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  try {
    for (const [width, height] of SIZES) {
      const page = await browser.newPage({ viewport: { width, height } });
      const shot = async (name) => {
        await page.evaluate(() => document.fonts.ready);
        const file = path.join(out, `web-${width}x${height}-${name}.png`);
        await page.screenshot({ path: file });
        console.log(file);
      };
      await page.clock.install();
      await page.goto(`http://127.0.0.1:${relay.port}/`);
      await page.clock.runFor(3000);
      await shot('1-wizard');
      await page.evaluate((record) => localStorage.setItem('booleanConfig', record), installedRecord({ bool4: true }));
      await page.reload();
      await page.clock.runFor(11000);
      await page.evaluate(() => {
        hideScreen('mainoscontent');
        showScreen('exe', 'flex');
      });
      await shot('2-desktop-folder');
      await page.locator('#exe .dvos_icon', { hasText: 'BROWSER' }).click();
      await page.clock.runFor(500);
      // The page's fade-in is a style animation, which runs on real time.
      await page.waitForTimeout(1500);
      await shot('3-browser');
      await page.evaluate(() => close2());
      await page.clock.runFor(600);
      await shot('4-switched-off');
      await page.close();
    }
  } finally {
    await browser.close();
    await relay.stop();
  }
})();
