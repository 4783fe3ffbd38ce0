// The real program (WebKitGTK) in the current display, and a helper that saves a grab of the
// X screen under a name with "host-" in front. Run the scripts that use it inside a display
// with a window manager, e.g.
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
const { waitFor } = require('../../tests/host/webdriver');

// Starts the program on a fresh profile, showing the wizard; `shot(name)` grabs the screen.
async function openProgram() {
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
  try {
    // The grab is of the whole screen, so it shows the program only once its window has
    // gone full screen.
    const programWindow = await host.waitForWindow();
    const { width, height } = host.screenSize();
    const fills = () => {
      const { x, y, width: w, height: h } = host.geometry(programWindow.id);
      return x === 0 && y === 0 && w === width && h === height;
    };
    await waitFor(async () => fills(), 10000, `the program's window to fill the ${width} x ${height} screen`);
    host.run('xdotool', ['mousemove', '0', '799']);
  } catch (e) {
    await program.close();
    throw e;
  }
  return { driver, shot, close: program.close };
}

module.exports = { openProgram };
