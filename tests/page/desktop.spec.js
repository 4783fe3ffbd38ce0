// The booted desktop: top bar, icons, the explorer tree and the utility windows.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, bridgeCalls } = require('./game');
const { lineBreaks, breaksAsAFileName } = require('./line_breaks');
const { answers } = require('../../config/settings.json');

async function bootDesktop(page, record = { bool4: true }) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord(record) } });
  await page.clock.runFor(10290);
  await expect(page.locator('#mainoscontent')).toBeVisible();
}

const entry = (page, windowId, label) => page.locator(`#${windowId} .dvos_icon`, { hasText: label }).first();

// The one explorer window shown, or the icon area.
async function currentView(page) {
  return page.evaluate(() => {
    const ids = ['mainoscontent', ...[...document.querySelectorAll('#explorer > .folder')].map((w) => w.id)];
    const shown = ids.filter((id) => getComputedStyle(document.getElementById(id)).display !== 'none');
    return shown.join(',');
  });
}

test('every way through the explorer lands where it should', async ({ page }) => {
  await bootDesktop(page);
  // [window the click is in, entry label or corner button, window shown after it]
  const steps = [
    ['mainoscontent', '文档', 'mainfolder'],
    ['mainfolder', '系统', 'system'],
    ['system', 'SETTING', 'setting'],
    ['setting', 'back', 'system'],
    ['system', 'TEST', 'test'],
    ['test', 'TESTPICTURE.IMG', 'pic1'],
    ['pic1', 'close', 'test'],
    ['test', 'back', 'system'],
    ['system', 'back', 'mainfolder'],
    ['mainfolder', '软件', 'exe'],
    ['exe', 'back', 'mainfolder'],
    ['mainfolder', '下载', 'download'],
    ['download', 'back', 'mainfolder'],
    ['mainfolder', 'close', 'mainoscontent'],
    ['mainoscontent', '回收站', 'bin'],
    ['bin', 'close', 'mainoscontent'],
  ];
  for (const [from, what, to] of steps) {
    expect(await currentView(page)).toBe(from);
    if (what === 'back' || what === 'close') await page.locator(`#${from} > .${what}`).click();
    else await entry(page, from, what).click();
    expect(await currentView(page), `${from} → ${what}`).toBe(to);
  }
  await expect(page.locator('#bin .content')).toHaveText('空');
  // A window that does not exist is never swapped in.
  await page.evaluate(() => openfolder('nosuchwindow', 'mainoscontent'));
  expect(await currentView(page)).toBe('mainoscontent');
});

test('the viewers close back to the archive or folder they belong to', async ({ page }) => {
  await bootDesktop(page);
  for (const [viewer, parent] of [
    ['pic1', 'test'],
    ['characters', 'zip'],
    ['paperright', 'zip2'],
    ['shudu', 'download'],
  ]) {
    await page.evaluate((id) => openfolder(id, 'mainoscontent'), viewer);
    await expect(page.locator('#' + viewer)).toBeVisible();
    await expect(page.locator(`#${viewer} img`)).toHaveJSProperty('complete', true);
    await page.evaluate(() => {
      window.shown = [];
      window.realOpenfolder = window.realOpenfolder || openfolder;
      openfolder = (show, hide) => {
        window.shown.push([show, hide]);
        window.realOpenfolder(show, hide);
      };
    });
    await page.locator(`#${viewer} > .close`).click();
    expect(await page.evaluate(() => window.shown), viewer).toEqual([[parent, viewer]]);
    await expect(page.locator('#' + viewer)).toBeHidden();
    await expect(page.locator('#' + parent)).toBeVisible();
    await page.evaluate((id) => hideScreen(id), parent);
  }
});

