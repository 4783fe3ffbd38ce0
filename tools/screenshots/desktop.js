// Renders the booted system's screens at 1280 x 800 in Debian's Chromium, for looking at:
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/desktop.js [OUT_DIR]
// (default build/screenshots; see screen.js for the language and the window)
const { openGame, installedRecord } = require('../../tests/page/game');
const { answers } = require('../../config/settings.json');
const { openScreen } = require('./screen');
const { t } = require('./language');

// What a player of each language might jot down in the notebook.
const NOTE = { 'zh-Hans': '灵缇犬？ 11月23日', 'zh-Hant': '靈緹犬？ 11月23日', en: 'Greyhound? 23 November' };

(async () => {
  const { page, shot, language, close } = await openScreen();
  const only = (show) =>
    page.evaluate((show) => {
      document.querySelectorAll('#explorer .folder, .warning, .move').forEach((w) => hideScreen(w.id));
      hideScreen('blockallblock');
      hideScreen('mainoscontent');
      if (show) show.forEach(([id, display]) => showScreen(id, display));
    }, show);

  await openGame(page, {
    frozenClock: true,
    language,
    storage: { booleanConfig: installedRecord({ bool2: true, bool3: true }) },
  });
  await page.clock.runFor(1500);
  await shot('desktop-1-before-open');
  await page.clock.runFor(1500);
  await shot('desktop-2-boot');
  await page.clock.runFor(7300);
  await shot('desktop-3-welcome');
  await page.locator('#welcome button').click();
  await page.locator('#topbar1 > .title').hover();
  await shot('desktop-4-menu');
  await page.locator('#topbar1 .content > span', { hasText: t('计算器') }).click();
  await page.locator('#topbar1 .content > span', { hasText: t('时钟') }).click();
  await page.locator('#topbar1 .content > span', { hasText: t('临时笔记本') }).click();
  await page.mouse.move(900, 700);
  await page.evaluate((note) => {
    document.getElementById('clock').style.left = '40rem';
    document.getElementById('calculator').style.left = '34rem';
    document.getElementById('calculator').style.top = '14rem';
    document.getElementById('notebooktextarea').value = note;
    document.getElementById('calculatordisplay').value = '(58*31+64)*72';
  }, NOTE[language]);
  await shot('desktop-5-utility-windows');
  for (const [name, show] of [
    ['folder-documents', [['mainfolder', 'flex']]],
    ['folder-system', [['system', 'flex']]],
    ['folder-setting', [['setting', 'flex']]],
    ['folder-test', [['test', 'flex']]],
    ['folder-software', [['exe', 'flex']]],
    ['folder-download', [['download', 'flex']]],
    ['folder-bin', [['bin', 'flex']]],
    ['viewer-testpicture', [['pic1', 'flex']]],
    ['viewer-characters', [['characters', 'flex']]],
    ['viewer-paper', [['paperright', 'flex']]],
    ['viewer-shudu', [['shudu', 'flex']]],
    ['archive-locked', [['zip', 'flex']]],
    ['sound-window', [['wav2', 'flex']]],
    [
      'calculator-picture',
      [
        ['calculatorimage', 'flex'],
        ['blockallblock', 'flex'],
        ['mainoscontent', 'flex'],
      ],
    ],
    [
      'warning',
      [
        ['mainfolder', 'flex'],
        ['setupwarningblock2', 'flex'],
        ['blockallblock', 'flex'],
      ],
    ],
  ]) {
    await only(show);
    if (name === 'warning')
      await page.evaluate((text) => (document.getElementById('setupwarning2').innerHTML = text), t('没有权限。'));
    await shot('desktop-' + name);
  }
  // Both archives opened with their passwords, as a player opens them.
  for (const [number, suffix, password] of [
    [1, '', answers.archiveSecretPassword],
    [2, '2', answers.archiveDownloadPassword],
  ]) {
    await only([['zip' + suffix, 'flex']]);
    await page.evaluate((n) => clearpassword(n), number);
    await page.locator('#zippasswordinput' + suffix).fill(password);
    await page.locator('#validzippassword' + suffix).click();
    await shot(`desktop-archive${suffix}-open`);
  }
  // The calculator with the long expression typed key by key: the display follows the keys.
  await only([['mainoscontent', 'flex']]);
  await page.evaluate(() => {
    opencalculator();
    frontview('calculator');
  });
  for (const character of answers.calculatorExpression)
    await page
      .locator('#calculator .calculatorrow button', { hasText: character === '*' ? '×' : character })
      .first()
      .click();
  await shot('desktop-calculator-long-expression');
  await only([['download', 'flex']]);
  await page.evaluate(() => updateBooleanConfig('bool3', false));
  await page.evaluate(() => download(2));
  await shot('desktop-download-dialog');
  // The language dialog, as the options menu opens it.
  await only([['mainoscontent', 'flex']]);
  await page.evaluate(() => openlanguagedialog());
  await shot('desktop-language-dialog');
  await close();
})();
