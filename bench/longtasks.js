// The longest tasks on the page's main thread in Chromium, from its trace (a long-task
// observer in the page misses the first parse): during the load and boot of an installed
// system, and while each window and each website is opened.
//   node bench/longtasks.js
const { chromium } = require('@playwright/test');
const launchOptions = require('../tests/page/chromium');
const { openGame, installedRecord } = require('../tests/page/game');

const LIMIT_MS = 50;

// Opens what a player opens, one after another, from the booted desktop.
const STEPS = [
  () => openfolder('mainfolder', 'mainoscontent'),
  () => openfolder('system', 'mainfolder'),
  () => openfolder('test', 'system'),
  () => openfolder('pic1', 'test'),
  () => (openfolder('wav1', 'pic1'), musicPlayer(2)),
  () => (opencalculator(), frontview('calculator')),
  () => (openclock(), frontview('clock')),
  () => (opennotebook(), frontview('notebook')),
  () => openfolder('exe', 'wav1'),
  () => (openfolder('dvnm', 'exe'), openregister(2)),
  () => (openfolder('browser', 'dvnm'), initbrowser()),
];

async function main() {
  const browser = await chromium.launch(launchOptions);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await browser.startTracing(page, {
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel'],
  });
  await page.clock.install();
  await openGame(page, { storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10400);
  await page.waitForTimeout(500);
  for (const step of STEPS) {
    await page.evaluate(step);
    await page.clock.runFor(100);
    await page.waitForTimeout(400);
  }
  const pages = await page.evaluate(() =>
    Array.from(document.querySelectorAll('#browsermaincontents > div[id^="brw-"]')).map((e) => e.id),
  );
  for (const id of pages) {
    await page.evaluate((id) => topage(id), id);
    await page.clock.runFor(100);
    await page.waitForTimeout(1400);
  }
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  await browser.close();

  const events = trace.traceEvents || trace;
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain');
  const onMain = events.filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.dur);
  // The outermost task events only (a task's own RunTask nests inside the scheduler's).
  const outer = onMain.some((e) => e.name === 'ThreadControllerImpl::RunTask')
    ? 'ThreadControllerImpl::RunTask'
    : 'RunTask';
  const tasks = onMain.filter((e) => e.name === outer).sort((a, b) => b.dur - a.dur);
  const navigation = events.find((e) => e.name === 'navigationStart' && e.pid === main.pid);
  const zero = navigation ? navigation.ts : Math.min(...tasks.map((t) => t.ts));
  // What took the time inside a task: its longest piece of work that is not itself a task.
  const inside = (task) =>
    onMain
      .filter((e) => e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && !/RunTask/.test(e.name))
      .sort((a, b) => b.dur - a.dur)
      .slice(0, 2)
      .map((e) => `${e.name} ${(e.dur / 1000).toFixed(1)} ms`)
      .join(', ');
  console.log('main-thread tasks in Chromium during load, boot and opening every window and website:');
  console.log(
    `  longest ${(tasks[0].dur / 1000).toFixed(1)} ms of ${tasks.length} (budget ${LIMIT_MS} ms); over budget: ${
      tasks.filter((t) => t.dur / 1000 > LIMIT_MS).length
    }`,
  );
  for (const task of tasks.slice(0, 4))
    console.log(
      `  ${(task.dur / 1000).toFixed(1).padStart(6)} ms at ${((task.ts - zero) / 1000).toFixed(0).padStart(6)} ms: ${inside(task)}`,
    );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
