// Renders, at 1280 x 800 in Debian's Firefox ESR, the screens where Firefox once looked
// different: every website screenful by screenful with its scroll bar (long text, long
// scrolled pages), the licence's scrolled box and the sound window with its volume slider.
// Each file has the name that desktop.js, browser.js and wizard.js give the same screen in
// Chromium, so the two sets pair up. Firefox shows a scroll bar's thumb only for a while
// after a scroll: each screenful is shot right after its scroll, so its thumb shows.
// Default colours would leave it near invisible:
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/firefox_screens.js OUT_DIR
// (OUT_DIR/LANGUAGE for other languages than Simplified Chinese; the browser reads the
// edition's language, so the page offers no other)
const fs = require('node:fs');
const path = require('node:path');
const { launchFirefox, openGame, advance } = require('../../tests/firefox/firefox');
const { servePage, PAGE_DIR } = require('../../tests/firefox/static_server');
const { LANGUAGE, SOURCE_LANGUAGE, BROWSER_LOCALES, t, languageDir } = require('./language');
const websites = require('./websites');

const installed = (changes) =>
  JSON.stringify({
    bool1: true,
    bool2: true,
    bool3: true,
    bool4: true,
    email: '',
    bool5: false,
    bool6: false,
    favoriteurl: '',
    ...changes,
  });

(async () => {
  if (process.argv.length !== 3) {
    console.error('usage: node tools/screenshots/firefox_screens.js OUT_DIR');
    process.exit(2);
  }
  const out = languageDir(path.resolve(process.argv[2]));
  fs.mkdirSync(out, { recursive: true });
  // Each edition's folder holds a whole page of its own.
  const site = await servePage({ dir: LANGUAGE === SOURCE_LANGUAGE ? PAGE_DIR : path.join(PAGE_DIR, LANGUAGE) });
  const browser = await launchFirefox({ languages: BROWSER_LOCALES[LANGUAGE] });
  try {
    let page;
    const shot = async (name) => {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(out, name + '.png') });
      console.log(path.join(out, name + '.png'));
    };
    const open = async (storage) => {
      if (page) await page.close();
      ({ page } = await openGame(browser, site.url, storage && { storage: { booleanConfig: storage } }));
      await page.mouse.move(0, 799);
    };
    // A page shown in the browser plays a short appear animation on the real clock.
    const appear = async (selector) => {
      await advance(page, 60);
      await page.waitForSelector(selector, { visible: true });
    };

    // The wizard's licence, at its top and scrolled as a reader would.
    await open();
    await advance(page, 2700);
    await page.evaluate(
      (label) =>
        Array.from(document.querySelectorAll('#setup3 button'))
          .find((button) => button.textContent.trim() === label)
          .click(),
      t('继续'),
    );
    await advance(page, 4200);
    await shot('wizard-5-licence');
    await page.evaluate(() => (document.querySelector('#setup5 .scrollblock').scrollTop = 900));
    await shot('wizard-5-licence-scrolled');

    // The sound window alone on the desktop, opened as a player opens it, then with the
    // volume set by a click at a quarter of the thumb's travel.
    await open(installed());
    await advance(page, 10300);
    await page.evaluate(() => {
      openfolder('test', 'mainoscontent');
      Array.from(document.querySelectorAll('#test .dvos_icon'))
        .find((icon) => icon.innerText.includes('TESTSONG.WAV'))
        .click();
      hideScreen('test');
    });
    await shot('desktop-sound-window');
    const box = await page.evaluate(() => {
      const r = document.getElementById('volumeControl').getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    await page.mouse.click(Math.round(box.x + 6 + 0.25 * (box.width - 12)), Math.round(box.y + box.height / 2));
    await page.mouse.move(0, 799);
    await shot('desktop-sound-window-volume-' + (await page.evaluate(() => audioPlayer.volume)));

    // Every website, screenful by screenful down to its end.
    await open(installed({ bool2: false, bool3: false }));
    await advance(page, 10300);
    await page.evaluate(() => {
      updateBooleanConfig('favoriteurl', defaultBooleanConfig.favoriteurl);
      openfolder('exe', 'mainoscontent');
    });
    const icons = await page.$$('#exe .dvos_icon');
    for (const icon of icons) if ((await icon.evaluate((e) => e.innerText)).includes('BROWSER.APP')) await icon.click();
    await page.mouse.move(0, 799);
    await appear('#brw-duskvane-dusk');
    for (const [name, id] of websites) {
      await page.evaluate((id) => topage(id), id);
      await appear('#' + id);
      const { scrollHeight, clientHeight } = await page.evaluate(() => {
        const area = document.getElementById('browsermaincontents');
        return { scrollHeight: area.scrollHeight, clientHeight: area.clientHeight };
      });
      const screens = Math.max(1, Math.ceil((scrollHeight - 8) / clientHeight));
      for (let i = 0; i < screens; i++) {
        await page.evaluate(
          (top) => (document.getElementById('browsermaincontents').scrollTop = top),
          i * clientHeight,
        );
        await shot(`browser-${name}` + (screens > 1 ? `-${i + 1}` : ''));
      }
      await page.evaluate(() => (document.getElementById('browsermaincontents').scrollTop = 0));
    }
  } finally {
    await browser.close();
    await site.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