test('every locked entry answers with its warning over the overlay', async ({ page }) => {
  await bootDesktop(page);
  const locked = [
    ['system', ['SYSTEM'], '没有权限。'],
    [
      'setting',
      [
        'DVNM',
        'BROWSER',
        'CALCULATOR',
        'CLOCK',
        'DRIVER',
        'en-US',
        'NOTEBOOK',
        'PAINT',
        'TEMP',
        'WORD',
        'zh-CN',
        'APPCONFIG.DLL',
        'APPIDAPI.DLL',
        'APPINFO.DLL',
        'BI.DLL',
        'BOOT.DLL',
        'CALC.DLL',
        'DATA.DLL',
        'DESKTOP.DLL',
        'DEVICES.DLL',
        'DRIVERCONFIG.DLL',
        'FILE.DLL',
        'FOLDER.DLL',
        'FONT.DLL',
        'SYSTEMCONFIG.DLL',
        'SYSTEMUI.DLL',
      ],
      '没有权限。',
    ],
    ['exe', ['PAINT.APP', 'WORD.APP'], '此程式该系统版本暂不可用。'],
    ['mainoscontent', ['软盘'], '未插入软盘。'],
  ];
  for (const [windowId, labels, message] of locked) {
    await page.evaluate((id) => {
      document.querySelectorAll('#explorer > .folder').forEach((w) => hideScreen(w.id));
      showScreen(id, 'flex');
    }, windowId);
    for (const label of labels) {
      await page
        .locator(`#${windowId} .dvos_icon`)
        .filter({ has: page.getByText(label, { exact: true }) })
        .click();
      await expect(page.locator('#setupwarning2'), label).toHaveText(message);
      await expect(page.locator('#blockallblock')).toBeVisible();
      await page.locator('#setupwarningblock2 button').click();
      await expect(page.locator('#setupwarningblock2')).toBeHidden();
    }
    await page.evaluate((id) => hideScreen(id), windowId);
  }
  // The setting folder holds its entries in their order, the archive in the middle.
  const labels = await page.locator('#setting .dvos_icon span').allTextContents();
  expect(labels.length).toBe(27);
  expect(labels[16]).toBe('c2VjcmV0.ZIP');
});

test('while a dialog is open the desktop, folders and top bar take no clicks', async ({ page }) => {
  await bootDesktop(page);
  await entry(page, 'mainoscontent', '软盘').click();
  await entry(page, 'mainoscontent', '文档').click({ force: true });
  await page.locator('#topbar1 > .title').hover({ force: true });
  expect(await currentView(page)).toBe('mainoscontent');
  await expect(page.locator('#topbar1 > .content')).toBeHidden();
  await page.locator('#setupwarningblock2 button').click();
  await entry(page, 'mainoscontent', '文档').click();
  expect(await currentView(page)).toBe('mainfolder');
});

