// The error dialog the real program shows when its page's engine keeps crashing, grabbed
// from the X screen; run inside a display with a window manager, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     sh -c 'openbox & node tools/screenshots/crash_dialog.js [OUT_DIR]'
// (default OUT_DIR build/screenshots/host). Writes host-crash-dialog.png.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const host = require('../../tests/host/host');
const { waitFor } = require('../../tests/host/webdriver');

(async () => {
  const out = path.resolve(process.argv[2] || path.join(__dirname, '../../build/screenshots/host'));
  fs.mkdirSync(out, { recursive: true });
  const program = host.launch(host.freshProfile().env);
  const pid = program.child.pid;
  try {
    const window = await host.waitForWindow(pid);
    await host.crashRepeatedly(pid, 3);
    await waitFor(
      async () => host.programWindows().find((w) => w.pid === pid && w.id !== window.id),
      20000,
      'the error dialog',
    );
    const file = path.join(out, 'host-crash-dialog.png');
    execFileSync('/usr/bin/python3', [path.join(__dirname, 'grab_screen.py'), file], { stdio: 'inherit' });
    console.log(file);
  } finally {
    program.child.kill('SIGKILL');
  }
})();
