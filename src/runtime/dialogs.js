// The desktop's dialogs share one overlay, which swallows every click behind them. It has
// no owner: every opener shows it and every closer hides it.
function openwarning2(message) {
  showScreen('setupwarningblock2', 'flex');
  showScreen('blockallblock', 'flex');
  const text = document.getElementById('setupwarning2');
  if (text) text.innerHTML = message;
}

function closewarning2() {
  hideScreen('setupwarningblock2');
  hideScreen('blockallblock');
}

function openwelcome() {
  showScreen('welcome', 'flex');
  showScreen('blockallblock', 'flex');
}

function closewelcome() {
  hideScreen('welcome');
  hideScreen('blockallblock');
}
