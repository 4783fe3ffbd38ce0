// The page's engine (WebKit's web process) ended from outside, as a crash or the
// out-of-memory killer does: the game comes back in the same window, and an engine that
// keeps dying ends in a dialog instead of a flicker of reloads.
const { test, expect } = require('@playwright/test');
const host = require('./host');
const { waitFor } = require('./webdriver');

test.describe.configure({ mode: 'serial' });

test('a crash of the engine during the desktop brings the installed desktop back in the same window', async () => {
  const program = await host.launchAutomated(host.freshProfile());
  const { driver } = program;
  try {
    await host.bootInstalled(driver);
    await driver.execute("updateBooleanConfig('bool2', true); window.beforeTheCrash = true");
    const window = await host.waitForWindow(program.pid());
    const crashed = await host.crashWebProcess(program.pid());
    await host.nextWebProcess(program.pid(), crashed);
    await program.reattach();
    // A new document, started from the record: the installed system boots to its desktop.
    expect(await driver.execute('return window.beforeTheCrash === undefined')).toBe(true);
    await host.waitForDesktop(driver);
    const record = await driver.execute('return getBooleanConfig()');
    expect(record).toMatchObject({ bool1: true, bool2: true, bool4: true });
    expect(host.programWindows().filter((w) => w.pid === program.pid())).toEqual([window]);
    expect(program.stderr()).toMatch(/^duskvaneos: the page's engine ended \(it crashed\); loading the game again$/m);
    // The normal ending is untouched by the crash before it.
    await driver.execute('duskvaneHost.invoke("exit_app")').catch(() => {});
    expect(await program.exitStatus()).toBe('0');
  } finally {
    await program.close();
  }
});

test('an engine that crashes three times within a minute ends in an error dialog and a failure status', async () => {
  const profile = host.freshProfile();
  const program = host.launch(profile.env);
  const pid = program.child.pid;
  try {
    const window = await host.waitForWindow(pid);
    await host.crashRepeatedly(pid, 3);
    // The game's window makes way for the dialog, and no engine is started again.
    const dialog = await waitFor(
      async () => host.programWindows().find((w) => w.pid === pid && w.id !== window.id),
      20000,
      'the error dialog',
    );
    expect(host.programWindows().filter((w) => w.pid === pid)).toEqual([dialog]);
    const { width } = host.geometry(dialog.id);
    expect(width).toBeLessThan(host.screenSize().width);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(host.webProcessOf(pid)).toBe(0);
    expect(await Promise.race([program.exited, Promise.resolve('running')])).toBe('running');
    // A second start meanwhile shows the dialog, not the dead game.
    const second = host.launch(profile.env);
    expect(await host.withTimeout(second.exited, 10000, 'the second launch to end')).toBe(0);
    expect(host.programWindows().filter((w) => w.pid === pid)).toEqual([dialog]);

    // Its one button ends the program with a failure status.
    host.run('xdotool', ['windowactivate', '--sync', String(parseInt(dialog.id, 16))]);
    host.run('xdotool', ['key', '--clearmodifiers', 'Return']);
    expect(await host.withTimeout(program.exited, 10000, 'the program to end')).toBe(1);
    const lines = program.stderr().split('\n');
    expect(lines.filter((l) => l.endsWith('; loading the game again'))).toHaveLength(2);
    expect(lines.filter((l) => /^duskvaneos: the page's engine ended .*giving up$/.test(l))).toHaveLength(1);
  } finally {
    program.child.kill('SIGKILL');
  }
});

// The engine's network process holds the page's storage; WebKit starts a new one when it
// dies, and the page keeps running on it.
test('a crash of the network process leaves the game running and its record still saved', async () => {
  const profile = host.freshProfile();
  let program = await host.launchAutomated(profile);
  try {
    await host.bootInstalled(program.driver);
    const network = Number(host.run('pgrep', ['-P', String(program.pid()), '-x', 'WebKitNetworkPr']));
    expect(network).toBeGreaterThan(0);
    const page = host.webProcessOf(program.pid());
    process.kill(network, 'SIGKILL');
    // The driver's session ends with it; the page does not.
    await waitFor(
      () =>
        program.driver.execute('return 1').then(
          () => false,
          () => true,
        ),
      10000,
      'the session to end',
    );
    await program.reattach();
    expect(host.webProcessOf(program.pid())).toBe(page);
    await program.driver.execute("updateBooleanConfig('bool5', true)");
    await program.driver.execute('duskvaneHost.invoke("exit_app")').catch(() => {});
    expect(await program.exitStatus()).toBe('0');
  } finally {
    await program.close();
  }
  program = await host.launchAutomated(profile);
  try {
    expect(await program.driver.execute('return getBooleanConfig()')).toMatchObject({ bool1: true, bool5: true });
  } finally {
    await program.close();
  }
});
