// Renders the browser's websites in the real program (WebKitGTK), screenful by screenful,
// under the names browser.js gives Chromium's with "host-" in front, for comparing the two;
// run inside a display with a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     sh -c 'openbox & node tools/screenshots/host.js [OUT_DIR]'
// (default OUT_DIR build/screenshots/host; the program is build/host/duskvaneos unless
// DUSKVANEOS_BINARY names another).
// The pictures are grabs of the X screen (grab_screen.py), not WebDriver screenshots: the
// program draws without the compositing path, and then the engine's screenshot waits for
// the page's next repaint, which a page standing still never makes.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const host = require('../../tests/host/host');

const websites = require('./websites');

(async () => {
  const out = path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots/host'));
  fs.mkdirSync(out, { recursive: true });
  const program = await host.launchAutomated(host.freshProfile());
  const { driver } = program;
  // Once the page's fonts are in and it has drawn two frames since the last change, the
  // screen is grabbed as soon as it stands still.
  const shot = async (name) => {
    await driver.executeAsync(
      'const done = arguments[0];' +
        'document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))',
    );
    const file = path.join(out, 'host-' + name + '.png');
    execFileSync('/usr/bin/python3', [path.join(__dirname, 'grab_screen.py'), file], { stdio: 'inherit' });
    console.log(file);
  };
  const scrollTo = (top) =>
    driver.execute('document.getElementById("browsermaincontents").scrollTop = arguments[0]', [top]);
  try {
    await host.bootInstalled(driver);
    // The grab is of the whole screen, so it shows the program only if its window fills it.
    const programWindow = await host.waitForWindow();
    const { width, height } = host.screenSize();
    const { x, y, width: w, height: h } = host.geometry(programWindow.id);
    if (x !== 0 || y !== 0 || w !== width || h !== height) {
      throw new Error(`the program's window (${w} x ${h} at ${x}, ${y}) does not fill the ${width} x ${height} screen`);
    }
    await driver.execute("openfolder('browser', 'mainoscontent'); initbrowser()");
    host.run('xdotool', ['mousemove', '0', '799']);
    for (const [name, id] of websites) {
      await driver.execute(`topage('${id}')`);
      await driver.waitUntil(
        `return document.getElementById('${id}').getBoundingClientRect().height > 0`,
        5000,
        'the page ' + id,
      );
      const { scrollHeight, clientHeight } = await driver.execute(
        'const a = document.getElementById("browsermaincontents");' +
          'return { scrollHeight: a.scrollHeight, clientHeight: a.clientHeight }',
      );
      const screens = Math.max(1, Math.ceil((scrollHeight - 8) / clientHeight));
      for (let i = 0; i < screens; i++) {
        await scrollTo(i * clientHeight);
        await shot('browser-' + name + (screens > 1 ? `-${i + 1}` : ''));
      }
      await scrollTo(0);
    }
  } finally {
    await program.close();
  }
})();
