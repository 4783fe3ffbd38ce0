// The installation wizard, played with a frozen clock.
const { test, expect } = require('@playwright/test');
const { openGame, storedRecord, bridgeCalls, styles } = require('./game');
const { WIZARD_TEXT, lineBreaks, breaksBetweenPhrases } = require('./line_breaks');

const windows = ['setup3', 'setup4', 'setup5', 'setup6', 'setup8', 'setup9'];

// The one wizard window on screen.
async function shownWindow(page) {
  const shown = [];
  for (const id of windows) if (await page.locator('#' + id).isVisible()) shown.push(id);
  expect(shown.length).toBeLessThanOrEqual(1);
  return shown[0];
}

async function startWizard(page) {
  await openGame(page, { frozenClock: true });
  await page.clock.runFor(2630);
  expect(await shownWindow(page)).toBe('setup3');
  await expect(page.locator('#setuptitle')).toBeVisible();
}

// The progress fill's animation, moved to `ms` into its run; returns the fill's share of
// its box.
function barAt(page, id, ms) {
  return page.evaluate(
    ([id, ms]) => {
      const fill = document.getElementById(id);
      const [animation] = fill.getAnimations();
      if (ms !== null) {
        animation.pause();
        animation.currentTime = ms;
      }
      return {
        share: Math.round((fill.getBoundingClientRect().width / fill.parentElement.clientWidth) * 1000) / 1000,
        duration: animation ? animation.effect.getTiming().duration : null,
      };
    },
    [id, ms],
  );
}

test('the wizard plays from "继续" to "完成" and restarts into the boot', async ({ page }) => {
  await startWizard(page);
  await page.getByRole('button', { name: '继续' }).click();
  expect(await shownWindow(page)).toBe('setup4');
  await page.clock.runFor(4099);
  expect(await shownWindow(page)).toBe('setup4');
  await page.clock.runFor(1);
  expect(await shownWindow(page)).toBe('setup5');
  await expect(page.locator('#setup5 .scrollblock h4')).toHaveCount(7);

  await page.getByRole('button', { name: '是', exact: true }).click();
  expect(await shownWindow(page)).toBe('setup6');
  await expect(page.locator('#setup6')).toContainText('1）收集终端信息。←');

  await page.getByRole('button', { name: '下一步' }).click();
  expect(await shownWindow(page)).toBe('setup8');
  const slideAt = async () => {
    const visible = [];
    for (let i = 1; i <= 7; i++) if (await page.locator('#introduce' + i).isVisible()) visible.push(i);
    return visible;
  };
  expect(await slideAt()).toEqual([1]);
  let now = 0;
  for (const [at, slide] of [
    [24999, 1],
    [25000, 2],
    [50000, 3],
    [75000, 4],
    [100000, 5],
    [125000, 6],
    [149999, 6],
    [150000, 7],
    [156999, 7],
  ]) {
    await page.clock.runFor(at - now);
    now = at;
    expect(await slideAt(), `at ${at} ms`).toEqual([slide]);
  }
  await page.clock.runFor(1);
  expect(await shownWindow(page)).toBe('setup9');
  await expect(page.locator('#setup9')).toContainText('3）重新启动终端并完成安装。←');

  await page.getByRole('button', { name: '完成' }).click();
  expect(JSON.parse(await storedRecord(page)).bool1).toBe(true);
  await page.clock.runFor(499);
  expect(await styles(page, ['setup'])).toEqual({ setup: 'display:block' });
  const reloaded = page.waitForEvent('load');
  await page.clock.runFor(1);
  await reloaded;
  expect(await styles(page, ['setup', 'osmain'])).toEqual({ setup: '', osmain: 'display:block' });
});

for (const [where, reach, button] of [
  ['setup3', async () => {}, '退出安装'],
  [
    'setup5',
    async (page) => {
      await page.getByRole('button', { name: '继续' }).click();
      await page.clock.runFor(4100);
    },
    '否',
  ],
  [
    'setup6',
    async (page) => {
      await page.getByRole('button', { name: '继续' }).click();
      await page.clock.runFor(4100);
      await page.getByRole('button', { name: '是', exact: true }).click();
    },
    '退出安装',
  ],
]) {
  test(`"${button}" in ${where} ends the program 500 ms later and stores nothing`, async ({ page }) => {
    await startWizard(page);
    const before = await storedRecord(page);
    await reach(page);
    expect(await shownWindow(page)).toBe(where);
    await page
      .locator('#' + where)
      .getByRole('button', { name: button, exact: true })
      .click();
    await page.clock.runFor(499);
    expect(await bridgeCalls(page)).toEqual([]);
    await page.clock.runFor(1);
    expect((await bridgeCalls(page)).map((c) => c.cmd)).toEqual(['exit_app']);
    expect(await storedRecord(page)).toBe(before);
  });
}

