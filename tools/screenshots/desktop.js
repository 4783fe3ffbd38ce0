// Renders the booted system's screens at 1280 x 800 in Debian's Chromium, for looking at:
// node tools/screenshots/desktop.js [OUT_DIR]   (default build/screenshots)
const { openGame, installedRecord } = require('../../tests/page/game');
const { openScreen } = require('./screen');

(async () => {
  const { page, shot, close } = await openScreen();
  const only = (show) =>
    page.evaluate((show) => {
      document.querySelectorAll('#explorer .folder, .warning, .move').forEach((w) => hideScreen(w.id));
      hideScreen('blockallblock');
      hideScreen('mainoscontent');
      if (show) show.forEach(([id, display]) => showScreen(id, display));
    }, show);

  await openGame(page, {
    frozenClock: true,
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
  await page.locator('#topbar1 .content > span', { hasText: '计算器' }).click();
  await page.locator('#topbar1 .content > span', { hasText: '时钟' }).click();
  await page.locator('#topbar1 .content > span', { hasText: '临时笔记本' }).click();
  await page.mouse.move(900, 700);
  await page.evaluate(() => {
    document.getElementById('clock').style.left = '40rem';
    document.getElementById('calculator').style.left = '34rem';
    document.getElementById('calculator').style.top = '14rem';
    document.getElementById('notebooktextarea').value = '灵缇犬？ 11月23日';
    document.getElementById('calculatordisplay').value = '(58*31+64)*72';
  });
  await shot('desktop-5-utility-windows');
  for (const [name, show] of [
    ['folder-documents', [['mainfolder', 'flex']]],
    ['folder-setting', [['setting', 'flex']]],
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
      await page.evaluate(() => (document.getElementById('setupwarning2').innerHTML = '没有权限。'));
    await shot('desktop-' + name);
  }
  await only([['download', 'flex']]);
  await page.evaluate(() => updateBooleanConfig('bool3', false));
  await page.evaluate(() => download(2));
  await shot('desktop-download-dialog');
  await close();
})();
