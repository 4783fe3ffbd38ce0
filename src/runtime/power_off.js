// A web browser has no program to end: the computer switches off in place, the sound
// stops, and the screen says the page may now be closed. Switching on again starts the
// page afresh, which boots whatever the stored record holds.
function showPowerOff() {
  if (typeof audioPlayer !== 'undefined') audioPlayer.pause();
  hideScreen('setup');
  hideScreen('osmain');
  showScreen('poweroff', 'flex');
  const button = document.querySelector('#poweroff button');
  if (button) button.focus();
}

function poweron() {
  window.location.reload();
}