test.describe('top bar', () => {
  test('menus open on hover; disabled entries and grey titles do nothing', async ({ page }) => {
    await bootDesktop(page);
    await expect(page.locator('#topbar1 > .content')).toBeHidden();
    await page.locator('#topbar1 > .title').hover();
    await expect(page.locator('#topbar1 > .content')).toBeVisible();
    expect(await page.locator('#topbar1 > .content > span').allTextContents()).toEqual([
      '欢迎使用',
      '计算器',
      '时钟',
      '临时笔记本',
      '打印',
    ]);
    await page.locator('#topbar1 .content > span', { hasText: '打印' }).click();
    await page.locator('#topbar4 > .title').hover();
    expect(await page.locator('#topbar4 > .content > span').allTextContents()).toEqual([
      '启动硬盘程式...',
      '安装程式...',
      '系统设置',
      '语言...',
      '重启',
      '关机',
    ]);
    for (const label of ['启动硬盘程式...', '安装程式...', '系统设置'])
      await page.locator('#topbar4 .content > span', { hasText: label }).click();
    for (const id of ['topbar2', 'topbar3']) {
      await page.locator(`#${id} > .title`).click();
      expect(await page.locator(`#${id} > .content`).count()).toBe(0);
    }
    await page.clock.runFor(1000);
    expect(await bridgeCalls(page)).toEqual([]);
    expect(
      await page
        .locator('#setupwarningblock2, #welcome')
        .evaluateAll((els) => els.map((e) => getComputedStyle(e).display)),
    ).toEqual(['none', 'none']);
  });

  test('the utility entries open their window in front, at the default place', async ({ page }) => {
    await bootDesktop(page);
    for (const [label, id] of [
      ['时钟', 'clock'],
      ['临时笔记本', 'notebook'],
      ['计算器', 'calculator'],
    ]) {
      await page.locator('#topbar1 > .title').hover();
      await page.locator('#topbar1 .content > span', { hasText: label }).click();
      const state = await page.evaluate((id) => {
        const w = document.getElementById(id);
        const box = w.getBoundingClientRect();
        return { z: w.style.zIndex, left: box.left, top: box.top };
      }, id);
      expect(state, label).toEqual({ z: '42', left: 32, top: 48 });
    }
    // Dragged away, then opened again: back at its place.
    await page.mouse.move(45, 60);
    await page.mouse.down();
    await page.mouse.move(400, 400, { steps: 4 });
    await page.mouse.up();
    await page.locator('#topbar1 > .title').hover();
    await page.locator('#topbar1 .content > span', { hasText: '计算器' }).click();
    expect(await page.locator('#calculator').boundingBox()).toMatchObject({ x: 32, y: 48 });
    // Closing a utility window leaves the icons alone: shown ones stay shown, and hidden
    // ones (behind an open folder) stay hidden.
    await page.mouse.move(640, 700);
    await page.locator('#calculator > .close').click();
    await expect(page.locator('#calculator')).toBeHidden();
    await expect(page.locator('#mainoscontent')).toBeVisible();
    await page.evaluate(() => openfolder('mainfolder', 'mainoscontent'));
    await page.locator('#notebook > .close').click();
    await expect(page.locator('#notebook')).toBeHidden();
    await expect(page.locator('#mainoscontent')).toBeHidden();
    await expect(page.locator('#mainfolder')).toBeVisible();
  });

  test('the notebook keeps its text when closed and reopened', async ({ page }) => {
    await bootDesktop(page);
    await page.evaluate(() => opennotebook());
    await page.locator('#notebooktextarea').fill('找到的线索');
    await page.locator('#notebook > .close').click();
    await page.evaluate(() => {
      clearAllInputs();
      opennotebook();
    });
    await expect(page.locator('#notebooktextarea')).toHaveValue('找到的线索');
  });

  test('"重启" reloads after 500 ms without the welcome; "关机" exits after 500 ms', async ({ page }) => {
    await bootDesktop(page);
    await page.locator('#topbar4 > .title').hover();
    await page.locator('#topbar4 .content > span', { hasText: '关机' }).click();
    await page.clock.runFor(499);
    expect(await bridgeCalls(page)).toEqual([]);
    await page.clock.runFor(1);
    expect((await bridgeCalls(page)).map((c) => c.cmd)).toEqual(['exit_app']);

    await page.locator('#topbar4 .content > span', { hasText: '重启' }).click();
    const reloaded = page.waitForEvent('load');
    await page.clock.runFor(500);
    await reloaded;
    await page.clock.runFor(11000);
    await expect(page.locator('#mainoscontent')).toBeVisible();
    await expect(page.locator('#welcome')).toBeHidden();
  });
});

// Also in the window's first size, before it goes full screen: the dialog's button must
// stay in reach, since the overlay and the key filter leave no other way out.
for (const [width, height] of [
  [1280, 800],
  [800, 600],
]) {
  test(`the first boot after installing welcomes the player once (${width} x ${height})`, async ({ page }) => {
    await page.setViewportSize({ width, height });
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord() } });
    await page.clock.runFor(10225);
    await expect(page.locator('#welcome')).toBeVisible();
    await expect(page.locator('#welcome h2')).toHaveText('欢迎使用 DuskvaneOS 1.0 Test');
    const box = await page.locator('#welcome').boundingBox();
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(height);
    await page.locator('#welcome button').click();
    await expect(page.locator('#welcome')).toBeHidden();
    await page.reload();
    await page.clock.runFor(11000);
    await expect(page.locator('#welcome')).toBeHidden();
  });
}

