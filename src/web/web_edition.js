// What only the web edition does: the game as a web browser shows it, served over HTTP(S)
// by the relay, with no program around it. The program's page has its bridge
// (window.duskvaneHost) and its own scheme, and none of this applies there.
function isWebEdition() {
  return !window.duskvaneHost && (location.protocol === 'http:' || location.protocol === 'https:');
}

// Keys the web edition leaves to the browser: F11 alone, its full screen, since the game has
// no other way to fill the screen there. Everything else follows the game's key policy.
function browserOwnsKey(event) {
  return isWebEdition() && event.key === 'F11' && !event.ctrlKey && !event.altKey && !event.metaKey;
}
