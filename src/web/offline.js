// The web edition keeps a copy of itself in the browser (web/service_worker.js, served as
// service-worker.js beside the page), so that the game comes back at once and without a
// network. The program carries its page inside it and registers nothing. Browsers give
// workers only to secure pages (HTTPS, or the loopback address); elsewhere the game simply
// runs from the network as before.
function keepOfflineCopy() {
  if (!isWebEdition() || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('service-worker.js').catch(function () {
    // A browser that refuses (private windows, storage turned off) still plays the game.
  });
}

window.addEventListener('load', keepOfflineCopy);
