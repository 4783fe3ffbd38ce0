// What assistive technology is told of the page: the controls that are only pictures (the
// windows' corner buttons) and the messenger's links are buttons under a name, and every
// screen is inside the page's one main landmark.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

async function bootDesktop(page) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10290);
  await expect(page.locator('#mainoscontent')).toBeVisible();
}

const shown = (page) =>
  page.evaluate(() =>
    ['mainoscontent', 'mainfolder', 'system', 'exe', 'dvnm', 'calculator']
      .filter((id) => getComputedStyle(document.getElementById(id)).display !== 'none')
      .join(','),
  );

test('the corner buttons and the messenger links are named buttons that do what they show', async ({ page }) => {
  await bootDesktop(page);
  await page.locator('#mainoscontent .dvos_icon', { hasText: '文档' }).click();
  await page.locator('#mainfolder .dvos_icon', { hasText: '系统' }).click();
  // [the button's name, what is shown after it]
  for (const [name, after] of [
    ['返回', 'mainfolder'],
    ['关闭', 'mainoscontent'],
  ]) {
    const button = page.getByRole('button', { name, exact: true });
    await expect(button).toHaveCount(1);
    await button.click();
    expect(await shown(page)).toBe(after);
  }

  await page.evaluate(() => opencalculator());
  await page.getByRole('button', { name: '关闭', exact: true }).click();
  expect(await shown(page)).toBe('mainoscontent');

  await page.evaluate(() => openfolder('dvnm', 'mainoscontent'));
  await page.getByRole('button', { name: '获取新的账户' }).click();
  await expect(page.locator('#dvos_register')).toBeVisible();
  await expect(page.locator('#dvos_login')).toBeHidden();

  // No control anywhere on the page is a link that leads nowhere.
  expect(await page.locator('a:not([href])').count()).toBe(0);
});

test('every screen is inside the main landmark', async ({ page }) => {
  await openGame(page, { frozenClock: true });
  await expect(page.getByRole('main')).toHaveCount(1);
  const outside = await page.evaluate(() =>
    [...document.body.children].filter((e) => e.tagName !== 'MAIN' && e.tagName !== 'SCRIPT').map((e) => e.id),
  );
  expect(outside).toEqual([]);
  for (const id of ['setup', 'osmain', 'poweroff'])
    await expect(page.getByRole('main').locator('#' + id)).toHaveCount(1);
  // The landmark draws no box: the screens still fill the window.
  await page.clock.runFor(2000);
  const box = await page.locator('#setup').boundingBox();
  expect(box).toMatchObject({ x: 0, y: 0, width: page.viewportSize().width, height: page.viewportSize().height });
});
