// The browser on a phone, upright and sideways: what the phone screens' check does not see
// by itself (see phone_screens_browser.js for the screen-by-screen sizes).
const { test, expect, devices } = require('@playwright/test');
const { openBrowser, showPage } = require('./browser');

// The page's own boxes that float over the browser window.
const BOXES = [
  ['company notice', 'brw-duskvane-dusk', "dvopen(3); sendmessagedvwarning('请输入姓名！')", '#dvwarning'],
  ['favourites dialog', 'favorite', "showScreen('addfavorite', 'flex')", '#addfavorite'],
  ['favourites notice', 'favorite', "showScreen('favoritewarning', 'flex')", '#favoritewarning'],
];

for (const device of ['Galaxy S5', 'Galaxy S5 landscape']) {
  test.describe(device, () => {
    // The device's engine is the project's own Chromium.
    const { defaultBrowserType, ...phone } = devices[device];
    test.use(phone);

    test('all six toolbar buttons and the go button are a fingertip wide and tall', async ({ page }) => {
      await openBrowser(page);
      const sizes = await page.evaluate(() =>
        [...document.querySelectorAll('.dvos_explorer_topbar > div'), document.getElementById('browserSearch')].map(
          (e) => {
            const r = e.getBoundingClientRect();
            return [e.textContent.trim() || e.id, Math.round(r.width) >= 44 && Math.round(r.height) >= 44];
          },
        ),
      );
      expect(sizes).toEqual(['返回', '前进', '刷新', '主页', '搜索', '收藏', 'browserSearch'].map((n) => [n, true]));
      const field = page.locator('#browserAddress');
      expect(await field.evaluate((e) => getComputedStyle(e).fontSize)).toBe('16px');
    });

    test("a tap anywhere on an option's row chooses it", async ({ page }) => {
      await openBrowser(page);
      await showPage(page, 'brw-entitytest-dusk');
      const option = (letter) =>
        page
          .locator('#brw-entitytest-dusk .option')
          .filter({ hasText: `${letter}) ` })
          .first();
      const checked = () =>
        page.evaluate(() => (document.querySelector('#brw-entitytest-dusk input[name="q1"]:checked') || {}).value);
      // On the option's text: the row's radio button lies over it and takes the tap.
      await option('B').scrollIntoViewIfNeeded();
      const text = await option('B').locator('span').boundingBox();
      await page.touchscreen.tap(text.x + text.width / 2, text.y + text.height / 2);
      expect(await checked()).toBe('B');
      // Right of the text, where the row is blank.
      await option('C').scrollIntoViewIfNeeded();
      const row = await option('C').boundingBox();
      await page.touchscreen.tap(row.x + row.width - 4, row.y + row.height / 2);
      expect(await checked()).toBe('C');
    });

    test('the notice boxes lie on the screen below the top bar and close with a tap', async ({ page }) => {
      await openBrowser(page);
      const viewport = page.viewportSize();
      for (const [name, id, show, box] of BOXES) {
        await showPage(page, id);
        await page.evaluate(show);
        const r = await page.locator(box).boundingBox();
        expect(
          [r.x, r.y, viewport.width - r.x - r.width, viewport.height - r.y - r.height].map((m) => m >= 0),
          name,
        ).toEqual([true, true, true, true]);
        expect(r.y, name).toBeGreaterThanOrEqual(45);
        await page.locator(`${box} button`).last().tap();
        await expect(page.locator(box), name).toBeHidden();
      }
    });
  });
}
