// Progress in the web edition outlives what a phone does to a browser in the background:
// the browser killed outright, storage refused for a while, a browser that drops a site's
// data after a week away.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test, expect, devices, chromium } = require('@playwright/test');
const chromiumOptions = require('./chromium');
const { ORIGIN, serveGame, openGame, installedRecord, storedRecord } = require('./game');
const { lineBreaks } = require('./line_breaks');

// The tests' origin taken as a secure one, as the relay's address is to players (HTTPS):
// browsers give storage management to secure pages only.
const secureOrigin = {
  ...chromiumOptions,
  args: [...chromiumOptions.args, `--unsafely-treat-insecure-origin-as-secure=${ORIGIN}`],
};
test.use({ launchOptions: secureOrigin });

function phone(name) {
  const { defaultBrowserType, ...settings } = devices[name];
  return settings;
}

// Waits until the page has compared its two copies and written every copy it owes.
function copiesSettled(page) {
  return page.waitForFunction(() => progressCopy.checked && !progressCopy.writing && !progressCopy.wanted, null, {
    timeout: 10000,
  });
}

test('a step saved a moment before the browser is killed is there when the browser starts again', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dvos-kill-'));
  const launch = () => chromium.launchPersistentContext(profile, { ...secureOrigin, ...phone('Pixel 7') });
  let context = await launch();
  try {
    let page = context.pages()[0] || (await context.newPage());
    await serveGame(page, { web: true });
    await page.goto(ORIGIN + '/');
    await copiesSettled(page);
    // The installation's last button, as the player presses it; no time for local storage
    // to reach the disk before the whole browser is killed, as a phone kills it.
    await page.evaluate(() => updateBooleanConfig('bool1', true));
    await copiesSettled(page);
    for (const pid of execFileSync('pgrep', ['-f', '--', `--user-data-dir=${profile}`], { encoding: 'utf8' }).split(
      '\n',
    )) {
      if (pid.trim()) {
        try {
          process.kill(Number(pid), 'SIGKILL');
        } catch (error) {
          if (error.code !== 'ESRCH') throw error;
        }
      }
    }
    await context.close().catch(() => {});

    context = await launch();
    page = context.pages()[0] || (await context.newPage());
    await serveGame(page, { web: true });
    await page.goto(ORIGIN + '/');
    // The installed system boots: its start-up screen, not the wizard's.
    await expect(page.locator('#openos')).toBeVisible();
    await expect(page.locator('#setup')).toBeHidden();
    expect(JSON.parse(await storedRecord(page)).bool1).toBe(true);
  } finally {
    await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('what storage refused for a while reaches it when the page is hidden, and is not lost on the way', async ({
  browser,
}) => {
  const context = await browser.newContext(phone('Galaxy S5'));
  try {
    const page = await context.newPage();
    await openGame(page, { web: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
    await copiesSettled(page);
    // Storage full: the step stays in memory, the game goes on.
    await page.evaluate(() => {
      window.refusingSetItem = Storage.prototype.setItem;
      Storage.prototype.setItem = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
      updateBooleanConfig('bool2', true);
      Storage.prototype.setItem = window.refusingSetItem;
    });
    expect(JSON.parse(await storedRecord(page)).bool2).toBe(false);
    // The player switches to another app.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(JSON.parse(await storedRecord(page)).bool2).toBe(true);
  } finally {
    await context.close();
  }
});

test.describe('asking the browser to keep the storage', () => {
  for (const [edition, web, asks] of [
    ['the web edition asks at the first press', true, 1],
    ["the program's page never asks", false, 0],
  ]) {
    test(edition, async ({ page }) => {
      await page.addInitScript(() => {
        window.persistCalls = 0;
        const persist = StorageManager.prototype.persist;
        StorageManager.prototype.persist = function () {
          window.persistCalls++;
          return persist.call(this);
        };
      });
      await openGame(page, { web, storage: { booleanConfig: installedRecord({ bool4: true }) } });
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => window.persistCalls)).toBe(0);
      await page.mouse.click(5, 300);
      await page.keyboard.press('a');
      await page.mouse.click(5, 300);
      await expect.poll(() => page.evaluate(() => window.persistCalls)).toBe(asks);
    });
  }
});

test.describe('where the browser drops the storage after a week away, the game says so once', () => {
  const SAFARI_MAC =
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15';
  const cases = [
    ['Safari on an iPhone', phone('iPhone 13'), '添加到主屏幕'],
    ['Safari on an iPad', phone('iPad Mini'), '添加到主屏幕'],
    ['Safari on a Mac', { viewport: { width: 1280, height: 800 }, userAgent: SAFARI_MAC }, '添加到程序坞'],
    ['Chrome on Android', phone('Pixel 7'), null],
    [
      'Chrome on an iPhone',
      { ...phone('iPhone 13'), userAgent: phone('iPhone 13').userAgent.replace('Version/', 'CriOS/') },
      null,
    ],
  ];
  for (const [name, device, how] of cases) {
    test(name, async ({ browser }) => {
      const context = await browser.newContext(device);
      try {
        const page = await context.newPage();
        await page.clock.install();
        await openGame(page, { web: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
        await page.clock.runFor(3500);
        const note = page.locator('#mailnotices .mailnotice', { hasText: '保存进度' });
        if (!how) {
          await expect(page.locator('#mailnotices')).toHaveCount(0);
          return;
        }
        await expect(note).toBeVisible();
        await expect(note).toContainText('Safari 会删除七天内未访问的网站的数据，本游戏的进度也在其中。');
        await expect(note).toContainText(how);
        // Its last words are never cut over two lines.
        const cut = (await lineBreaks(page, '#mailnotices .mailnotice p')).filter((place) => {
          const at = place.text.indexOf('打开本游戏。');
          return at !== -1 && at < place.at && place.at < at + '打开本游戏。'.length;
        });
        expect(cut.map((place) => place.context)).toEqual([]);
        await note.getByRole('button', { name: '关闭' }).click();
        await expect(note).toHaveCount(0);
        await page.reload();
        await page.clock.runFor(3500);
        await expect(page.locator('#mailnotices')).toHaveCount(0);
      } finally {
        await context.close();
      }
    });
  }

  test("the program's page says nothing", async ({ browser }) => {
    const context = await browser.newContext(phone('iPhone 13'));
    try {
      const page = await context.newPage();
      await page.clock.install();
      await openGame(page, { storage: { booleanConfig: installedRecord({ bool4: true }) } });
      await page.clock.runFor(3500);
      await expect(page.locator('#mailnotices')).toHaveCount(0);
    } finally {
      await context.close();
    }
  });
});
