// A 1280 x 800 page in Debian's Chromium and a helper that saves numbered screenshots. The
// window may be another size, DUSKVANE_WINDOW=WIDTHxHEIGHT, whose pictures go into a folder
// of that name; the language is DUSKVANE_LANGUAGE (see language.js).
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');
const { LANGUAGE, languageDir } = require('./language');

const DEFAULT_WINDOW = '1280x800';

// The window's size, from DUSKVANE_WINDOW.
function windowSize() {
  const size = process.env.DUSKVANE_WINDOW || DEFAULT_WINDOW;
  const match = /^(\d+)x(\d+)$/.exec(size);
  if (!match) throw new Error(`DUSKVANE_WINDOW must be WIDTHxHEIGHT, not ${size}`);
  return { name: size, width: Number(match[1]), height: Number(match[2]) };
}

// The folder for this run's pictures: OUT_DIR (default build/screenshots), then the
// language's folder, then the window's if it is not the usual one.
function outDir(given) {
  const size = windowSize();
  const out = languageDir(path.resolve(given || path.join(__dirname, '../../build/screenshots')));
  return size.name === DEFAULT_WINDOW ? out : path.join(out, size.name);
}

async function openScreen() {
  const out = outDir(process.argv[2]);
  fs.mkdirSync(out, { recursive: true });
  const { width, height } = windowSize();
  // With the scroll bars the page gives itself, as the player sees them (headless hides them).
  const browser = await chromium.launch({ ...chromiumOptions, ignoreDefaultArgs: ['--hide-scrollbars'] });
  const page = await browser.newPage({ viewport: { width, height } });
  const shot = async (name) => {
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(out, name + '.png') });
    console.log(path.join(out, name + '.png'));
  };
  return { page, shot, language: LANGUAGE, close: () => browser.close() };
}

module.exports = { openScreen, outDir, windowSize };
