// Start-up: routing between the wizard and the installed system, the timer table, and the
// delayed restart and exit.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord, bridgeCalls, styles } = require('./game');

const watched = [
  'setup1',
  'setup2',
  'setuptitle',
  'setup3',
  'beforeopen',
  'openos',
  'mainoswindow',
  'mainostopbar',
  'mainoscontent',
];

// Expected inline styles after each delay (ms after start-up); both series run whichever
// screen is shown.
const timeline = [
  [999, { setup1: '', setup2: '', beforeopen: '' }],
  [1000, { beforeopen: 'display:block' }],
  [2399, { setup1: '', setup2: '' }],
  [2400, { setup1: 'display:none', setup2: 'display:block' }],
  [2519, { setup2: 'display:block' }],
  [2520, { setup2: 'display:none' }],
  [2529, { beforeopen: 'display:block' }],
  [2530, { beforeopen: 'display:none' }],
  [2599, { setuptitle: '' }],
  [2600, { setuptitle: 'display:block' }],
  [2629, { setup3: '', openos: '' }],
  [2630, { setup3: 'display:flex', openos: 'display:flex' }],
  [9499, { openos: 'display:flex', mainoswindow: '' }],
  [9500, { openos: 'display:none', mainoswindow: 'display:block' }],
  [10149, { mainostopbar: '' }],
  [10150, { mainostopbar: 'display:flex' }],
  [10289, { mainoscontent: '' }],
  [10290, { mainoscontent: 'display:flex' }],
];

async function walkTimeline(page) {
  let now = 0;
  for (const [at, expected] of timeline) {
    await page.clock.runFor(at - now);
    now = at;
    expect(await styles(page, Object.keys(expected)), `at ${at} ms`).toEqual(expected);
  }
}

test.describe('routing', () => {
  for (const [label, storage, shown, hidden] of [
    ['first run', undefined, 'setup', 'osmain'],
    ['not installed', { booleanConfig: installedRecord({ bool1: false }) }, 'setup', 'osmain'],
    ['installed', { booleanConfig: installedRecord() }, 'osmain', 'setup'],
    ['record without bool1', { booleanConfig: '{}' }, 'setup', 'osmain'],
  ]) {
    test(`${label} shows ${shown}`, async ({ page }) => {
      await openGame(page, { storage });
      expect(await styles(page, [shown, hidden])).toEqual({ [shown]: 'display:block', [hidden]: '' });
      await expect(page.locator('#' + hidden)).toBeHidden();
    });
  }

  test('change hides the first screen and shows the second, skipping a missing id', async ({ page }) => {
    await openGame(page);
    await page.evaluate(() => change('setup1', 'setup2'));
    expect(await styles(page, ['setup1', 'setup2'])).toEqual({ setup1: 'display:none', setup2: 'display:flex' });
    await page.evaluate(() => change('nosuchscreen', 'setuptitle'));
    expect(await styles(page, ['setuptitle'])).toEqual({ setuptitle: 'display:flex' });
  });
});

test.describe('start-up timer table', () => {
  test('the wizard opening plays at its delays', async ({ page }) => {
    await openGame(page, { frozenClock: true });
    await expect(page.locator('#setup1')).toBeVisible();
    await expect(page.locator('#setup1')).toContainText('Please wait while Setup initializes.');
    await walkTimeline(page);
    await expect(page.locator('#setup3')).toBeVisible();
    await expect(page.locator('#openos')).toBeHidden(); // changed, but inside the hidden screen
  });

  test('the boot plays at its delays and marks the welcome as shown', async ({ page }) => {
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord() } });
    await walkTimeline(page);
    await expect(page.locator('#mainoswindow')).toBeVisible();
    expect(JSON.parse(await storedRecord(page)).bool4).toBe(true);
  });

  test('the welcome flag is set at 10,225 ms, not before', async ({ page }) => {
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord() } });
    await page.clock.runFor(10224);
    expect(JSON.parse(await storedRecord(page)).bool4).toBe(false);
    await page.clock.runFor(1);
    expect(JSON.parse(await storedRecord(page))).toEqual(JSON.parse(installedRecord({ bool4: true })));
  });

  test('an uninstalled run never sets the welcome flag', async ({ page }) => {
    await openGame(page, { frozenClock: true });
    await page.clock.runFor(20000);
    expect(JSON.parse(await storedRecord(page)).bool4).toBe(false);
  });
});

test.describe('restart and exit', () => {
  test('reboot reloads the page 500 ms after the call, keeping the record', async ({ page }) => {
    await openGame(page, { frozenClock: true });
    await page.evaluate(() => {
      window.beforeReboot = true;
      updateBooleanConfig('bool1', true);
      reboot();
    });
    await page.clock.runFor(499);
    expect(await page.evaluate(() => window.beforeReboot)).toBe(true);
    const reloaded = page.waitForEvent('load');
    await page.clock.runFor(1);
    await reloaded;
    expect(await page.evaluate(() => window.beforeReboot)).toBeUndefined();
    expect(await styles(page, ['osmain'])).toEqual({ osmain: 'display:block' });
  });

  for (const name of ['close1', 'close2']) {
    test(`${name} asks the host for exit_app 500 ms after the call`, async ({ page }) => {
      await openGame(page, { frozenClock: true });
      await page.evaluate(`${name}()`);
      await page.clock.runFor(499);
      expect(await bridgeCalls(page)).toEqual([]);
      await page.clock.runFor(1);
      expect((await bridgeCalls(page)).map((c) => c.cmd)).toEqual(['exit_app']);
    });
  }

  test('exit with no host bridge is harmless', async ({ page }) => {
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openGame(page, { frozenClock: true });
    await page.evaluate(() => Object.defineProperty(window, 'duskvaneHost', { value: undefined }));
    await page.evaluate(() => close2());
    await page.clock.runFor(600);
    expect(errors).toEqual([]);
  });
});
