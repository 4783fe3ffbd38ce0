// Renders the browser's websites in the real program (WebKitGTK), screenful by screenful,
// under the names browser.js gives Chromium's with "host-" in front, for comparing the two;
// run inside a display with a window manager (see host_screen.js):
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     sh -c 'openbox & node tools/screenshots/host.js [OUT_DIR]'
const host = require('../../tests/host/host');
const { openProgram } = require('./host_screen');
const websites = require('./websites');

(async () => {
  const { driver, shot, close } = await openProgram();
  const scrollTo = (top) =>
    driver.execute('document.getElementById("browsermaincontents").scrollTop = arguments[0]', [top]);
  try {
    await host.bootInstalled(driver);
    await driver.execute("openfolder('browser', 'mainoscontent'); initbrowser()");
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
    await close();
  }
})();
