// Renders every screen of the game on phones and a tablet in Debian's Chromium (device
// emulation, touch), and names what a phone player would stumble on there: controls under a
// fingertip's size, small text, anything beyond the screen, text that does not fit.
// [DUSKVANE_LANGUAGE=en] node tools/screenshots/phone.js [OUT_DIR] [DEVICE ...] [--group NAME]
// (default build/screenshots/phone, every device below, every group of phone_screens.js;
// OUT_DIR/LANGUAGE for other languages than Simplified Chinese)
const fs = require('node:fs');
const path = require('node:path');
const { chromium, devices } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');
const fit = require('../../tests/page/phone_fit');
const { textFaults } = require('../../tests/page/text_fit');
const { GROUPS } = require('../../tests/page/phone_screens');
const { LANGUAGE, languageDir, speaking } = require('./language');

const DEVICES = [
  'Galaxy S5',
  'Galaxy S5 landscape',
  'Pixel 7',
  'Pixel 7 landscape',
  'iPad Mini',
  'iPad Mini landscape',
];

(async () => {
  const out = languageDir(path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots/phone')));
  const args = process.argv.slice(3);
  const groupAt = args.indexOf('--group');
  const groups = groupAt === -1 ? GROUPS : GROUPS.filter((g) => g.name === args[groupAt + 1]);
  if (groupAt !== -1) args.splice(groupAt, 2);
  const chosen = args.length ? args : DEVICES;
  fs.mkdirSync(out, { recursive: true });
  const browser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  let faults = 0;
  try {
    for (const device of chosen) {
      const tag = device.toLowerCase().replace(/[^a-z0-9]+/g, '-');
      for (const group of groups) {
        const context = await browser.newContext({ ...devices[device] });
        const page = speaking(await context.newPage(), LANGUAGE);
        await group.open(page);
        for (const [name, scope, show] of group.screens) {
          await show(page);
          await page.evaluate(() => document.fonts.ready);
          const file = path.join(out, `${tag}-${group.name}-${name.replace(/[^\p{L}\p{N}]+/gu, '-')}.png`);
          await page.screenshot({ path: file, scale: 'css' });
          const found = [...(await fit.fitFaults(page, scope)), ...(await textFaults(page, scope))];
          console.log(file + (found.length ? '\n  ' + found.join('\n  ') : ''));
          faults += found.length;
        }
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`${faults} faults`);
})();
