// The small sites of the net: the directory's random jump, the bored button's ideas, the
// puzzle clues scribbled on the end of the internet, and pages that never scroll sideways.
const { test, expect, devices } = require('@playwright/test');
const { openBrowser, showPage, settle, visiblePage } = require('./browser');
const { lineBreaks } = require('./line_breaks');
const { answers } = require('../../config/settings.json');
const { secretArchive } = require('../../config/puzzle-data.json');

// The decoder's offset: the level where Duskvane's founder found the first working terminal.
const DECODER_OFFSET = 4;

// Makes every later draw of betterRandom return `r`.
function drawAlways(page, r) {
  return page.evaluate((r) => {
    window.betterRandom = () => r;
  }, r);
}

test.describe('random-site directory', () => {
  // A draw and the page it must land on; the draws sit on and just below the boundaries of
  // the seven equal slices.
  const jumps = [
    [0, 'brw-blsafwlglls-dusk'],
    [1 / 7 - 1e-9, 'brw-blsafwlglls-dusk'],
    [1 / 7, 'brw-theendofinternet-dusk'],
    [2 / 7, 'brw-deepwhale-dusk'],
    [3 / 7, 'brw-entitytest-dusk'],
    [4 / 7, 'brw-dogintroduce-dusk'],
    [5 / 7, 'brw-boredbutton-dusk'],
    [6 / 7, 'brw-luckymondrestaurant-dusk'],
    [0.9999, 'brw-luckymondrestaurant-dusk'],
  ];

  test('each draw opens its listed site by address, and Back returns to the directory', async ({ page }) => {
    await openBrowser(page);
    for (const [r, id] of jumps) {
      await test.step(`draw ${r} opens ${id}`, async () => {
        await showPage(page, 'brw-randomweb-dusk');
        await drawAlways(page, r);
        await page.locator('#brw-randomweb-dusk .button').click();
        await settle(page);
        await expect(page.locator('#browserAddress')).toHaveValue('http://' + id.replace(/-/g, '.'));
        expect(await visiblePage(page)).toBe(id);
        await expect(page.locator('#' + id)).toBeVisible();

        await page.locator('#explorerLastPage').click();
        await settle(page);
        await expect(page.locator('#browserAddress')).toHaveValue('http://brw.randomweb.dusk');
        await expect(page.locator('#brw-randomweb-dusk')).toBeVisible();
      });
    }
  });

  test('the title colours travel one character at a time and the jump button points at itself', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-randomweb-dusk');
    const title = await page.evaluate(() =>
      [1, 2, 3, 4, 5, 6].map((n) => {
        const style = getComputedStyle(document.querySelector('#brw-randomweb-dusk .text' + n));
        return [style.animationName, style.animationDuration, style.animationDelay];
      }),
    );
    const delays = ['0s', '0.2856s', '0.5714s', '0.857s', '1.1428s', '1.4284s'];
    expect(title).toEqual(delays.map((delay) => ['colorChange', '2s', delay]));
    expect((await page.locator('#brw-randomweb-dusk .randomtitle').textContent()).trim()).toBe('随机有趣网站');

    const button = page.locator('#brw-randomweb-dusk .button');
    const marks = () =>
      button.evaluate((el) => [getComputedStyle(el, '::before').content, getComputedStyle(el, '::after').content]);
    expect(await marks()).toEqual(['none', 'none']);
    await button.hover();
    expect(await marks()).toEqual(['">"', '"<"']);
  });
});

test.describe('bored button', () => {
  // Where the ideas quoted by the site's own blurb must sit: first, second and last.
  const placed = [
    [0, '用袜子当手套，坚持30秒。'],
    [1, '倒立过来尝试浏览网页10秒。'],
    [22, '把计算器当“微型电脑”，假装编程（按一堆乱七八糟的数字）。'],
  ];
  const elsewhere = [
    '在纸上画一个软盘，然后假装把纸塞进抽屉“存档”。',
    '用打字机打一句“HELLO WORLD”，然后撕下来贴墙上。',
    '用“如果___（物品）是一首歌，它会是什么风格？”造句。',
  ];

  test('a press shows the idea its draw picks, replacing the one before', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-boredbutton-dusk');
    const box = page.locator('#boredbuttoncontent');
    await expect(box).toHaveText('');
    // The middle of each index's slice, then the two ends of the whole range.
    const draws = placed.map(([index, idea]) => [(index + 0.5) / 23, idea]);
    draws.push([0, placed[0][1]], [0.99999, placed[2][1]]);
    for (const [r, idea] of draws) {
      await drawAlways(page, r);
      await page.locator('#brw-boredbutton-dusk .button').click();
      await expect(box).toHaveText(idea);
    }
  });

  test('every idea comes from the list of 23, which holds the quoted ones', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-boredbutton-dusk');
    const ideas = await page.evaluate(() => randomideas);
    expect(ideas).toHaveLength(23);
    expect(new Set(ideas).size).toBe(23);
    for (const idea of elsewhere) expect(ideas).toContain(idea);

    const box = page.locator('#boredbuttoncontent');
    for (let press = 0; press < 15; press++) {
      await page.locator('#brw-boredbutton-dusk .button').click();
      expect(ideas).toContain(await box.textContent());
      expect(await box.evaluate((el) => el.childElementCount)).toBe(0);
    }
  });

  test('no idea leaves a character or two alone on its last line, nor a level without its number', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-boredbutton-dusk');
    const faults = [];
    for (const idea of await page.evaluate(() => randomideas)) {
      await page.evaluate((idea) => (document.getElementById('boredbuttoncontent').textContent = idea), idea);
      for (const place of await lineBreaks(page, '#boredbuttoncontent')) {
        const rest = Array.from(place.text).length - place.at;
        if (rest <= 2 || /Level$/.test(place.wrapped.split('⏎')[0])) faults.push(place.wrapped);
      }
    }
    expect(faults).toEqual([]);
  });

  test('leaving the site and coming back shows an empty idea box', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-boredbutton-dusk');
    await page.locator('#brw-boredbutton-dusk .button').click();
    await expect(page.locator('#boredbuttoncontent')).not.toHaveText('');
    await showPage(page, 'brw-randomweb-dusk');
    await page.locator('#explorerLastPage').click();
    await settle(page);
    await expect(page.locator('#brw-boredbutton-dusk')).toBeVisible();
    await expect(page.locator('#boredbuttoncontent')).toHaveText('');
  });
});

