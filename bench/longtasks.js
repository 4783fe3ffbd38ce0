// The longest tasks on the page's main thread in Chromium, from its trace (a long-task
// observer in the page misses the first parse): during the load and boot of an installed
// system, and while each window and each website is opened. The same load of a one-line
// document runs alongside, for the engine's own floor: committing a navigation (dropping
// the old document, a fresh script context) is one task whatever the page holds.
//   node bench/longtasks.js [RUNS]
const { chromium } = require('@playwright/test');
const launchOptions = require('../tests/page/chromium');
const { ORIGIN, serveGame, installedRecord } = require('../tests/page/game');

const LIMIT_MS = 50;
const runs = Number(process.argv[2] || 3);

// Opens what a player opens, one after another, from the booted desktop.
const STEPS = [
  ['the main folder', () => openfolder('mainfolder', 'mainoscontent')],
  ['the system folder', () => openfolder('system', 'mainfolder')],
  ['the test folder', () => openfolder('test', 'system')],
  ['the pictures folder', () => openfolder('pic1', 'test')],
  ['the sounds folder and a sound', () => (openfolder('wav1', 'pic1'), musicPlayer(2))],
  ['the calculator', () => (opencalculator(), frontview('calculator'))],
  ['the clock', () => (openclock(), frontview('clock'))],
  ['the notebook', () => (opennotebook(), frontview('notebook'))],
  ['the programs folder', () => openfolder('exe', 'wav1')],
  ['the messenger', () => (openfolder('dvnm', 'exe'), openregister(2))],
  ['the browser', () => (openfolder('browser', 'dvnm'), initbrowser())],
];

// The trace's complete events on the page's main thread (begin/end pairs joined).
function mainThreadEvents(trace) {
  const events = trace.traceEvents || trace;
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain');
  const found = [];
  const open = [];
  for (const e of events.filter((e) => e.pid === main.pid && e.tid === main.tid).sort((a, b) => a.ts - b.ts)) {
    if (e.ph === 'X' && e.dur) found.push(e);
    else if (e.ph === 'B') open.push(e);
    else if (e.ph === 'E' && open.length) {
      const begin = open.pop();
      found.push({ ...begin, dur: e.ts - begin.ts });
    }
  }
  return found;
}

// Each task with what took its time (the work inside it, summed by kind, and the events it
// dispatched) and what the walk was doing then (the last mark the walk set before it).
function tasks(trace) {
  const onMain = mainThreadEvents(trace);
  const events = trace.traceEvents || trace;
  const marks = events
    .filter((e) => e.cat === 'blink.user_timing' && e.name.startsWith('walk: '))
    .sort((a, b) => a.ts - b.ts);
  // The browser's own blank page before the game's navigation is not the game's.
  const start = events.find(
    (e) => e.name === 'navigationStart' && e.args.data && (e.args.data.documentLoaderURL || '').startsWith(ORIGIN),
  );
  if (!start) throw new Error("the trace holds no start of the game's navigation");
  // The outermost task events only (a task's own RunTask nests inside the scheduler's).
  const name = onMain.some((e) => e.name === 'ThreadControllerImpl::RunTask')
    ? 'ThreadControllerImpl::RunTask'
    : 'RunTask';
  return onMain
    .filter((e) => e.name === name && e.ts + e.dur >= start.ts)
    .map((task) => {
      const work = {};
      const dispatched = new Set();
      for (const e of onMain)
        if (e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && !/RunTask|mojo/.test(e.name)) {
          work[e.name] = (work[e.name] || 0) + e.dur / 1000;
          if (e.name === 'EventDispatch' && e.args.data && e.dur > 1000) dispatched.add(e.args.data.type);
        }
      const mark = marks.filter((m) => m.ts <= task.ts).pop();
      const during = mark ? mark.name.slice('walk: '.length) : 'the load and boot';
      return { ms: task.dur / 1000, commit: 'CommitLoad' in work, work, dispatched: [...dispatched], during };
    })
    .sort((a, b) => b.ms - a.ms);
}

