// One table of timers plays both the wizard's opening and the boot of the installed
// system; only the shown top-level screen makes its half visible. Delays count from
// handler A.
const startupTimers = [
  [2400, function () { hideScreen('setup1'); showScreen('setup2', 'block'); }],
  [2520, function () { hideScreen('setup2'); }],
  [2600, function () { showScreen('setuptitle', 'block'); }],
  [2630, function () { showScreen('setup3', 'flex'); }],
  [1000, function () { showScreen('beforeopen', 'block'); }],
  [2530, function () { hideScreen('beforeopen'); }],
  [2630, function () { showScreen('openos', 'flex'); }],
  [9500, function () { hideScreen('openos'); showScreen('mainoswindow', 'block'); }],
  [10150, function () { showScreen('mainostopbar', 'flex'); }],
  [10225, welcomeOnFirstBoot],
  [10290, function () { showScreen('mainoscontent', 'flex'); }],
];

// The welcome dialog greets the player once, on the first boot after the installation.
function welcomeOnFirstBoot() {
  const record = getBooleanConfig();
  if (record.bool1 && !record.bool4) {
    if (typeof openwelcome === 'function') openwelcome();
    updateBooleanConfig('bool4', true);
  }
}

function startTimers() {
  if (typeof downloadfolder === 'function') downloadfolder();
  startupTimers.forEach(function (row) {
    setTimeout(row[1], row[0]);
  });
}

// Start-up handlers A to D run in this order once the document is parsed.
document.addEventListener('DOMContentLoaded', startTimers);
document.addEventListener('DOMContentLoaded', initStorage);
document.addEventListener('DOMContentLoaded', checkBooleanValues);
