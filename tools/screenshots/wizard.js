// Renders every screen of the installation wizard at 1280 x 800 in Debian's Chromium, for
// looking at: [DUSKVANE_LANGUAGE=en] node tools/screenshots/wizard.js [OUT_DIR]
// (default build/screenshots; see screen.js for the language and the window)
const { openGame } = require('../../tests/page/game');
const { openScreen } = require('./screen');
const { t } = require('./language');

(async () => {
  const { page, shot, language, close } = await openScreen();
  // Progress bars are CSS animations on the real clock: freeze them at a given point.
  const barAt = (id, ms) =>
    page.evaluate(
      ([id, ms]) =>
        document
          .getElementById(id)
          .getAnimations()
          .forEach((a) => {
            a.pause();
            a.currentTime = ms;
          }),
      [id, ms],
    );

  await openGame(page, { frozenClock: true, language });
  await shot('wizard-1-start-text');
  await page.clock.runFor(2450);
  await shot('wizard-2-grey-flash');
  await page.clock.runFor(180);
  await shot('wizard-3-welcome');
  await page.getByRole('button', { name: t('继续') }).click();
  await barAt('progress1', 2600);
  await shot('wizard-4-preparing');
  await page.clock.runFor(4100);
  await shot('wizard-5-licence');
  await page.evaluate(() => (document.querySelector('#setup5 .scrollblock').scrollTop = 900));
  await shot('wizard-5-licence-scrolled');
  await page.getByRole('button', { name: t('是'), exact: true }).click();
  await shot('wizard-6-steps');
  await page.getByRole('button', { name: t('下一步') }).click();
  for (let slide = 1; slide <= 7; slide++) {
    await barAt('progress2', slide * 22000);
    await shot('wizard-8-slide-' + slide);
    await page.clock.runFor(slide < 7 ? 25000 : 7000);
  }
  await shot('wizard-9-finished');
  await close();
})();