const describe = (task) =>
  `${task.ms.toFixed(1)} ms during ${task.during}${task.commit ? ' (commits the navigation)' : ''}: ` +
  Object.entries(task.work)
    .filter(([name]) => name !== 'CommitLoad')
    .sort((a, b) => b[1] - a[1])
    .slice(0, 3)
    .map(([name, ms]) => `${name} ${ms.toFixed(1)} ms`)
    .join(', ') +
  (task.dispatched.length ? ` (events: ${task.dispatched.join(', ')})` : '');

// Each walk in a browser of its own, so that every load is a first one, with an installed
// system's record already stored (no navigation before the measured one) and the page's
// own timers running in real time (a test clock would fire a whole boot in one task).
async function traced(walk) {
  const browser = await chromium.launch(launchOptions);
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    storageState: {
      cookies: [],
      origins: [{ origin: ORIGIN, localStorage: [{ name: 'booleanConfig', value: installedRecord({ bool4: true }) }] }],
    },
  });
  const page = await context.newPage();
  await browser.startTracing(page, {
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink.user_timing'],
  });
  await walk(page);
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  await browser.close();
  return tasks(trace);
}

// The game: load, boot, then every window and every website.
async function playWalk(page) {
  await serveGame(page);
  await page.goto(ORIGIN + '/');
  await page.waitForTimeout(11000);
  for (const [label, step] of STEPS) {
    await page.evaluate((label) => performance.mark('walk: opening ' + label), label);
    await page.evaluate(step);
    await page.waitForTimeout(600);
  }
  const pages = await page.evaluate(() =>
    Array.from(document.querySelectorAll('#browsermaincontents > div[id^="brw-"]')).map((e) => e.id),
  );
  for (const id of pages) {
    await page.evaluate((id) => performance.mark('walk: opening the website ' + id), id);
    await page.evaluate((id) => topage(id), id);
    await page.waitForTimeout(1500);
  }
}

// The same load of a document of one line.
async function blankWalk(page) {
  await page.route(ORIGIN + '/**', (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><p>blank</p>' }),
  );
  await page.goto(ORIGIN + '/');
  await page.waitForTimeout(500);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const game = [];
  const blank = [];
  for (let i = 0; i < runs; i++) {
    game.push(await traced(playWalk));
    blank.push(await traced(blankWalk));
  }

  const longest = median(game.map((t) => t[0].ms));
  const ownWork = game.map((t) => t.find((task) => !task.commit));
  console.log(
    `main-thread tasks in Chromium during load, boot and opening every window and website (${runs} runs, budget ${LIMIT_MS} ms):`,
  );
  console.log(
    `  longest task, median of runs              ${longest.toFixed(1)} ms   (runs: ${game
      .map((t) => t[0].ms.toFixed(0))
      .join(', ')})`,
  );
  console.log(
    `  the same load of a one-line document      ${median(blank.map((t) => t[0].ms)).toFixed(1)} ms   (runs: ${blank
      .map((t) => t[0].ms.toFixed(0))
      .join(', ')})`,
  );
  console.log(
    `  longest task that commits no navigation   ${median(ownWork.map((t) => t.ms)).toFixed(1)} ms   (runs: ${ownWork
      .map((t) => t.ms.toFixed(0))
      .join(', ')})`,
  );
  console.log(
    `  tasks over budget per run: ${game.map((t) => t.filter((task) => task.ms > LIMIT_MS).length).join(', ')}`,
  );
  const run = game.find((t) => t[0].ms === longest);
  console.log('  longest tasks of the median run:');
  for (const task of run.slice(0, 4)) console.log('    ' + describe(task));
  console.log('  every task over budget, run by run:');
  game.forEach((t, i) =>
    t.filter((task) => task.ms > LIMIT_MS).forEach((task) => console.log(`    run ${i + 1}: ` + describe(task))),
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
