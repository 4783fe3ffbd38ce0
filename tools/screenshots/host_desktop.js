// Renders in the real program (WebKitGTK) the screens whose lines wrap, under the names
// wizard.js and desktop.js give Chromium's with "host-" in front, for comparing the two: the
// wizard's windows, the desktop's icons, every folder and open archive, and the calculator
// with the long expression typed key by key. In this engine it also reads back where each
// line broke and whether the calculator's display kept the last key in view, as the page
// tests do in Chromium, and names every fault it finds (exit status 1). Run inside a display
// with a window manager (see host_screen.js):
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
//     sh -c 'openbox & node tools/screenshots/host_desktop.js [OUT_DIR]'
const { answers } = require('../../config/settings.json');
const host = require('../../tests/host/host');
const lines = require('../../tests/page/line_breaks');
const { openProgram } = require('./host_screen');

const WIZARD = [
  ['wizard-3-welcome', ['setup3']],
  ['wizard-4-preparing', ['setup4']],
  ['wizard-5-licence', ['setup5']],
  ['wizard-6-steps', ['setup6']],
  ...[1, 2, 3, 4, 5, 6, 7].map((n) => ['wizard-8-slide-' + n, ['setup8', 'introduce' + n]]),
  ['wizard-9-finished', ['setup9']],
];

const ICON_WINDOWS = [
  ['desktop-icons', 'mainoscontent'],
  ['desktop-folder-documents', 'mainfolder'],
  ['desktop-folder-system', 'system'],
  ['desktop-folder-setting', 'setting'],
  ['desktop-folder-test', 'test'],
  ['desktop-folder-software', 'exe'],
  ['desktop-folder-download', 'download'],
  ['desktop-archive-open', 'zip'],
  ['desktop-archive2-open', 'zip2'],
];

(async () => {
  const { driver, shot, close } = await openProgram();
  const faults = [];
  let judged = 0;
  const breaksIn = async (selector) =>
    lines.softBreaks(await driver.execute(`return (${lines.measureLineBreaks})(arguments[0])`, [selector]));
  // Shows only the given screens, with every animation stopped where it stands.
  const only = (ids) =>
    driver.execute(
      "document.querySelectorAll('.setupscreen, .introduce, #mainoscontent, .window-regular.folder, .move')" +
        '.forEach((w) => hideScreen(w.id));' +
        "arguments[0].forEach((id) => showScreen(id, 'flex'));" +
        'document.getAnimations().forEach((a) => a.pause());',
      [ids],
    );
  try {
    await driver.waitUntil("return document.getElementById('setup3').getClientRects().length > 0", 10000, 'the wizard');
    for (const [name, ids] of WIZARD) {
      await only(ids);
      const breaks = await breaksIn(lines.WIZARD_TEXT);
      judged += breaks.length;
      for (const b of breaks) {
        if (
          !lines.breaksBetweenPhrases(b) ||
          /DuskvaneOS⏎1\.0|1\.0⏎Test/.test(b.wrapped) ||
          b.element === 'setupostext'
        )
          faults.push(`${name}: a line breaks inside a phrase: ${b.context}`);
      }
      await shot(name);
    }

    await driver.execute("updateBooleanConfig('bool2', true); updateBooleanConfig('bool3', true)");
    await host.bootInstalled(driver);
    for (const [number, suffix, password] of [
      [1, '', answers.archiveSecretPassword],
      [2, '2', answers.archiveDownloadPassword],
    ]) {
      await driver.execute(`openfolder('zip${suffix}', 'mainoscontent'); clearpassword(${number})`);
      await driver.type('#zippasswordinput' + suffix, password);
      await driver.click('#validzippassword' + suffix);
    }
    for (const [name, id] of ICON_WINDOWS) {
      await only([id]);
      const breaks = await breaksIn(`#${id} .dvos_icon > span`);
      judged += breaks.length;
      for (const b of breaks)
        if (!lines.breaksAsAFileName(b)) faults.push(`${name}: a name breaks inside: ${b.wrapped}`);
      await shot(name);
    }

    // The calculator, typed key by key; after each key the display must show its end.
    await only(['mainoscontent']);
    await driver.execute("opencalculator(); frontview('calculator')");
    const keyFor = { '*': '×' };
    let overflowing = 0;
    for (const character of answers.calculatorExpression) {
      const key = await driver.execute(
        "return [...document.querySelectorAll('#calculator .calculatorrow button')].find((b) => b.textContent === arguments[0])",
        [keyFor[character] || character],
      );
      await driver.clickElement(key);
      const { hidden, past } = await driver.execute(
        "const d = document.getElementById('calculatordisplay');" +
          'return { hidden: d.scrollWidth - d.clientWidth - d.scrollLeft, past: d.scrollWidth > d.clientWidth }',
      );
      if (past) overflowing++;
      if (hidden > 1)
        faults.push(`calculator: after "${character}" ${hidden} px of the expression lie past the display's end`);
    }
    console.log(
      `calculator: ${overflowing} of ${answers.calculatorExpression.length} keys typed past the display's width`,
    );
    await shot('desktop-calculator-long-expression');
  } finally {
    await close();
  }
  console.log(`${judged} line breaks judged in this engine`);
  for (const fault of faults) console.error(fault);
  process.exitCode = faults.length ? 1 : 0;
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
