// Texts that a phone once wrapped badly, measured where the browser wraps them on phones held
// either way, a tablet and desktops: each breaks between phrases, leaves no character or two
// alone on a line, opens no wide gaps in a line and stays inside its box.
const { test, expect, devices } = require('@playwright/test');
const { openGame } = require('./game');
const { openBrowser, showPage } = require('./browser');
const { lineBreaks, breaksBetweenPhrases, leavesFewAlone, measureWideGaps } = require('./line_breaks');

// [what, selector, phrases no break may fall inside]. The end of the internet's spaced-out
// line is two phrases whose characters stand apart: its spaces are no places to break.
const TITLE = ['the finished wizard’s title', '#setup9 .title', ['DuskvaneOS 1.0 Test', '安装向导']];
const LICENCE = ['the licence’s question', '#setup5 .content > p', ['此软件许可协议所列的']];
const END = [
  'the end of the internet',
  '#brw-theendofinternet-dusk .webcontent > p:nth-of-type(3)',
  ['您 已 经 来 到', '后 室 互 联 网 的 尽 头 。'],
];
const END_FIRST = [
  'the end of the internet’s first line',
  '#brw-theendofinternet-dusk .webcontent > p:nth-of-type(1)',
  [],
];
const NOTICE = ['a mail notice', '#mailnotices .mailnotice p', ['请在邮箱中查收。']];
const POWER_OFF = ['the switched-off screen', '#poweroff .poweroff-text > span', []];

// Everything wrong with how the texts of `table` are laid out on the screen shown now.
async function faultsOf(page, table) {
  const faults = [];
  for (const [what, selector, phrases] of table) {
    const breaks = await lineBreaks(page, selector);
    expect(await page.locator(selector).first().isVisible(), what).toBe(true);
    for (const place of breaks) {
      const inside = phrases.some((phrase) => {
        const whole = phrase.replace(/\s/g, '');
        for (let at = place.text.indexOf(whole); at !== -1; at = place.text.indexOf(whole, at + 1))
          if (at < place.at && place.at < at + whole.length) return true;
        return false;
      });
      if (inside || !breaksBetweenPhrases(place)) faults.push(`${what} breaks inside a phrase: ${place.context}`);
      if (leavesFewAlone(place)) faults.push(`${what} leaves a character or two alone: ${place.context}`);
    }
    for (const gap of await page.evaluate(measureWideGaps, selector))
      faults.push(`${what} spreads "${gap.between}" ${gap.gap} px apart, not ${gap.expected}`);
    const overflowing = await page.evaluate(
      (selector) =>
        [...document.querySelectorAll(selector)].some(
          (e) => e.getClientRects().length && e.scrollWidth > e.clientWidth + 1,
        ),
      selector,
    );
    if (overflowing) faults.push(`${what} runs out of its box`);
  }
  return faults;
}

const PHONES = ['Galaxy S5', 'Galaxy S5 landscape', 'Pixel 7', 'iPad Mini', 'iPad Mini landscape'];
const DESKTOPS = [
  [1280, 720],
  [1280, 800],
  [1920, 1080],
];
const SIZES = [
  ...PHONES.map((name) => {
    const { defaultBrowserType, ...settings } = devices[name];
    return [name, settings];
  }),
  ...DESKTOPS.map(([width, height]) => [`${width} x ${height}`, { viewport: { width, height } }]),
];

for (const [size, settings] of SIZES) {
  test.describe(size, () => {
    test.use(settings);

    test('the wizard’s title and licence question break between phrases', async ({ page }) => {
      await openGame(page, { frozenClock: true });
      await page.clock.runFor(2630);
      const faults = [];
      for (const [id, text] of [
        ['setup5', LICENCE],
        ['setup9', TITLE],
      ]) {
        await page.evaluate((id) => {
          document.querySelectorAll('.setupscreen').forEach((e) => hideScreen(e.id));
          showScreen(id, 'flex');
        }, id);
        faults.push(...(await faultsOf(page, [text])));
      }
      expect(faults).toEqual([]);
    });

    test('a mail notice ends on a phrase of its own', async ({ page }) => {
      await openGame(page, { web: true });
      await page.evaluate(() => {
        for (const subject of ['你刚才看到的那张纸', '欢迎加入暮羽科技', ''])
          tellMailTaken('player@example.org', subject);
      });
      const faults = [];
      for (const place of await lineBreaks(page, NOTICE[1])) {
        const phrase = '请在邮箱中查收。';
        const at = place.text.indexOf(phrase);
        if (at !== -1 && at < place.at && place.at < at + phrase.length)
          faults.push(`the notice breaks inside "${phrase}": ${place.context}`);
      }
      expect(faults).toEqual([]);
    });

    test('the end of the internet and the switched-off screen break between phrases', async ({ page }) => {
      await openBrowser(page);
      await showPage(page, 'brw-theendofinternet-dusk');
      const faults = await faultsOf(page, [END, END_FIRST]);
      await page.evaluate(() => showPowerOff());
      faults.push(...(await faultsOf(page, [POWER_OFF])));
      expect(faults).toEqual([]);
    });
  });
}
