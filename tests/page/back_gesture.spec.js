// Back in the web edition closes what is open, innermost first, as an app's back does; with
// nothing open the page holds no close watcher, so that the browser's back leaves it. A
// phone's back reaches the page as a close request, and so does Escape in Chromium once the
// game's key filter (which cancels it) is lifted: the tests press Escape for back.
const { test, expect, devices } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

function phone(name) {
  const { defaultBrowserType, ...settings } = devices[name];
  return settings;
}

// Counts the close watchers the page holds, from the browser's side: made and not yet
// closed or destroyed.
function countCloseWatchers() {
  const Watcher = window.CloseWatcher;
  const live = new Set();
  window.liveCloseWatchers = () => live.size;
  window.CloseWatcher = class extends Watcher {
    constructor(options) {
      super(options);
      live.add(this);
      this.addEventListener('close', () => live.delete(this));
    }
    destroy() {
      live.delete(this);
      super.destroy();
    }
  };
}

const watchers = (page) => page.evaluate(() => window.liveCloseWatchers());

async function bootDesktop(page, { web = true, record = { bool4: true } } = {}) {
  await page.addInitScript(countCloseWatchers);
  await openGame(page, { web, frozenClock: true, storage: { booleanConfig: installedRecord(record) } });
  await page.clock.runFor(10300);
  await expect(page.locator('#mainoscontent')).toBeVisible();
}

// Back, as the phone gives it; the key filter stays lifted for the rest of the test.
async function back(page) {
  await page.evaluate(() => document.removeEventListener('keydown', filterKeys));
  await page.keyboard.press('Escape');
}