test('progress bars fill on their schedule, restart when shown again and stay full', async ({ page }) => {
  await startWizard(page);
  await page.getByRole('button', { name: '继续' }).click();
  let bar = await barAt(page, 'progress1', 0);
  expect(bar).toEqual({ share: 0, duration: 4000 });
  expect((await barAt(page, 'progress1', 2000)).share).toBeGreaterThan(0.1);
  expect((await barAt(page, 'progress1', 2000)).share).toBeLessThan(0.9);
  // Full 100 ms before the screen moves on, and still full once finished.
  expect((await barAt(page, 'progress1', 3920)).share).toBe(1);
  await barAt(page, 'progress1', 4000);
  expect(await barAt(page, 'progress1', null)).toEqual({ share: 1, duration: null });

  // Shown again, the bar starts from zero.
  await page.evaluate(() => hideScreen('setup4'));
  expect(await page.evaluate(() => document.getElementById('progress1').getAnimations().length)).toBe(0);
  await page.evaluate(() => showScreen('setup4', 'flex'));
  const restarted = await page.evaluate(() => document.getElementById('progress1').getAnimations()[0].currentTime);
  expect(restarted).toBeLessThan(500);

  await page.evaluate(() => change('setup4', 'setup8'));
  bar = await barAt(page, 'progress2', 0);
  expect(bar).toEqual({ share: 0, duration: 157000 });
  expect((await barAt(page, 'progress2', 157000)).share).toBe(1);
});

test('the title line is hidden during the black screen and the flash, then stays', async ({ page }) => {
  await openGame(page, { frozenClock: true });
  let now = 0;
  for (const [at, visible] of [
    [0, false],
    [2450, false],
    [2600, true],
    [60000, true],
  ]) {
    await page.clock.runFor(at - now);
    now = at;
    expect(await page.locator('#setuptitle').isVisible(), `at ${at} ms`).toBe(visible);
  }
});

test('its lines break between phrases, on smaller screens too', async ({ page }) => {
  await startWizard(page);
  const screens = ['setup3', 'setup4', 'setup5', 'setup6', 'introduce1', 'introduce2', 'introduce3'];
  screens.push('introduce4', 'introduce5', 'introduce6', 'introduce7', 'setup9');
  const show = (id) =>
    page.evaluate((id) => {
      document.querySelectorAll('.setupscreen, .introduce').forEach((e) => hideScreen(e.id));
      if (id.startsWith('introduce')) showScreen('setup8', 'flex');
      showScreen(id, 'flex');
    }, id);
  let wrapped = 0;
  for (const [width, height] of [
    [1280, 800],
    [1024, 768],
    [800, 600],
    [768, 1024],
    [640, 360],
    [412, 839],
    [360, 640],
  ]) {
    await page.setViewportSize({ width, height });
    for (const id of screens) {
      await show(id);
      const breaks = await lineBreaks(page, WIZARD_TEXT);
      const where = `${id} at ${width} x ${height}`;
      // Neither inside a phrase nor inside the system's name.
      const inside = breaks.filter((b) => !breaksBetweenPhrases(b) || /DuskvaneOS⏎1\.0|1\.0⏎Test/.test(b.wrapped));
      expect(
        inside.map((b) => b.context),
        where,
      ).toEqual([]);
      // The installation line stays whole beside its bar.
      expect(
        breaks.filter((b) => b.element === 'setupostext').map((b) => b.context),
        where,
      ).toEqual([]);
      const overflowing = await page.evaluate(
        (selector) =>
          [...document.querySelectorAll(selector)]
            .filter((e) => e.getClientRects().length && e.scrollWidth > e.clientWidth + 1)
            .map((e) => e.textContent.trim().slice(0, 12)),
        WIZARD_TEXT,
      );
      expect(overflowing, where).toEqual([]);
      wrapped += breaks.length;
    }
  }
  // The paragraphs did wrap, so the breaks were there to be judged.
  expect(wrapped).toBeGreaterThan(20);
});
