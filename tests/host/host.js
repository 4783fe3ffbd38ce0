// Starting the real program in the test display and watching its window.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { WebDriver, waitFor } = require('./webdriver');

const root = path.resolve(__dirname, '../..');
const binary = process.env.DUSKVANEOS_BINARY || path.join(root, 'build/host/duskvaneos');

// A fresh per-user data folder, as a new player would have, on a system in the game's own
// language unless `language` gives other locale variables (none of them need exist here).
function freshProfile(language = { LANG: 'zh_CN.UTF-8' }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-profile-'));
  const env = { ...process.env };
  for (const name of ['LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG']) delete env[name];
  return {
    dir,
    env: {
      ...env,
      ...language,
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
      NO_AT_BRIDGE: '1',
    },
  };
}

// Runs the program directly; `exited` resolves to its exit status.
function launch(env) {
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? signal : code)));
  return { child, exited, stderr: () => stderr };
}

// The web process (the engine that runs the page) of the program `pid`, 0 while none runs.
function webProcessOf(pid) {
  return Number(run('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces']).split('\n')[0]) || 0;
}

// Kills the program's web process as the out-of-memory killer would; returns its id.
async function crashWebProcess(pid) {
  const crashed = await waitFor(async () => webProcessOf(pid), 20000, 'the web process');
  process.kill(crashed, 'SIGKILL');
  return crashed;
}

// Waits for the program to run a web process other than `previous`; returns its id.
function nextWebProcess(pid, previous) {
  return waitFor(
    async () => {
      const current = webProcessOf(pid);
      return current !== previous && current;
    },
    20000,
    'a web process',
  );
}

// Kills the program's web process `times` times, each a second after the program started
// it. Killed in its first milliseconds, before it has told the program its id, the process
// takes the program down with it (the engine's launcher gives up); an engine that is up
// and then dies is what the program recovers from.
async function crashRepeatedly(pid, times) {
  let crashed = 0;
  for (let i = 0; i < times; i++) {
    await nextWebProcess(pid, crashed);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    crashed = await crashWebProcess(pid);
  }
}

function run(tool, args) {
  try {
    return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch (e) {
    return '';
  }
}

// Managed top-level windows titled "duskvaneos", as the window manager lists them.
function programWindows() {
  return run('wmctrl', ['-l', '-p'])
    .split('\n')
    .filter((line) => / duskvaneos$/.test(line))
    .map((line) => {
      const [id, , pid] = line.split(/\s+/);
      return { id, pid: Number(pid) };
    });
}

function waitForWindow(pid) {
  return waitFor(async () => programWindows().find((w) => pid === undefined || w.pid === pid), 20000, 'the window');
}

function geometry(windowId) {
  const out = run('xdotool', ['getwindowgeometry', '--shell', String(parseInt(windowId, 16))]);
  const value = (name) => Number((out.match(new RegExp(name + '=(\\d+)')) || [])[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

function screenSize() {
  const [width, height] = run('xdotool', ['getdisplaygeometry']).split(/\s+/).map(Number);
  return { width, height };
}

// Asks the window manager to close the window, as the title-bar button does.
function requestClose(windowId) {
  execFileSync('wmctrl', ['-i', '-c', windowId]);
}

function withTimeout(promise, ms, what) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(what)), ms))]);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return false;
  }
}

function activeWindow() {
  return parseInt(run('xdotool', ['getactivewindow']), 10);
}

// Another managed window on the test display, made the active one.
async function otherWindowInFront() {
  const title = 'another program ' + process.pid + '-' + Date.now();
  const child = spawn('xmessage', ['-title', title, 'another program'], { stdio: 'ignore' });
  try {
    const id = await waitFor(
      async () => {
        const line = run('wmctrl', ['-l'])
          .split('\n')
          .find((l) => l.endsWith(' ' + title));
        return line && parseInt(line.split(/\s+/)[0], 16);
      },
      10000,
      'the other window',
    );
    run('xdotool', ['windowactivate', '--sync', String(id)]);
    await waitFor(async () => activeWindow() === id, 10000, 'the other window to be active');
    return { id, close: () => child.kill('SIGTERM') };
  } catch (e) {
    child.kill('SIGTERM');
    throw e;
  }
}

// A session bus of the test's own whose policy refuses the given bus name to everyone.
async function busRefusing(dir, name) {
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${path.join(dir, 'bus')}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
    <deny own="${name}"/>
  </policy>
</busconfig>
`,
  );
  const child = spawn('dbus-daemon', ['--config-file=' + config, '--nofork', '--print-address'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  try {
    const address = await waitFor(async () => output.includes('\n') && output.trim(), 10000, 'the session bus');
    return { address, stop: () => child.kill('SIGTERM') };
  } catch (e) {
    child.kill('SIGTERM');
    throw e;
  }
}

// The program under WebDriver: the driver starts it through launch-host.sh, which records
// the exit status the driver never reports.
async function launchAutomated(profile) {
  const statusFile = path.join(profile.dir, 'status-' + Date.now());
  const env = {
    ...profile.env,
    DUSKVANEOS_AUTOMATION: '1',
    DUSKVANEOS_BINARY: binary,
    DUSKVANEOS_STATUS_FILE: statusFile,
  };
  const driver = await WebDriver.start(env);
  await driver.newSession(path.join(__dirname, 'launch-host.sh'));
  await driver.waitForPage();
  const exitStatus = () =>
    waitFor(
      async () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8').trim(),
      15000,
      'the program to end',
    );
  const pid = () => Number(fs.readFileSync(statusFile + '.pid', 'utf8'));
  // Ends the session and makes sure the program is gone, so the next launch is a first one.
  const close = async () => {
    await driver.endSession();
    driver.stop();
    const program = pid();
    try {
      process.kill(program, 'SIGKILL');
    } catch (e) {
      // already ended
    }
    await waitFor(async () => !alive(program), 10000, 'the program to be gone');
  };
  // A crash of the page ends the driver's session: a new one attaches to the same program.
  const reattach = async () => {
    await driver.attach(fs.readFileSync(statusFile + '.inspector', 'utf8').trim());
    await driver.waitForPage();
  };
  const stderr = () => (fs.existsSync(statusFile + '.stderr') ? fs.readFileSync(statusFile + '.stderr', 'utf8') : '');
  return { driver, exitStatus, close, pid, reattach, stderr };
}

// Marks the system installed and welcomed, reloads, and waits for the booted desktop.
async function bootInstalled(driver) {
  await driver.execute("updateBooleanConfig('bool1', true); updateBooleanConfig('bool4', true); location.reload()");
  await driver.waitForPage();
  await waitForDesktop(driver);
}

function waitForDesktop(driver) {
  return driver.waitUntil(
    "return getComputedStyle(document.getElementById('mainoscontent')).display === 'flex'",
    15000,
    'the desktop',
  );
}

module.exports = {
  binary,
  bootInstalled,
  waitForDesktop,
  freshProfile,
  launch,
  launchAutomated,
  programWindows,
  waitForWindow,
  geometry,
  screenSize,
  requestClose,
  withTimeout,
  run,
  activeWindow,
  otherWindowInFront,
  busRefusing,
  webProcessOf,
  crashWebProcess,
  nextWebProcess,
  crashRepeatedly,
};
