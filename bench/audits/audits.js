// The web's standard audits of the game's page as the relay serves it, in Debian's Chromium:
//  1. Lighthouse 12, as a phone (its default: a mid-range phone on a slow 4G link, simulated)
//     and as a desktop, RUNS runs each, each run in a Chromium of its own; the median score
//     of each category beside its goal, and every audit that fell short in any run;
//  2. axe on the wizard's first screen and on the booted desktop, in a 1280 × 800 window
//     and on a phone: every violation by its impact, none serious or critical allowed.
// The relay is the build's own (build/relay/duskvaneos-relay), on a free loopback port.
//   node bench/audits/audits.js [RUNS]      (bench/audits/run.sh installs what it needs)
// Exits 1 when a figure misses its goal.
const fs = require('node:fs');
const { chromium, devices } = require('playwright-core');
const chromiumOptions = require('../../tests/page/chromium');
const { startRelay } = require('../../tests/playthrough/relay');
const { freePort } = require('../../tests/host/webdriver');
const { installedRecord } = require('../../tests/page/game');

const GOALS = { performance: 95, accessibility: 95, 'best-practices': 95, seo: 90 };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// One Lighthouse run of `url` in a fresh headless Chromium: the report's categories and audits.
async function lighthouseRun(url, config) {
  const { default: lighthouse } = await import('lighthouse');
  const chromeLauncher = await import('chrome-launcher');
  const chrome = await chromeLauncher.launch({
    chromePath: chromiumOptions.executablePath,
    chromeFlags: ['--headless=new', ...chromiumOptions.args],
  });
  try {
    const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error' }, config);
    return result.lhr;
  } finally {
    await chrome.kill();
  }
}

async function lighthouseAudits(url, runs) {
  const { default: desktopConfig } = await import('lighthouse/core/config/desktop-config.js');
  let met = true;
  for (const [kind, config] of [
    ['phone', undefined],
    ['desktop', desktopConfig],
  ]) {
    const reports = [];
    for (let run = 0; run < runs; run++) reports.push(await lighthouseRun(url, config));
    console.log(
      `Lighthouse ${reports[0].lighthouseVersion}, ${kind}, ${runs} runs (${reports[0].userAgent.match(/Chrome\/[\d.]+/)[0]}):`,
    );
    console.log('  category         runs              median  goal');
    for (const [id, goal] of Object.entries(GOALS)) {
      const scores = reports.map((r) => Math.round(r.categories[id].score * 100));
      const value = median(scores);
      if (value < goal) met = false;
      console.log(
        `  ${id.padEnd(16)} ${scores.join(' ').padEnd(17)} ${String(value).padStart(6)}  ${goal}${value < goal ? '  MISSED' : ''}`,
      );
    }
    // The audits that cost points, each with what it measured in its worst run.
    const short = new Map();
    for (const report of reports)
      for (const audit of Object.values(report.audits)) {
        if (audit.score === null || audit.score >= 1) continue;
        if (['informative', 'manual', 'notApplicable'].includes(audit.scoreDisplayMode)) continue;
        const worst = short.get(audit.id);
        if (!worst || audit.score < worst.score) short.set(audit.id, audit);
      }
    if (short.size) console.log('  short of full marks:');
    for (const audit of short.values())
      console.log(`    ${audit.id}: ${audit.title}${audit.displayValue ? ' (' + audit.displayValue + ')' : ''}`);
    console.log();
  }
  return met;
}

// axe's violations on a page, by impact, each with how many elements it found.
async function axeViolations(page) {
  await page.addScriptTag({ content: fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8') });
  const { violations } = await page.evaluate(() => window.axe.run(document));
  return violations.map((v) => ({ impact: v.impact, id: v.id, elements: v.nodes.length }));
}

async function axeAudits(url) {
  const { version } = require('axe-core/package.json');
  const browser = await chromium.launch(chromiumOptions);
  let met = true;
  console.log(`axe ${version}, violations (impact, rule, elements):`);
  try {
    for (const [size, options] of [
      ['1280 × 800', { viewport: { width: 1280, height: 800 } }],
      ['phone (Pixel 7)', devices['Pixel 7']],
    ]) {
      for (const [screen, record, shown] of [
        ["the wizard's first screen", null, '#setup3'],
        ['the desktop', installedRecord({ bool4: true }), '#mainoscontent'],
      ]) {
        const context = await browser.newContext(options);
        const page = await context.newPage();
        if (record) await page.addInitScript((r) => localStorage.setItem('booleanConfig', r), record);
        await page.goto(url);
        await page.locator(shown).waitFor({ state: 'visible', timeout: 60000 });
        await page.evaluate(() => document.fonts.ready);
        const violations = await axeViolations(page);
        const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
        if (grave.length) met = false;
        console.log(
          `  ${size}, ${screen}: ${violations.length ? violations.map((v) => `${v.impact} ${v.id} ×${v.elements}`).join('; ') : 'none'}${grave.length ? '  MISSED' : ''}`,
        );
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
  return met;
}

(async () => {
  const runs = Number(process.argv[2] || 3);
  const relay = await startRelay({ port: await freePort() });
  try {
    const url = `http://127.0.0.1:${relay.port}/`;
    const lighthouseMet = await lighthouseAudits(url, runs);
    const axeMet = await axeAudits(url);
    process.exitCode = lighthouseMet && axeMet ? 0 : 1;
  } finally {
    await relay.stop();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
