// Renders the browser's websites in the real program (WebKitGTK) for comparing with the
// Chromium screenshots; run inside a display with a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     sh -c 'openbox & node tools/screenshots/host.js [OUT_DIR]'
// (default OUT_DIR build/screenshots/host)
const fs = require('node:fs');
const path = require('node:path');
const host = require('../../tests/host/host');

const pages = [
  'brw-duskvane-dusk',
  'brw-randomweb-dusk',
  'brw-blsafwlglls-dusk',
  'brw-theendofinternet-dusk',
  'brw-deepwhale-dusk',
  'brw-boredbutton-dusk',
  'brw-luckymondrestaurant-dusk',
  'brw-entitytest-dusk',
  'brw-dogintroduce-dusk',
  'favorite',
  'pagenotfound',
];

(async () => {
  const out = path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots/host'));
  fs.mkdirSync(out, { recursive: true });
  const program = await host.launchAutomated(host.freshProfile());
  const { driver } = program;
  try {
    await host.bootInstalled(driver);
    await driver.execute("openfolder('browser', 'mainoscontent'); initbrowser()");
    for (const id of pages) {
      await driver.execute(`topage('${id}')`);
      await driver.waitUntil(
        `return document.getElementById('${id}').getBoundingClientRect().height > 0`,
        5000,
        'the page ' + id,
      );
      const shot = await driver.command('GET', driver.sessionPath('/screenshot'));
      const file = path.join(out, 'host-browser-' + id.replace(/^brw-|-dusk$/g, '') + '.png');
      fs.writeFileSync(file, Buffer.from(shot, 'base64'));
      console.log(file);
    }
  } finally {
    await program.close();
  }
})();
