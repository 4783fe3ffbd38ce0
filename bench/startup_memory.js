// Start-up and memory of the program against Debian's Chromium as an app window on the
// same page, served locally; run inside an X display with a window manager (bench/run.sh).
// Alternates the two, RUNS times each, and prints medians and ratios.
//   node bench/startup_memory.js BUILD_DIR PROBE RUNS
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const [build, probe, runsText] = process.argv.slice(2);
const runs = Number(runsText || 7);
const SETTLE_MS = 12000;
// Points the page's first screen paints black; the display's root is white.
const POINTS = ['640,400', '320,600', '960,600'];
// The grey text that the start-up handlers' first screen ("Please wait while Setup
// initializes.") puts at the left edge, under Chromium's bars where it shows them: its
// first pixel there marks the handlers as run.
const HANDLERS_SHOWN = '0,0,120,200,c0c0c0';
const types = { html: 'text/html', css: 'text/css', js: 'text/javascript', mp3: 'audio/mpeg', wav: 'audio/wav' };

function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.basename(name));
    if (!fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[file.split('.').pop()] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Every running process: its id, its parent's and its name.
function processes() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const nameEnd = stat.lastIndexOf(')');
      found.push({
        pid: Number(entry),
        parent: Number(stat.slice(nameEnd + 2).split(' ')[1]),
        name: stat.slice(stat.indexOf('(') + 1, nameEnd),
      });
    } catch (e) {
      // gone meanwhile
    }
  }
  return found;
}

// Every process below `pid`, itself included.
function tree(pid) {
  const all = processes();
  const found = [pid];
  for (let i = 0; i < found.length; i++) for (const p of all) if (p.parent === found[i]) found.push(p.pid);
  return found;
}

// PSS and RSS of the whole tree, in MiB.
function memory(pid) {
  let pss = 0;
  let rss = 0;
  const pids = tree(pid);
  for (const p of pids) {
    try {
      const text = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
    } catch (e) {
      // gone meanwhile
    }
  }
  return { pss: pss / 1024, rss: rss / 1024, processes: pids.length };
}

// Engine processes already running: they map the same libraries, so every PSS measured
// beside them reads low (a shared page is split between all that map it).
function strayEngines() {
  const names = ['duskvaneos', 'WebKitWebProces', 'WebKitNetworkPr', 'chromium', 'chrome'];
  return processes()
    .filter((p) => names.includes(p.name))
    .map((p) => `${p.pid} ${p.name}`);
}

function stop(pid) {
  for (const p of tree(pid).reverse()) {
    try {
      process.kill(p, 'SIGKILL');
    } catch (e) {
      // already gone
    }
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function once(command, env) {
  // Not a synchronous call: this process also serves Chromium the page meanwhile.
  const out = await new Promise((resolve, reject) =>
    execFile(
      probe,
      ['20000', ...POINTS, HANDLERS_SHOWN, '--', ...command],
      { env, encoding: 'utf8' },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    ),
  );
  const [windowMs, pixelsMs, handlersMs, pid] = out.trim().split(/\s+/).map(Number);
  await sleep(SETTLE_MS);
  const mem = memory(pid);
  stop(pid);
  await sleep(1500);
  return { windowMs, pixelsMs, handlersMs, ...mem };
}

async function main() {
  // A browser closed just before (the trace benchmark's) takes a moment to go.
  let strays = strayEngines();
  for (let i = 0; i < 50 && strays.length; i++) {
    await sleep(100);
    strays = strayEngines();
  }
  if (strays.length)
    console.log(`warning: engine processes already running (${strays.join(', ')}); the PSS figures will read low`);
  const server = await serve(path.join(build, 'page'));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const results = { program: [], chromium: [] };
  for (let i = 0; i < runs; i++) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-bench-'));
    results.program.push(
      await once([path.join(build, 'host/duskvaneos')], {
        ...process.env,
        XDG_DATA_HOME: path.join(profile, 'data'),
        XDG_CACHE_HOME: path.join(profile, 'cache'),
      }),
    );
    results.chromium.push(
      await once(
        [
          '/usr/bin/chromium',
          '--app=' + url,
          '--user-data-dir=' + path.join(profile, 'chromium'),
          '--no-sandbox',
          '--disable-gpu',
          '--no-first-run',
          '--no-default-browser-check',
          '--start-fullscreen',
        ],
        process.env,
      ),
    );
    fs.rmSync(profile, { recursive: true, force: true });
  }
  server.close();
  const row = (label, key, unit, goal) => {
    const program = median(results.program.map((r) => r[key]));
    const chromium = median(results.chromium.map((r) => r[key]));
    const ratio = program / chromium;
    console.log(
      `${label.padEnd(34)} program ${program.toFixed(1).padStart(7)} ${unit}   chromium ${chromium
        .toFixed(1)
        .padStart(7)} ${unit}   ratio ${ratio.toFixed(2)}${goal ? `  (goal at most ${goal})` : ''}`,
    );
  };
  console.log(`start-up and memory, medians of ${runs} alternating runs each:`);
  row('exec to window on screen', 'windowMs', 'ms');
  row("exec to the page's pixels on screen", 'pixelsMs', 'ms', 0.5);
  row('exec to the start-up handlers run', 'handlersMs', 'ms');
  row('whole-tree PSS after settling', 'pss', 'MiB', 0.6);
  row('whole-tree RSS after settling', 'rss', 'MiB');
  if (process.env.BENCH_VERBOSE) console.log(JSON.stringify(results, null, 1));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
