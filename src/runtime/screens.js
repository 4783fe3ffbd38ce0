// Views are shown and hidden by replacing their whole inline style with a display value.
// An id that names no element is skipped.
function showScreen(id, display) {
  const element = document.getElementById(id);
  if (element) element.setAttribute('style', 'display:' + display);
}

function hideScreen(id) {
  showScreen(id, 'none');
}

// Shows the top-level screen this run belongs to: the booted system once installed,
// otherwise the installation wizard.
function checkBooleanValues() {
  showScreen(getBooleanConfig().bool1 ? 'osmain' : 'setup', 'block');
}

// Timed steps that follow when `change` shows a screen, by the id of that screen; each step
// hides one element and shows another (display flex) after its delay.
const showFollowUps = {};

function change(id1, id2) {
  hideScreen(id1);
  showScreen(id2, 'flex');
  (showFollowUps[id2] || []).forEach(function (step) {
    setTimeout(function () {
      hideScreen(step.hide);
      showScreen(step.show, 'flex');
    }, step.delay);
  });
}

// Restart: the page reloads half a second after the click.
function reboot() {
  setTimeout(function () {
    window.location.reload();
  }, 500);
}

// Asks the host to end the program. Nothing comes back: the process ends. A page with no
// host (a web browser) switches the computer off on its own screen instead.
function exitProgram() {
  const bridge = window.duskvaneHost;
  if (!bridge || typeof bridge.invoke !== 'function') return showPowerOff();
  const answer = bridge.invoke('exit_app');
  if (answer && typeof answer.catch === 'function') answer.catch(function () {});
}

// The wizard's exit buttons.
function close1() {
  setTimeout(exitProgram, 500);
}

// The desktop's shut-down entry.
function close2() {
  setTimeout(exitProgram, 500);
}
