// Renders the browser and every website at 1280 x 800 in Debian's Chromium, for looking at;
// a page taller than the content area is shot once per screenful.
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/browser.js [OUT_DIR]
// (default build/screenshots; see screen.js for the language and the window)
const { openGame, installedRecord } = require('../../tests/page/game');
const { openScreen } = require('./screen');
const { t } = require('./language');

const websites = require('./websites');

(async () => {
  const { page, shot, language, close } = await openScreen();
  const appear = async (id) => {
    await page.clock.runFor(60);
    await page.locator('#' + id).waitFor({ state: 'visible' });
  };
  // Shoots the content area screenful by screenful down to its end.
  const shootPage = async (name) => {
    const area = page.locator('#browsermaincontents');
    const { scrollHeight, clientHeight } = await area.evaluate((a) => ({
      scrollHeight: a.scrollHeight,
      clientHeight: a.clientHeight,
    }));
    const screens = Math.max(1, Math.ceil((scrollHeight - 8) / clientHeight));
    for (let i = 0; i < screens; i++) {
      await area.evaluate((a, top) => (a.scrollTop = top), i * clientHeight);
      await shot(`browser-${name}` + (screens > 1 ? `-${i + 1}` : ''));
    }
    await area.evaluate((a) => (a.scrollTop = 0));
  };

  await openGame(page, {
    frozenClock: true,
    language,
    storage: { booleanConfig: installedRecord({ bool4: true }) },
  });
  await page.clock.runFor(10290);
  await page.evaluate(() => {
    updateBooleanConfig('favoriteurl', defaultBooleanConfig.favoriteurl);
    openfolder('exe', 'mainoscontent');
  });
  await page.locator('#exe .dvos_icon', { hasText: 'BROWSER.APP' }).click();
  await appear('brw-duskvane-dusk');
  await page.mouse.move(0, 799);

  for (const [name, id] of websites) {
    await page.evaluate((id) => topage(id), id);
    await appear(id);
    await shootPage(name);
  }

  // The company's other tabs and its notice box.
  await page.evaluate(() => topage('brw-duskvane-dusk'));
  await appear('brw-duskvane-dusk');
  for (const [name, tab] of [
    ['company-products', 2],
    ['company-contact', 3],
  ]) {
    await page.evaluate((tab) => dvopen(tab), tab);
    await shootPage(name);
  }
  await page.locator('#dvcontactus > button').click();
  await shot('browser-company-notice');
  await page.locator('#dvwarning > button').click();

  // The entity test's marks and its result; the bored button's idea.
  await page.evaluate(() => topage('brw-entitytest-dusk'));
  await appear('brw-entitytest-dusk');
  await page.locator('#submit-btn').click();
  await page.clock.runFor(150);
  await shot('browser-entitytest-marks');
  await page.evaluate(() => {
    document.querySelectorAll('#brw-entitytest-dusk .options').forEach((o) => o.querySelector('input').click());
    document.getElementById('submit-btn').click();
  });
  await page.locator('#browsermaincontents').evaluate((a) => (a.scrollTop = a.scrollHeight));
  await shot('browser-entitytest-result');
  await page.evaluate(() => topage('brw-boredbutton-dusk'));
  await appear('brw-boredbutton-dusk');
  await page.locator('#brw-boredbutton-dusk .button').click();
  await page.locator('#brw-boredbutton-dusk .button').hover();
  await shot('browser-boredbutton-idea');
  await page.mouse.move(0, 799);

  // The favourites' dialog and notice box, and the toolbar under the pointer.
  await page.evaluate(() => tofavorite());
  await appear('favorite');
  await page.locator('#favorite .addbutton').click();
  await shot('browser-favorites-add');
  await page.locator('#addfavorite button', { hasText: t('添加') }).click();
  await shot('browser-favorites-notice');
  await page.locator('#favoritewarning button').click();
  await page.locator('#addfavorite button', { hasText: t('取消') }).click();
  await page.locator('#favoritepages .favoritepage').first().hover();
  await shot('browser-favorites-hover');
  await page.locator('#explorerRefreshPage').hover();
  await shot('browser-toolbar-hover');
  await close();
})();
