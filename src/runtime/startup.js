// One table of timers plays both the wizard's opening and the boot of the installed
// system; only the shown top-level screen makes its half visible. Delays count from
// handler A.
const startupTimers = [
  { delay: 2400, hide: 'setup1', show: 'setup2', display: 'block' },
  { delay: 2520, hide: 'setup2' },
  { delay: 2600, show: 'setuptitle', display: 'block' },
  { delay: 2630, show: 'setup3', display: 'flex' },
  { delay: 1000, show: 'beforeopen', display: 'block' },
  { delay: 2530, hide: 'beforeopen' },
  { delay: 2630, show: 'openos', display: 'flex' },
  { delay: 9500, hide: 'openos', show: 'mainoswindow', display: 'block' },
  { delay: 10150, show: 'mainostopbar', display: 'flex' },
  { delay: 10225, run: welcomeOnFirstBoot },
  { delay: 10290, show: 'mainoscontent', display: 'flex' },
];

// The welcome dialog greets the player once, on the first boot after the installation.
function welcomeOnFirstBoot() {
  const record = getBooleanConfig();
  if (record.bool1 && !record.bool4) {
    openwelcome();
    updateBooleanConfig('bool4', true);
  }
}

function startTimers() {
  downloadfolder();
  startupTimers.forEach(function (row) {
    setTimeout(function () {
      if (row.hide) hideScreen(row.hide);
      if (row.show) showScreen(row.show, row.display);
      if (row.run) row.run();
    }, row.delay);
  });
}

// Registered in this order, so that once the document is parsed the start-up handlers run
// as: timers (A), first-run record (B), screen routing (C), draggable windows (D).
document.addEventListener('DOMContentLoaded', startTimers);
document.addEventListener('DOMContentLoaded', initStorage);
document.addEventListener('DOMContentLoaded', setUpLanguageChoices);
document.addEventListener('DOMContentLoaded', followChosenLanguage);
document.addEventListener('DOMContentLoaded', checkBooleanValues);
window.addEventListener('contextmenu', suppressContextMenu);
document.addEventListener('DOMContentLoaded', makeWindowsDraggable);
document.addEventListener('DOMContentLoaded', setUpTopBarMenus);
document.addEventListener('DOMContentLoaded', setUpMessenger);
updateClock();
setInterval(updateClock, 1000);
setUpPointerKind();
setUpClickSwallowing();
document.addEventListener('keydown', filterKeys);
document.addEventListener('keyup', filterKeyRelease);
setUpUtilityWindowStacking();
setUpKeyboardView();