test.describe('icon labels', () => {
  // Every window that shows file icons, with both downloads fetched and both archives open.
  async function everyIconWindow(page) {
    await bootDesktop(page, { bool2: true, bool3: true, bool4: true });
    for (const [number, password] of [
      [1, answers.archiveSecretPassword],
      [2, answers.archiveDownloadPassword],
    ]) {
      const suffix = number === 1 ? '' : '2';
      await page.evaluate(
        ([n, id]) => {
          openfolder(id, 'mainoscontent');
          clearpassword(n);
        },
        [number, 'zip' + suffix],
      );
      await page.locator('#zippasswordinput' + suffix).fill(password);
      await page.locator('#validzippassword' + suffix).click();
    }
    const windows = await page.evaluate(() =>
      [...document.querySelectorAll('.window-regular.folder')]
        .filter((w) => w.querySelector('.dvos_icon'))
        .map((w) => w.id),
    );
    expect(windows).toEqual(
      expect.arrayContaining(['mainfolder', 'system', 'setting', 'test', 'exe', 'download', 'zip', 'zip2']),
    );
    return ['mainoscontent', ...windows];
  }

  // Shows the one window and returns where its labels wrap, and every label or cell that
  // reaches past its cell or into another.
  async function layoutOf(page, id) {
    await page.evaluate((id) => {
      document.querySelectorAll('#mainoscontent, .window-regular.folder').forEach((w) => hideScreen(w.id));
      showScreen(id, 'flex');
    }, id);
    const selector = `#${id} .dvos_icon > span`;
    const breaks = await lineBreaks(page, selector);
    const crowded = await page.evaluate((selector) => {
      const range = document.createRange();
      const labels = [...document.querySelectorAll(selector)].filter((s) => s.getClientRects().length);
      const cells = labels.map((label) => label.parentElement.getBoundingClientRect());
      const faults = [];
      labels.forEach((label, i) => {
        range.selectNodeContents(label);
        const text = range.getBoundingClientRect();
        if (text.left < cells[i].left - 0.5 || text.right > cells[i].right + 0.5)
          faults.push(label.textContent + ' leaves its cell');
        cells.forEach((other, j) => {
          const overlap =
            j > i &&
            Math.min(cells[i].right, other.right) - Math.max(cells[i].left, other.left) > 0.5 &&
            Math.min(cells[i].bottom, other.bottom) - Math.max(cells[i].top, other.top) > 0.5;
          if (overlap) faults.push(label.textContent + ' overlaps ' + labels[j].textContent);
        });
      });
      return { count: labels.length, faults };
    }, selector);
    return { breaks, ...crowded };
  }

  test('break only after the dot of a file name and stay inside their cells, in every window', async ({ page }) => {
    const wrapped = [];
    for (const id of await everyIconWindow(page)) {
      const { breaks, count, faults } = await layoutOf(page, id);
      expect(count, id + ' shows its icons').toBeGreaterThan(0);
      expect(
        breaks.filter((b) => !breaksAsAFileName(b)).map((b) => b.context),
        id,
      ).toEqual([]);
      expect(faults, id).toEqual([]);
      wrapped.push(...breaks.map((b) => b.wrapped));
    }
    // The longest names do wrap, at their dots.
    expect(wrapped).toEqual(expect.arrayContaining(['DRIVERCONFIG.⏎DLL', 'SYSTEMCONFIG.⏎DLL', 'CHARACTERS.⏎IMG']));
  });

  test('the measure catches a name broken between its letters', async ({ page }) => {
    await everyIconWindow(page);
    await page.addStyleTag({
      content: '.folder .dvos_icon { width: 4.5rem; min-width: 0 } .folder .dvos_icon > span { word-break: break-all }',
    });
    const { breaks } = await layoutOf(page, 'setting');
    expect(breaks.filter((b) => !breaksAsAFileName(b)).length).toBeGreaterThan(0);
  });
});
