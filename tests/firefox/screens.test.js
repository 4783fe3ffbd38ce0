// The screens a player reaches without any answer, in Debian's Firefox ESR, held against
// Debian's Chromium where the two engines could differ: no console error, uncaught error or
// policy violation anywhere on the way; the volume slider, the line heights and the scroll
// heights as Chromium gives them; Firefox's own keys kept from the browser.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../page/chromium');
const { launchFirefox, openGame, advance, VIEWPORT } = require('./firefox');
const { installGameClock } = require('./game_clock');
const { firefoxGame } = require('./game');
const { servePage } = require('./static_server');
const { shown } = require('../playthrough/player');
const websites = require('../../tools/screenshots/websites');
const { installedRecord } = require('../page/game');

// The policy the relay serves the page with (relay/src/page_files.cpp), so that a page
// change it would refuse fails here too.
const POLICY = [
  "default-src 'none'",
  "script-src 'self' 'unsafe-inline'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "font-src 'self' data:",
  "media-src 'self' blob:",
  "connect-src 'self'",
  "manifest-src 'self'",
  "worker-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

// An installed system's record, past its first boot.
const INSTALLED = installedRecord({ bool4: true });
const BOOT_MS = 10300;

let site;
let firefox;
let chromiumBrowser;

before(async () => {
  site = await servePage({ headers: { 'Content-Security-Policy': POLICY } });
  firefox = await launchFirefox();
});

after(async () => {
  if (firefox) await firefox.close();
  if (chromiumBrowser) await chromiumBrowser.close();
  if (site) await site.close();
});

// The same page in Debian's Chromium, on the same game clock, with the scroll bars the page
// gives itself taking their room, as a player's do.
async function openInChromium({ storage } = {}) {
  if (!chromiumBrowser)
    chromiumBrowser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  const page = await chromiumBrowser.newPage({ viewport: VIEWPORT });
  await page.addInitScript(installGameClock);
  if (storage)
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  await page.goto(site.url);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

const openInFirefox = (options) => openGame(firefox, site.url, options);

// Waits until `predicate(arg)` holds in the page, in either engine (each engine's own wait
// would hand the page source text to evaluate, which the policy forbids).
async function poll(page, predicate, arg, what) {
  const deadline = Date.now() + 10000;
  while (!(await page.evaluate(predicate, arg).catch(() => false))) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The booted desktop of an installed system, in either engine.
async function bootedDesktop(open) {
  const opened = await open({ storage: { booleanConfig: INSTALLED } });
  const page = opened.page || opened;
  await advance(page, BOOT_MS);
  return opened;
}

describe('a walk over the screens reachable without answers', () => {
  test('shows every screen with no console error, uncaught error or policy violation', async () => {
    const { page, problems } = await openInFirefox();
    const game = firefoxGame(page);
    const see = (selector, what, gameMs = 5000) => game.until(shown(selector), gameMs, what);

    // The installation, start to end, and the first boot.
    await see('#setup3', 'the first wizard window');
    await game.click('#setup3 button', '继续');
    await see('#setup5', 'the licence', 6000);
    await game.js("document.querySelector('#setup5 .scrollblock').scrollTop = 900");
    await game.click('#setup5 button', '是');
    await see('#setup6', 'the installation steps');
    await game.click('#setup6 button', '下一步');
    await see('#setup9', 'the end of the installation', 160000);
    await game.click('#setup9 button', '完成');
    await see('#welcome', 'the welcome after the first boot', 15000);
    await game.click('#welcome button', '关闭');
    await see('#mainoscontent', 'the desktop');

    // Every folder of the documents, in and back out.
    await game.click('#mainoscontent .dvos_icon', '文档');
    await see('#mainfolder', 'the documents');
    for (const [folder, id, inner] of [
      [
        '系统',
        'system',
        [
          ['SETTING', 'setting'],
          ['TEST', 'test'],
        ],
      ],
      ['软件', 'exe', []],
      ['下载', 'download', []],
    ]) {
      await game.click('#mainfolder .dvos_icon', folder);
      await see('#' + id, folder);
      for (const [name, innerId] of inner) {
        await game.click(`#${id} .dvos_icon`, name);
        await see('#' + innerId, name);
        await game.click(`#${innerId} .back`);
        await see('#' + id, folder + ' again');
      }
      await game.click(`#${id} .back`);
      await see('#mainfolder', 'the documents again');
    }

    // The utility windows from the top bar; the calculator works out a sum.
    for (const [entry, id] of [
      ['时钟', 'clock'],
      ['临时笔记本', 'notebook'],
      ['计算器', 'calculator'],
    ]) {
      await game.hover('#topbar1 > .title');
      await game.click('#topbar1 .content > span', entry);
      await see('#' + id, entry);
    }
    for (const key of ['1', '2', '+', '3', '0', '=']) await game.click('#calculator button', key);
    assert.equal(await game.js("document.getElementById('calculatordisplay').value"), '42');
    for (const id of ['calculator', 'notebook', 'clock']) await game.click(`#${id} > .close`);

    // Every website, reached by its address.
    await game.click('#mainfolder .dvos_icon', '软件');
    await game.click('#exe .dvos_icon', 'BROWSER.APP');
    await see('#brw-duskvane-dusk', "the company's home page");
    for (const [, id] of websites) {
      const address = ['favorite', 'pagenotfound'].includes(id) ? 'browser://' + id : 'http://' + id.replace(/-/g, '.');
      await game.type('#browserAddress', address);
      await game.click('#browserSearch');
      await see('#' + id, address);
    }
    await game.click('#browser > .close');

    // The messenger's sign-in turns down a made-up account, its password shown masked.
    await game.click('#exe .dvos_icon', 'DVNM.APP');
    await see('#dvos_login', 'the sign-in');
    await game.type('#dvnm_login_usnm', 'stranger');
    await game.type('#dvnm_login_pswd', "not/the'one");
    assert.equal(await game.js("document.getElementById('dvnm_login_pswd').value"), '*'.repeat(11));
    await game.click('#dvos_login .dvos_button button');
    await game.until(
      "document.getElementById('dvnm_warn_content').textContent === '用户名或密码错误，请重试。'",
      2000,
      'the sign-in to be turned down',
    );
    await game.click('#dvnm > .close');

    // Both sound windows find their sound's length and play it.
    await game.click('#exe .back');
    await game.click('#mainfolder .dvos_icon', '系统');
    await game.click('#system .dvos_icon', 'TEST');
    for (const [entry, windowId, duration, button, length] of [
      ['TESTSOUND.WAV', 'wav1', 'duration2', 'playPauseBtn2', '0:04'],
      ['TESTSONG.WAV', 'wav2', 'duration', 'playPauseBtn', '2:12'],
    ]) {
      await game.click('#test .dvos_icon', entry);
      await see('#' + windowId, entry);
      await game.until(
        `document.getElementById('${duration}').textContent === '${length}'`,
        10000,
        entry + "'s length",
      );
      await game.click('#' + button);
      await game.until('audioPlayer.currentTime > 0.3', 10000, entry + ' to play');
      await game.click(`#${windowId} > .close`);
      assert.equal(await game.js('audioPlayer.paused'), true, entry + ' stops with its window');
    }

    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Firefox against Chromium', () => {
  // Opens TESTSONG.WAV's window as a player does; returns the volume slider's box.
  async function openSongWindow(page) {
    await page.evaluate(() => {
      openfolder('test', 'mainoscontent');
      Array.from(document.querySelectorAll('#test .dvos_icon'))
        .find((icon) => icon.innerText.includes('TESTSONG.WAV'))
        .click();
    });
    return page.evaluate(() => {
      const r = document.getElementById('volumeControl').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
  }

  // Clicks each spot in turn; returns the volume after each click.
  async function volumesAfterClicks(page, spots) {
    const volumes = [];
    for (const { x, y } of spots) {
      await page.mouse.click(x, y);
      volumes.push(await page.evaluate(() => audioPlayer.volume));
    }
    return volumes;
  }

  test('a click on the volume slider gives the volume Chromium gives at the same spot', async () => {
    // Spots on Chromium's slider in the middle of the bands of 0.25, 0.8, 0.5, 0.05 and 1
    // (in that order, so that no click lands on the thumb): past the 2 px border, the
    // thumb's middle travels the slider's inner length less its 8 px. Firefox is clicked at
    // the very same spots of the screen.
    const values = [0.25, 0.8, 0.5, 0.05, 1];
    const chromiumPage = await bootedDesktop(openInChromium);
    const box = await openSongWindow(chromiumPage);
    const spots = values.map((value) => ({
      x: Math.round(box.x + 6 + value * (box.width - 12)),
      y: Math.round(box.y + box.height / 2),
    }));
    const inChromium = await volumesAfterClicks(chromiumPage, spots);
    assert.deepEqual(inChromium, values, 'the spots sit in the middle of their bands');
    await chromiumPage.close();

    const { page, problems } = await bootedDesktop(openInFirefox);
    await openSongWindow(page);
    assert.deepEqual(await volumesAfterClicks(page, spots), inChromium);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The heights of what scrolls: the licence, and every website from top to end. Each
  // engine's scroll bar is first given the game's 20 px (Firefox draws 12 px bars whatever
  // the page asks), so that the text has the same width to wrap in and only the line
  // heights can tell the engines apart. Returns the heights and the problems met on the way.
  async function scrollHeights(open) {
    const heights = {};
    const problems = [];
    const measure = (page, selector) =>
      page.evaluate((selector) => {
        const box = document.querySelector(selector);
        const style = getComputedStyle(box);
        const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
        const bar = box.offsetWidth - box.clientWidth - borders;
        if (bar > 0) box.style.paddingRight = `calc(${style.paddingRight} + ${20 - bar}px)`;
        const height = box.scrollHeight;
        box.style.paddingRight = '';
        return height;
      }, selector);
    const pageOf = (opened) => {
      problems.push(...(opened.problems || []));
      return opened.page || opened;
    };

    const wizard = pageOf(await open());
    await advance(wizard, 2700);
    await wizard.evaluate(() => document.querySelector('#setup3 button').click());
    await advance(wizard, 4200);
    heights.licence = await measure(wizard, '#setup5 .scrollblock');
    await wizard.close();

    const desktop = pageOf(await bootedDesktop(open));
    await desktop.evaluate(() => {
      openfolder('browser', 'mainoscontent');
      initbrowser();
    });
    for (const [name, id] of websites) {
      await desktop.evaluate((id) => topage(id), id);
      await advance(desktop, 60);
      // The page appears once its short appear animation has run on the real clock.
      await poll(desktop, (id) => document.getElementById(id).getBoundingClientRect().height > 0, id, 'the page ' + id);
      heights[name] = await measure(desktop, '#browsermaincontents');
    }
    await desktop.close();
    return { heights, problems };
  }

  test("no dialog shows a scroll bar it has no use for: the calculator's picture", async () => {
    for (const open of [openInFirefox, openInChromium]) {
      const opened = await bootedDesktop(open);
      const page = opened.page || opened;
      const bars = await page.evaluate(() => {
        document.getElementById('calculatorimage').style.display = 'flex';
        const content = document.querySelector('#calculatorimage > .content');
        // A scroll bar takes room from the box: what is left inside is less than its outer size.
        return { across: content.offsetHeight - content.clientHeight, down: content.offsetWidth - content.clientWidth };
      });
      assert.deepEqual(bars, { across: 0, down: 0 }, open.name);
      await page.close();
    }
  });

  test('lines are as tall as in Chromium: the licence and every website scroll as far', async () => {
    const inFirefox = await scrollHeights(openInFirefox);
    const inChromium = await scrollHeights(openInChromium);
    for (const [name, height] of Object.entries(inChromium.heights))
      assert.ok(
        Math.abs(inFirefox.heights[name] - height) <= 3,
        `${name}: ${inFirefox.heights[name]} px in Firefox, ${height} px in Chromium`,
      );
    // Most are taller than their box: the comparison is about text, not empty boxes.
    assert.ok(Object.values(inChromium.heights).filter((height) => height > 800).length >= 5);
    assert.deepEqual(inFirefox.problems, []);
  });
});

describe("Firefox's own keys", () => {
  // Presses each key (or chord) on the page with nothing focused and reports, per key,
  // whether the page cancelled its press (and its release) and whether the page kept the
  // focus: Firefox's quick find and F6 take it to the browser's own bar.
  async function pressAll(page, keys) {
    const results = {};
    for (const keys_ of keys) {
      await page.evaluate(() => {
        document.activeElement.blur();
        window.keyLog = [];
        window.addEventListener('keydown', (e) => window.keyLog.push(['down', e.key, e.defaultPrevented]));
        window.addEventListener('keyup', (e) => window.keyLog.push(['up', e.key, e.defaultPrevented]));
      });
      const parts = keys_.split('+');
      for (const part of parts) await page.keyboard.down(part);
      for (const part of [...parts].reverse()) await page.keyboard.up(part);
      await new Promise((resolve) => setTimeout(resolve, 200));
      const { log, focused } = await page.evaluate(() => ({ log: window.keyLog, focused: document.hasFocus() }));
      const last = parts[parts.length - 1];
      const down = log.find(([type, key]) => type === 'down' && key === last);
      const up = log.find(([type, key]) => type === 'up' && key === last);
      results[keys_] = { cancelled: down[2] && (last !== 'Alt' || up[2]), focused };
      // A fresh document each time, so that nothing one key did carries over to the next.
      await page.reload();
    }
    return results;
  }

  test('quick find, the menu bar, F-keys and shortcuts never reach the browser; F11, its full screen, does', async () => {
    const { page, problems } = await openInFirefox();
    const keys = ['/', "'", 'Alt', 'F1', 'F3', 'F5', 'F6', 'F7', 'F10', 'F12', 'Control+f', 'Control+r', 'Alt+Home'];
    const results = await pressAll(page, [...keys, 'F11']);
    for (const key of keys) assert.deepEqual(results[key], { cancelled: true, focused: true }, key);
    assert.deepEqual(results.F11, { cancelled: false, focused: true }, 'F11 in the web edition');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('typing into the game\'s fields still types "/" and "\'" and every letter', async () => {
    const { page, problems } = await bootedDesktop(openInFirefox);
    const game = firefoxGame(page);
    await game.click('#mainoscontent .dvos_icon', '文档');
    await game.click('#mainfolder .dvos_icon', '软件');
    await game.click('#exe .dvos_icon', 'BROWSER.APP');
    await game.type('#browserAddress', "http://a/b'c.dusk");
    assert.equal(await game.js("document.getElementById('browserAddress').value"), "http://a/b'c.dusk");
    await game.hover('#topbar1 > .title');
    await game.click('#topbar1 .content > span', '临时笔记本');
    await game.type('#notebooktextarea', "n/o'te F");
    assert.equal(await game.js("document.getElementById('notebooktextarea').value"), "n/o'te F");
    assert.equal(await page.evaluate(() => document.hasFocus()), true);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
