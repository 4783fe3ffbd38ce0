// The player's language: on the web the browser's languages only suggest an edition, in a
// notice the player may take or leave; the choice, once made, is kept across reloads and
// browser restarts and decides the program's edition at start; and switching language on
// the desktop keeps the progress.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, expect, chromium } = require('@playwright/test');
const launchOptions = require('./chromium');
const { ORIGIN, openGame, installedRecord } = require('./game');
const { editionWords } = require('../playthrough/texts');

const offer = (page) => page.locator('#mailnotices .languageoffer');
const languageState = (page) =>
  page.evaluate(() => ({ shown: pageLanguage(), stored: localStorage.getItem('language') }));

// Opens the web edition at `address` and waits for the wizard, by which time any offer is made.
async function openWeb(page, address = '/') {
  await openGame(page, { web: true });
  if (address !== '/') await page.goto(ORIGIN + address);
  await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
}

test.describe('on the web, the browser languages suggest an edition and never move the player', () => {
  for (const { locale, offered } of [
    { locale: 'zh-TW', offered: 'zh-Hant' },
    { locale: 'zh-HK', offered: 'zh-Hant' },
    { locale: 'zh-CN', offered: null },
    { locale: 'en-US', offered: 'en' },
    { locale: 'fr-FR', offered: 'en' },
  ]) {
    test.describe(locale, () => {
      test.use({ locale });
      test(offered ? `the root page offers ${offered}` : 'the root page offers nothing', async ({ page }) => {
        await openWeb(page);
        if (offered) await expect(offer(page)).toHaveAttribute('lang', offered);
        else await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
        expect(new URL(page.url()).pathname).toBe('/');
        expect(await languageState(page)).toEqual({ shown: 'zh-Hans', stored: null });
      });
    });
  }

  test.describe('turned down', () => {
    test.use({ locale: 'zh-TW' });
    test('the page keeps its own language and offers no more', async ({ page }) => {
      await openWeb(page);
      await page.locator('#mailnotices .mailnotice button', { hasText: '不用了' }).click();
      await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
      expect(await languageState(page)).toEqual({ shown: 'zh-Hans', stored: 'zh-Hans' });
      await page.reload();
      await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
      await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
    });
  });
});

test('the offer taken opens /en/, and the choice outlasts a reload and a browser restart', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-language-'));
  const launch = (locale) =>
    chromium.launchPersistentContext(profile, { ...launchOptions, locale, viewport: { width: 1280, height: 800 } });
  let context = await launch('en-US');
  try {
    let page = context.pages()[0] || (await context.newPage());
    await openWeb(page);
    await offer(page).click();
    await expect(page).toHaveURL(ORIGIN + '/en/');
    await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
    expect(await languageState(page)).toEqual({ shown: 'en', stored: 'en' });

    await page.reload();
    await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
    await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
    expect(await languageState(page)).toEqual({ shown: 'en', stored: 'en' });

    // The browser again, now asking for Simplified Chinese: the player's choice outranks it.
    await context.close();
    context = await launch('zh-CN');
    page = context.pages()[0] || (await context.newPage());
    await openWeb(page);
    await expect(offer(page)).toHaveAttribute('lang', 'en');
    expect(await languageState(page)).toEqual({ shown: 'zh-Hans', stored: 'en' });
    await page.goto(ORIGIN + '/en/');
    await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
    await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test.describe('in the program', () => {
  // The program's edition follows the stored choice, whatever the engine's languages say.
  test.use({ locale: 'fr-FR' });

  for (const language of ['zh-Hant', 'en']) {
    test(`a stored ${language} opens that edition at start`, async ({ page }) => {
      await openGame(page, { storage: { language } });
      await expect(page).toHaveURL(`${ORIGIN}/${language}/index.html`);
      await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
      expect(await languageState(page)).toEqual({ shown: language, stored: language });
      await expect(page.locator('#mailnotices .mailnotice')).toHaveCount(0);
    });
  }

  test('the first start keeps the edition it opened in', async ({ page }) => {
    await openGame(page, { language: 'zh-Hant' });
    await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });
    expect(await languageState(page)).toEqual({ shown: 'zh-Hant', stored: 'zh-Hant' });
    await page.goto(ORIGIN + '/');
    await expect(page).toHaveURL(`${ORIGIN}/zh-Hant/index.html`);
  });

  test("switching from the desktop's language dialog keeps the installed system and the files found", async ({
    page,
  }) => {
    const t = editionWords('en');
    await openGame(page, {
      storage: { booleanConfig: installedRecord({ bool4: true, bool2: true, bool3: true }), language: 'zh-Hans' },
    });
    await expect(page.locator('#mainoscontent')).toBeVisible({ timeout: 20000 });
    const before = await page.evaluate(() => ({ ...localStorage }));

    await page.locator('#topbar4 .title').hover();
    await page.locator('#topbar4 .content span', { hasText: '语言...' }).click();
    await expect(page.locator('#languagedialog')).toBeVisible();
    await page.locator('#languagedialog .languagechoices button', { hasText: 'English' }).click();
    await expect(page).toHaveURL(ORIGIN + '/en/index.html');
    await expect(page.locator('#mainoscontent')).toBeVisible({ timeout: 20000 });
    await expect(page.locator('#setup3')).toBeHidden();
    expect(await page.evaluate(() => ({ ...localStorage }))).toEqual({ ...before, language: 'en' });

    await page.locator('#mainoscontent .dvos_icon', { hasText: t('文档') }).click();
    await page.locator('#mainfolder .dvos_icon', { hasText: t('下载') }).click();
    for (const file of ['DOWNLOAD.ZIP', 'shudu.IMG'])
      await expect(page.locator('#download .dvos_icon', { hasText: file })).toBeVisible();
  });
});
