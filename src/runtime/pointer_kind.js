// What the player points with. A finger or a pen that taps leaves the engine's hover state
// on what it touched, so every hover look of the style sheets is written for a root without
// the class "tapped": a press by touch or pen sets it, a mouse that moves or presses clears
// it. Until the first press the page looks as under a mouse.
function isTapPointer(event) {
  return event.pointerType === 'touch' || event.pointerType === 'pen';
}

function notePointerKind(event) {
  const root = document.documentElement;
  if (isTapPointer(event)) root.classList.add('tapped');
  else if (event.pointerType === 'mouse' && root.classList.contains('tapped')) root.classList.remove('tapped');
}

// Whether the page is being used by taps just now (the last press was a finger's or a pen's).
function usedByTaps() {
  return document.documentElement.classList.contains('tapped');
}

function setUpPointerKind() {
  window.addEventListener('pointerdown', notePointerKind, true);
  window.addEventListener(
    'pointermove',
    function (event) {
      if (event.pointerType === 'mouse') notePointerKind(event);
    },
    true,
  );
}
