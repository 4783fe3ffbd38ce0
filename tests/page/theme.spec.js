// The shared look: the pixel faces, the buttons' states, the start screens' blinking cursors.
const { test, expect } = require('@playwright/test');
const { openGame } = require('./game');

test('both pixel faces load from the page itself and cover its text', async ({ page }) => {
  await openGame(page);
  const faces = await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([document.fonts.load('20px clacon', 'Setup'), document.fonts.load('20px Pixel', '安装')]);
    const text = document.body.innerText.replace(/\s+/g, '');
    return {
      loaded: [...document.fonts]
        .filter((f) => f.status === 'loaded')
        .map((f) => f.family.replace(/"/g, ''))
        .sort(),
      family: getComputedStyle(document.querySelector('#setup3 button')).fontFamily,
      covered: document.fonts.check('20px Pixel', text) && document.fonts.check('20px clacon', 'Setup initializes'),
    };
  });
  expect(faces.loaded).toEqual(['Pixel', 'clacon']);
  expect(faces.family).toBe('clacon, Pixel, serif');
  expect(faces.covered).toBe(true);
});

test('buttons invert under the pointer, but a disabled one in a button row does not', async ({ page }) => {
  await openGame(page, { frozenClock: true });
  await page.clock.runFor(2630);
  await page.evaluate(() => {
    const row = document.querySelector('#setup3 .button');
    const disabled = document.createElement('button');
    disabled.id = 'probe';
    disabled.disabled = true;
    disabled.textContent = '不可用';
    row.appendChild(disabled);
  });
  const look = (selector) =>
    page
      .locator(selector)
      .evaluate((b) => [getComputedStyle(b).backgroundColor, getComputedStyle(b).color, getComputedStyle(b).cursor]);
  const enabled = page.locator('#setup3 .button button').first();
  expect(await look('#setup3 .button button >> nth=0')).toEqual(['rgb(255, 255, 255)', 'rgb(1, 1, 5)', 'default']);
  await enabled.hover();
  expect(await look('#setup3 .button button >> nth=0')).toEqual(['rgb(0, 0, 0)', 'rgb(255, 255, 255)', 'pointer']);
  await page.locator('#probe').hover({ force: true });
  expect(await look('#probe')).toEqual(['rgb(255, 255, 255)', 'rgba(16, 16, 16, 0.3)', 'not-allowed']);
});

test('the blinking cursors of both start screens are grey on black, at the size of their line', async ({ page }) => {
  await openGame(page);
  const looks = await page.evaluate(() =>
    ['#setup1', '#beforeopen'].map((screen) => {
      const cursor = getComputedStyle(document.querySelector(screen + ' .underline'));
      return [cursor.color, cursor.fontSize, getComputedStyle(document.querySelector(screen)).backgroundColor];
    }),
  );
  expect(looks).toEqual([
    ['rgb(192, 192, 192)', '24px', 'rgb(0, 0, 0)'],
    ['rgb(192, 192, 192)', '24px', 'rgb(0, 0, 0)'],
  ]);
});
