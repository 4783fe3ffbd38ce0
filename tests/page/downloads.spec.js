// The download folder, the download dialog, the hidden trigger and the two archives.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord } = require('./game');
const { answers } = require('../../config/settings.json');

async function bootDesktop(page, changes = {}) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true, ...changes }) } });
  await page.clock.runFor(10300);
}

const visibleEntries = (page) =>
  page.evaluate(() =>
    ['downloadnone', 'downloadzip', 'downloadshudu'].filter(
      (id) => getComputedStyle(document.getElementById(id)).display !== 'none',
    ),
  );

test('the download folder shows what has been fetched, or "空"', async ({ page }) => {
  for (const [bool2, bool3, entries] of [
    [false, false, ['downloadnone']],
    [true, false, ['downloadzip']],
    [false, true, ['downloadshudu']],
    [true, true, ['downloadzip', 'downloadshudu']],
  ]) {
    await bootDesktop(page, { bool2, bool3 });
    expect(await visibleEntries(page), JSON.stringify({ bool2, bool3 })).toEqual(entries);
  }
});

test('a download takes two seconds behind the overlay and then stays', async ({ page }) => {
  await bootDesktop(page);
  await page.evaluate(() => download(2));
  await expect(page.locator('#downloadblock')).toBeVisible();
  await expect(page.locator('#downloading')).toBeVisible();
  await expect(page.locator('#downloadblock button')).toBeHidden(); // no way out during the 2 s
  await expect(page.locator('#blockallblock')).toBeVisible();
  await page.clock.runFor(1999);
  expect(JSON.parse(await storedRecord(page)).bool3).toBe(false);
  // Style animations do not follow the test clock: move the bar along with it.
  await page.evaluate(() => document.getElementById('progress3').getAnimations()[0].finish());
  await page.clock.runFor(1);
  await expect(page.locator('#downloadwarning')).toHaveText('下载完毕。');
  expect(JSON.parse(await storedRecord(page)).bool3).toBe(true);
  expect(await visibleEntries(page)).toEqual(['downloadshudu']);
  await page.locator('#downloadblock button').click();
  await expect(page.locator('#downloadblock')).toBeHidden();
  await expect(page.locator('#blockallblock')).toBeHidden();

  // Again: "文件已存在。" at once, no progress.
  await page.evaluate(() => download(2));
  await expect(page.locator('#downloading')).toBeHidden();
  await expect(page.locator('#downloadwarning')).toHaveText('文件已存在。');
  await page.locator('#downloadblock button').click();

  // The next download runs the bar again from its start.
  const bar = await page.evaluate(() => {
    download(1);
    const progress = document.getElementById('progress3');
    return {
      animations: progress.getAnimations().map((a) => [a.animationName, a.currentTime]),
      width: getComputedStyle(progress).width,
    };
  });
  expect(bar).toEqual({ animations: [['scrollbar1', 0]], width: '0px' });
  await page.clock.runFor(2000);
  await expect(page.locator('#downloadwarning')).toHaveText('下载完毕。');
  expect(await visibleEntries(page)).toEqual(['downloadzip', 'downloadshudu']);
});

test('a reload during the two seconds leaves the file absent', async ({ page }) => {
  await bootDesktop(page);
  await page.evaluate(() => download(1));
  await page.clock.runFor(1500);
  await page.reload();
  await page.clock.runFor(3000);
  expect(JSON.parse(await storedRecord(page)).bool2).toBe(false);
  expect(await visibleEntries(page)).toEqual(['downloadnone']);
});

test.describe('the hidden trigger', () => {
  // [clicks, ms between clicks, whether the archive download starts]
  const cases = [
    [11, 100, false],
    [12, 100, true],
    [12, 180, true], // the twelfth lands at 1980 ms
    [12, 190, false], // the window closed at 2000 ms; the twelfth opens a new one
    [30, 50, true],
  ];
  for (const [clicks, gap, starts] of cases) {
    test(`${clicks} clicks ${gap} ms apart ${starts ? 'start' : 'do not start'} the download`, async ({ page }) => {
      await bootDesktop(page);
      for (let i = 0; i < clicks; i++) {
        await page.evaluate(() => downloadzip2());
        await page.clock.runFor(gap);
      }
      expect(await page.locator('#downloadblock').isVisible()).toBe(starts);
      await page.clock.runFor(2000);
      expect(JSON.parse(await storedRecord(page)).bool2).toBe(starts);
    });
  }

  test('a fresh window opens after one expires, and the spent trigger does nothing', async ({ page }) => {
    await bootDesktop(page);
    for (let i = 0; i < 11; i++) await page.evaluate(() => downloadzip2());
    await page.clock.runFor(2000);
    for (let i = 0; i < 11; i++) await page.evaluate(() => downloadzip2());
    await expect(page.locator('#downloadblock')).toBeHidden();
    await page.evaluate(() => downloadzip2());
    await expect(page.locator('#downloadblock')).toBeVisible();
    await page.clock.runFor(2000);
    await page.locator('#downloadblock button').click();
    for (let i = 0; i < 40; i++) await page.evaluate(() => downloadzip2());
    await expect(page.locator('#downloadblock')).toBeHidden();
  });
});

