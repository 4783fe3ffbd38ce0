// Renders the messenger at 1280 x 800 in Debian's Chromium, for looking at: sign-in,
// registration, the warning box and each chat.
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/messenger.js [OUT_DIR]
// (default build/screenshots; see screen.js for the language and the window)
const { openGame, installedRecord } = require('../../tests/page/game');
const { openScreen } = require('./screen');
const { t } = require('./language');
const { answers } = require('../../config/settings.json');

(async () => {
  const { page, shot, language, close } = await openScreen();
  await openGame(page, { frozenClock: true, language, storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10290);
  await page.evaluate(() => openfolder('exe', 'mainoscontent'));
  await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
  await page.mouse.move(0, 799);
  await shot('messenger-signin');
  await page.locator('#dvnm_login_usnm').pressSequentially('rickythegroovy');
  await page.locator('#dvnm_login_pswd').pressSequentially('groovy');
  await page.clock.runFor(1200);
  await shot('messenger-signin-typed');
  await page.locator('#dvos_login .dvos_button button').click();
  await shot('messenger-warning');
  await page.locator('#dvnm_reg_close').click();
  await page.locator('.dvos_link .link', { hasText: t('获取新的账户') }).click();
  await shot('messenger-registration');
  await page.locator('#dvnm_reg_usnm').fill('wanderer42');
  await page.locator('#dvnm_reg_pswd').pressSequentially('almondwater');
  await page.locator('#dvnm_reg_email').fill('me@example.org');
  await page.route('**/send-email', (route) => route.abort('connectionrefused'));
  await page.locator('#sendCodeBtn').click();
  await page.clock.runFor(5000);
  await page.locator('#dvnm_reg_close').click();
  await shot('messenger-registration-cooldown');

  await page.evaluate(() => {
    openregister(2);
    clearAllInputs();
  });
  await page.evaluate((answers) => {
    document.getElementById('dvnm_login_usnm').value = answers.messengerHandle;
    realValue = answers.messengerPassword;
    dvnmlogin();
  }, answers);
  await shot('messenger-contacts');
  for (const key of ['david', 'dump', 'ricky', 'michell', 'pamel']) {
    await page.locator('#friend-' + key).click();
    await page.mouse.move(0, 799);
    await shot('messenger-chat-' + key);
    const list = page.locator(`#chat-${key} .dvos_chat_block`);
    if (await list.evaluate((l) => l.scrollHeight > l.clientHeight)) {
      await list.evaluate((l) => (l.scrollTop = l.scrollHeight));
      await shot('messenger-chat-' + key + '-end');
    }
  }
  await close();
})();
