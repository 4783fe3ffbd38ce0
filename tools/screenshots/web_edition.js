// Renders the game as a web browser gets it from the relay, at the smallest and largest
// common window sizes and on a phone both ways up, in Debian's Chromium: the wizard with and
// without the offer of another edition, the desktop with a folder, the notice of a mail the
// relay took, the calculator's picture, the messenger's warning, the browser with the bored
// button's idea, and the shut-down screen with its way back.
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/web_edition.js [OUT_DIR]
// (default build/screenshots; OUT_DIR/LANGUAGE for other languages than Simplified Chinese).
// The browser reads the language of the edition, so the page offers no other.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');
const { startRelay } = require('../../tests/playthrough/relay');
const { freePort } = require('../../tests/host/webdriver');
const { installedRecord } = require('../../tests/page/game');
const { LANGUAGE, SOURCE_LANGUAGE, BROWSER_LOCALES, t, languageDir } = require('./language');

const SIZES = [
  [1280, 720],
  [1280, 800],
  [1920, 1080],
  [360, 640],
  [640, 360],
];

(async () => {
  const out = languageDir(path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots')));
  const edition = LANGUAGE === SOURCE_LANGUAGE ? '' : LANGUAGE + '/';
  fs.mkdirSync(out, { recursive: true });
  const relay = await startRelay({ port: await freePort() });
  const browser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  try {
    for (const [width, height] of SIZES) {
      const page = await browser.newPage({ viewport: { width, height }, locale: BROWSER_LOCALES[LANGUAGE] });
      const shot = async (name) => {
        await page.evaluate(() => document.fonts.ready);
        const file = path.join(out, `web-${width}x${height}-${name}.png`);
        await page.screenshot({ path: file });
        console.log(file);
      };
      await page.clock.install();
      await page.goto(`http://127.0.0.1:${relay.port}/${edition}`);
      await page.clock.runFor(3000);
      await shot('1-wizard');
      // The offer of another edition, in that edition's own words.
      await page.evaluate((other) => offerLanguage(other), LANGUAGE === 'en' ? SOURCE_LANGUAGE : 'en');
      await shot('1-wizard-language-offer');
      await page.evaluate((record) => localStorage.setItem('booleanConfig', record), installedRecord({ bool4: true }));
      await page.reload();
      await page.clock.runFor(11000);
      await page.evaluate(() => {
        hideScreen('mainoscontent');
        showScreen('exe', 'flex');
      });
      await shot('2-desktop-folder');
      // Mail 3 to the address of the record, taken by the relay: its notice over everything.
      // It goes once a day to an address, so each size has its own.
      await page.evaluate(
        (to) => updateBooleanConfig('email', to),
        `a.long.player.address.${width}x${height}@example.org`,
      );
      await page.evaluate(() => sendMail(3));
      await page.locator('#mailnotices .mailnotice').waitFor();
      await shot('3-mail-notice');
      await page.locator('#mailnotices .mailnotice button').click();
      await page.evaluate(() => showScreen('calculatorimage', 'flex'));
      await shot('4-calculator-picture');
      await page.evaluate(() => hideScreen('calculatorimage'));
      await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
      await page.evaluate((text) => openWarn(text), t('验证码发送成功，请注意在邮箱中查收。'));
      await shot('5-messenger-warning');
      await page.evaluate(() => {
        closeWarn();
        openfolder('exe', 'dvnm');
      });
      await page.locator('#exe .dvos_icon', { hasText: 'BROWSER' }).click();
      await page.clock.runFor(500);
      // The page's fade-in is a style animation, which runs on real time.
      await page.waitForTimeout(1500);
      await shot('6-browser');
      await page.evaluate(() => {
        topage('brw-boredbutton-dusk');
        document.getElementById('boredbuttoncontent').textContent = randomideas.find((idea) => idea.includes('Level'));
      });
      await page.clock.runFor(500);
      await page.waitForTimeout(1500);
      await shot('7-bored-idea');
      await page.evaluate(() => close2());
      await page.clock.runFor(600);
      await shot('8-switched-off');
      await page.close();
    }
  } finally {
    await browser.close();
    await relay.stop();
  }
})();