test.describe('archives', () => {
  async function openArchive(page, number) {
    if (number === 1) {
      await page.evaluate(() => openfolder('setting', 'mainoscontent'));
      await page.locator('#setting .dvos_icon', { hasText: 'c2VjcmV0.ZIP' }).click();
    } else {
      await page.evaluate(() => openfolder('download', 'mainoscontent'));
      await page.locator('#downloadzip').click();
    }
  }
  const ids = {
    1: ['zippasswordinput', 'validzippassword', 'zipcontent', 'zip'],
    2: ['zippasswordinput2', 'validzippassword2', 'zipcontent2', 'zip2'],
  };

  for (const [number, right] of [
    [1, answers.archiveSecretPassword],
    [2, answers.archiveDownloadPassword],
  ]) {
    test(`archive ${number} refuses every near miss and opens on its password`, async ({ page }) => {
      await bootDesktop(page, { bool2: true });
      const [field, button, list, windowId] = ids[number];
      await openArchive(page, number);
      for (const [typed, message] of [
        ['', '请输入密码！'],
        ['12345', '密码错误！'],
        [right + ' ', '密码错误！'],
        [' ' + right, '密码错误！'],
        [right.toLowerCase() === right ? right + '0' : right.toLowerCase(), '密码错误！'],
      ]) {
        await page.locator('#' + field).fill(typed);
        await page.locator('#' + field).press('Enter'); // Enter checks nothing
        await expect(page.locator('#setupwarningblock2')).toBeHidden();
        await page.locator('#' + button).click();
        await expect(page.locator('#setupwarning2'), JSON.stringify(typed)).toHaveText(message);
        await page.locator('#setupwarningblock2 button').click();
        await expect(page.locator('#' + list)).toBeHidden();
        await expect(page.locator('#' + field)).toHaveValue(typed);
      }
      await page.locator('#' + field).fill(right);
      await page.locator('#' + button).click();
      await expect(page.locator('#' + list)).toBeVisible();
      await expect(page.locator('#setupwarningblock2')).toBeHidden();
      // To the picture and back: still open.
      await page.locator(`#${list} .dvos_icon`).click();
      await page.locator(`#${number === 1 ? 'characters' : 'paperright'} > .close`).click();
      await expect(page.locator('#' + windowId)).toBeVisible();
      await expect(page.locator('#' + list)).toBeVisible();
    });
  }

  test('the locks: the first on every opening, the second on every closing', async ({ page }) => {
    await bootDesktop(page, { bool2: true });
    await page.evaluate(() => (document.getElementById('browserAddress').value = 'http://brw.duskvane.dusk'));
    await openArchive(page, 1);
    await page.locator('#zippasswordinput').fill(answers.archiveSecretPassword);
    await page.locator('#validzippassword').click();
    await expect(page.locator('#zipcontent')).toBeVisible();
    await page.locator('#zip > .close').click();
    await expect(page.locator('#setting')).toBeVisible();
    await expect(page.locator('#zippasswordinput')).toHaveValue('');
    await expect(page.locator('#browserAddress')).toHaveValue('http://brw.duskvane.dusk');
    await page.locator('#setting .dvos_icon', { hasText: 'c2VjcmV0.ZIP' }).click();
    await expect(page.locator('#zippassword')).toBeVisible();
    await expect(page.locator('#zipcontent')).toBeHidden();

    await page.evaluate(() => hideScreen('zip'));
    await openArchive(page, 2);
    await page.locator('#zippasswordinput2').fill(answers.archiveDownloadPassword);
    await page.locator('#validzippassword2').click();
    // Left some other way and come back: still open; closed with its button: locked.
    await page.evaluate(() => openfolder('download', 'zip2'));
    await page.locator('#downloadzip').click();
    await expect(page.locator('#zipcontent2')).toBeVisible();
    await page.locator('#zip2 > .close').click();
    await page.locator('#downloadzip').click();
    await expect(page.locator('#zippassword2')).toBeVisible();
    await expect(page.locator('#zipcontent2')).toBeHidden();
    await expect(page.locator('#zippasswordinput2')).toHaveValue('');
  });
});