// A finger's tap in the middle of what the selector finds, which must be on top there.
async function tapper(page) {
  const cdp = await page.context().newCDPSession(page);
  return async (selector) => {
    const point = await page.locator(selector).evaluate((element) => {
      const box = element.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const hit = document.elementFromPoint(x, y);
      return hit && element.contains(hit) ? { x, y } : null;
    });
    if (!point) throw new Error(`${selector} is not there to tap`);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
}

// The ids of the windows and boxes on screen, of those that back may close.
const SHOWN = [
  'setupwarningblock2',
  'welcome',
  'downloadblock',
  'calculatorimage',
  'blockallblock',
  'clock',
  'notebook',
  'calculator',
  'mainoscontent',
  'mainfolder',
  'bin',
  'system',
  'setting',
  'exe',
  'download',
  'test',
  'zip',
  'wav1',
  'browser',
  'favorite',
  'addfavorite',
  'favoritewarning',
  'brw-duskvane-dusk',
  'dvwarning',
  'dvnm',
  'dvos_login',
  'dvos_register',
  'dvnm_warn_block',
];
const shown = (page) =>
  page.evaluate((ids) => ids.filter((id) => document.getElementById(id).getClientRects().length > 0), SHOWN);

test.describe('back on a phone', () => {
  test.use(phone('Galaxy S5'));

  test('closes a dialog, then the utility windows front first, then walks the folders back to the icons', async ({
    page,
  }) => {
    await bootDesktop(page);
    const tap = await tapper(page);
    expect(await watchers(page)).toBe(0);
    await tap('#mainoscontent .dvos_icon:has-text("文档")');
    await tap('#mainfolder .dvos_icon:has-text("系统")');
    // The three utility windows from the menu, each put where it leaves the folder's icons
    // free; the calculator, opened first, is used, and ends up behind the other two. The one
    // in front (the notebook) is neither the first nor the last of them in the page.
    const places = { calculator: [8, 380], clock: [200, 380], notebook: [8, 220] };
    for (const [entry, id] of [
      ['计算器', 'calculator'],
      ['时钟', 'clock'],
      ['临时笔记本', 'notebook'],
    ]) {
      await tap('#topbar1 > .title');
      await tap(`#topbar1 .content > span:text-is("${entry}")`);
      await page.evaluate(
        ([id, [left, top]]) => {
          document.getElementById(id).style.left = left + 'px';
          document.getElementById(id).style.top = top + 'px';
        },
        [id, places[id]],
      );
      if (id === 'calculator') await tap('#calculator .calculatorrow > button:text-is("7")');
    }
    await expect(page.locator('#calculatordisplay')).toHaveValue('7');
    await tap('#system .dvos_icon:has-text("SYSTEM")');
    await expect(page.locator('#setupwarning2')).toHaveText('没有权限。');
    expect(await watchers(page)).toBe(1);

    // [what is left on screen after each back, with no tap in between]
    const steps = [
      ['system', 'notebook', 'clock', 'calculator'],
      ['system', 'clock', 'calculator'],
      ['system', 'calculator'],
      ['system'],
      ['mainfolder'],
      ['mainoscontent'],
    ];
    for (const [i, left] of steps.entries()) {
      await back(page);
      await expect.poll(() => shown(page), `after back ${i + 1}`).toEqual(expect.arrayContaining(left));
      expect(await shown(page), `after back ${i + 1}`).toHaveLength(left.length);
      expect(await watchers(page), `after back ${i + 1}`).toBe(i < steps.length - 1 ? 1 : 0);
      // The calculator was closed by its own button, which also clears it.
      if (i === 3) await expect(page.locator('#calculatordisplay')).toHaveValue('');
    }
    // Nothing open: back is the browser's, and the page is left as it was.
    expect(await page.evaluate(() => backWatcherHeld())).toBe(false);
    await back(page);
    expect(await shown(page)).toEqual(['mainoscontent']);
  });

  test('a menu opened by a tap closes first, and only the menu', async ({ page }) => {
    await bootDesktop(page);
    const tap = await tapper(page);
    await tap('#topbar1 > .title');
    await tap('#topbar1 .content > span:text-is("临时笔记本")');
    await tap('#topbar4 > .title');
    await expect(page.locator('#topbar4')).toHaveClass(/open/);
    await back(page);
    await expect(page.locator('#topbar4')).not.toHaveClass(/open/);
    await expect(page.locator('#topbar4 .content')).toBeHidden();
    await expect(page.locator('#notebook')).toBeVisible();
    await back(page);
    await expect(page.locator('#notebook')).toBeHidden();
    expect(await watchers(page)).toBe(0);
  });

  // [what, how it is opened, what is on screen after each back]
  const chains = [
    [
      'the messenger: its warning, the registration, the window',
      async (page) => {
        await page.evaluate(() => {
          openfolder('exe', 'mainoscontent');
          openfolder('dvnm', 'exe');
          openregister(2);
          openregister(1);
          openWarn('请输入密码！');
        });
      },
      [['dvnm', 'dvos_register'], ['dvnm', 'dvos_login'], ['exe'], ['mainfolder'], ['mainoscontent']],
    ],
    [
      "the browser's favourites: the warning, the form, the browser",
      async (page) => {
        await page.evaluate(() => {
          openfolder('exe', 'mainoscontent');
          openfolder('browser', 'exe');
          initbrowser();
          tofavorite();
        });
        await page.clock.runFor(60);
        await page.evaluate(() => {
          showScreen('addfavorite', 'flex');
          document.getElementById('favoritename').value = '名称';
          addfavorite();
        });
        await expect(page.locator('#favoritewarning')).toBeVisible();
      },
      [['browser', 'favorite', 'addfavorite'], ['browser', 'favorite'], ['exe'], ['mainfolder'], ['mainoscontent']],
    ],
    [
      "the company site's warning box, then the browser",
      async (page) => {
        await page.evaluate(() => {
          openfolder('exe', 'mainoscontent');
          openfolder('browser', 'exe');
          initbrowser();
          showScreen('dvwarning', 'flex');
        });
        await page.clock.runFor(60);
        // The page, and the box in it, are there once the page's appearance has run.
        await expect(page.locator('#dvwarning')).toBeVisible();
      },
      [['browser', 'brw-duskvane-dusk'], ['exe']],
    ],
    [
      'an archive being opened: its wrong password, then the archive, which forgets what was typed',
      async (page) => {
        await page.evaluate(() => {
          openfolder('setting', 'mainoscontent');
          openfolder('zip', 'setting');
          document.getElementById('zippasswordinput').value = 'guess';
          validzippassword(1);
        });
      },
      [['zip'], ['setting'], ['system']],
    ],
    ['the welcome, over the desktop icons', (page) => page.evaluate(() => openwelcome()), [['mainoscontent']]],
    [
      'the picture from the calculator, over the calculator',
      (page) => page.evaluate(() => (opencalculator(), showCalculatorImage())),
      [['mainoscontent', 'calculator'], ['mainoscontent']],
    ],
    [
      'a sound window, which stops the sound',
      async (page) => {
        await page.evaluate(() => {
          openfolder('test', 'mainoscontent');
          openfolder('wav1', 'test');
          musicPlayer(2);
          document.getElementById('playPauseBtn2').click();
        });
        expect(await page.evaluate(() => isPlaying)).toBe(true);
      },
      [['test'], ['system']],
    ],
  ];
  for (const [what, open, after] of chains) {
    test(`back after back: ${what}`, async ({ page }) => {
      await bootDesktop(page);
      await open(page);
      for (const [i, left] of after.entries()) {
        await back(page);
        await expect.poll(() => shown(page), `after back ${i + 1}`).toEqual(expect.arrayContaining(left));
        expect(await shown(page), `after back ${i + 1}`).toHaveLength(left.length);
      }
      if (after[after.length - 1][0] === 'mainoscontent') expect(await watchers(page)).toBe(0);
      else expect(await watchers(page)).toBe(1);
      // Each was closed by its own control: what was typed is cleared, the sound stopped.
      const typed = await page.evaluate(() =>
        ['favoritename', 'zippasswordinput'].map((id) => document.getElementById(id).value),
      );
      expect(typed).toEqual(['', '']);
      expect(await page.evaluate(() => isPlaying)).toBe(false);
    });
  }

  test('the download box cannot be closed while it downloads, and closes once it is done', async ({ page }) => {
    await bootDesktop(page);
    await page.evaluate(() => (openfolder('download', 'mainoscontent'), download(2)));
    await back(page);
    await page.clock.runFor(1000);
    expect(await shown(page)).toEqual(['downloadblock', 'blockallblock', 'download']);
    expect(await watchers(page)).toBe(1);
    await page.clock.runFor(1100);
    await expect(page.locator('#downloadwarning')).toHaveText('下载完毕。');
    await back(page);
    await expect.poll(() => shown(page)).toEqual(['download']);
  });

  test('the wizard and the powered-off screen have nothing to close', async ({ page }) => {
    await bootDesktop(page);
    await page.evaluate(() => opennotebook());
    await expect.poll(() => watchers(page)).toBe(1);
    // Switched off with the notebook open: the screen that is left holds nothing back closes.
    await page.evaluate(() => showPowerOff());
    await expect(page.locator('#poweroff')).toBeVisible();
    await expect.poll(() => watchers(page)).toBe(0);

    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await expect(page.locator('#setup')).toBeVisible();
    await page.clock.runFor(3000);
    await expect(page.locator('#setup3')).toBeVisible();
    expect(await watchers(page)).toBe(0);
  });
});

test.describe('back where there is no phone', () => {
  test('at a desktop size Escape stays blocked: it closes nothing, while back still would', async ({ page }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    await bootDesktop(page);
    await page.locator('#mainoscontent .dvos_icon', { hasText: '回收站' }).click();
    await page.locator('#topbar1 > .title').hover();
    await page.locator('#topbar1 .content > span', { hasText: '欢迎使用' }).click();
    await expect(page.locator('#welcome')).toBeVisible();
    expect(await watchers(page)).toBe(1);
    for (let i = 0; i < 2; i++) await page.keyboard.press('Escape');
    expect(await shown(page)).toEqual(['welcome', 'blockallblock', 'bin']);
    await back(page);
    await expect(page.locator('#welcome')).toBeHidden();
  });

  test("the program's page holds no close watcher and answers no back", async ({ page }) => {
    await bootDesktop(page, { web: false });
    await page.evaluate(
      () => (openfolder('mainfolder', 'mainoscontent'), opencalculator(), openwarning2('没有权限。')),
    );
    await back(page);
    await back(page);
    expect(await shown(page)).toEqual(['setupwarningblock2', 'blockallblock', 'calculator', 'mainfolder']);
    expect(await watchers(page)).toBe(0);
  });
});