// A finger taps the bored button again and again at the same spot, a second apart, as a
// player does who keeps asking for ideas: every tap must reach the button and draw anew,
// whatever the length of the idea shown before it. The draws are the page's own, only counted.
for (const name of ['Pixel 7', 'Galaxy S5', 'Galaxy S5 landscape']) {
  test.describe(`bored button under a finger on a ${name}`, () => {
    const { defaultBrowserType, ...phone } = devices[name];
    test.use(phone);

    test('every tap on the button draws a new idea and shows it', async ({ page }) => {
      await openBrowser(page);
      await showPage(page, 'brw-boredbutton-dusk');
      await page.evaluate(() => {
        const draw = betterRandom;
        window.draws = [];
        window.betterRandom = function () {
          const r = draw();
          draws.push(r);
          return r;
        };
      });
      const button = page.locator('#brw-boredbutton-dusk .button');
      await button.scrollIntoViewIfNeeded();
      const r = await button.boundingBox();
      const [x, y] = [r.x + r.width / 2, r.y + r.height / 2];
      // The number of draws so far, the idea shown and the one the last draw picks.
      const shown = () =>
        page.evaluate(() => [
          draws.length,
          document.getElementById('boredbuttoncontent').textContent,
          randomideas[Math.floor(draws[draws.length - 1] * randomideas.length)],
        ]);
      for (let tap = 1; tap <= 12; tap++) {
        await page.touchscreen.tap(x, y);
        await expect.poll(() => page.evaluate(() => draws.length), { message: `tap ${tap}`, timeout: 2000 }).toBe(tap);
        const [count, idea, picked] = await shown();
        expect([count, idea], `tap ${tap}`).toEqual([tap, picked]);
        await page.clock.runFor(1000);
      }
    });
  });
}

test.describe('the end of the internet', () => {
  // Every digit taken back by the decoder's offset, wrapping below 0.
  const decode = (digits) => digits.replace(/\d/g, (d) => String((Number(d) - DECODER_OFFSET + 10) % 10));

  test('the graffiti name the player and his dog site, and leave the archive password encoded', async ({ page }) => {
    await openBrowser(page);
    await showPage(page, 'brw-theendofinternet-dusk');
    const site = page.locator('#brw-theendofinternet-dusk');
    await expect(site.locator('h1')).toHaveText('404 NOT FOUND');
    await expect(site.locator('p', { hasText: '您 已 经 来 到 后 室 互 联 网 的 尽 头 。' })).toHaveCount(1);

    const graffiti = site.locator('hr ~ * p, hr ~ p');
    await expect(graffiti).toHaveCount(5);

    const blog = graffiti.filter({ hasText: answers.messengerHandle });
    await expect(blog).toHaveCount(1);
    await expect(blog).toContainText('http://brw.dogintroduce.dusk');

    const hacker = graffiti.filter({ hasText: secretArchive.ciphertext });
    await expect(hacker).toHaveCount(1);
    const words = (await hacker.textContent()).replace(/\s+/g, ' ');
    for (const clue of ['c2VjcmV0', 'SETTING', '解码器', 'Duskvane', '终端']) expect(words).toContain(clue);
    // The offset is a riddle: besides the ciphertext, the scribble spells out no 4.
    expect(words.replace(secretArchive.ciphertext, '')).not.toMatch(/[4四４]/);

    expect(decode(secretArchive.ciphertext)).toBe(answers.archiveSecretPassword);
  });
});

test('the four sites fit the content area without scrolling sideways', async ({ page }) => {
  await openBrowser(page);
  for (const id of [
    'brw-randomweb-dusk',
    'brw-blsafwlglls-dusk',
    'brw-theendofinternet-dusk',
    'brw-boredbutton-dusk',
  ]) {
    await showPage(page, id);
    const [scrollWidth, clientWidth] = await page.evaluate(() => {
      const area = document.getElementById('browsermaincontents');
      return [area.scrollWidth, area.clientWidth];
    });
    expect(scrollWidth, id).toBeLessThanOrEqual(clientWidth);
  }
});
