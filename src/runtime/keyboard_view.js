// The on-screen keyboard. The page asks for its viewport to shrink while the keyboard is
// up (interactive-widget=resizes-content); the field being typed into is then kept in
// sight, scrolled into view within the boxes that scroll it, never by scrolling the page
// itself. Without a visual viewport to follow there is nothing to do.

// The nearest scroll that brings `field` within the visible part of each box around it
// that scrolls vertically, innermost first; no smooth scrolling. A box that is itself out
// of sight is left to the boxes around it, and looked at again once they have moved it.
function keepFieldInView(field) {
  const viewport = window.visualViewport;
  const viewTop = viewport.offsetTop;
  const viewBottom = viewport.offsetTop + viewport.height;
  for (let pass = 0; pass < 2; pass++) {
    for (let box = field.parentElement; box && box !== document.body; box = box.parentElement) {
      const overflow = getComputedStyle(box).overflowY;
      if ((overflow !== 'auto' && overflow !== 'scroll') || box.scrollHeight <= box.clientHeight) continue;
      const inner = box.getBoundingClientRect().top + box.clientTop;
      const top = Math.max(inner, viewTop);
      const bottom = Math.min(inner + box.clientHeight, viewBottom);
      if (bottom <= top) continue;
      const place = field.getBoundingClientRect();
      let by = 0;
      if (place.top < top) by = place.top - top;
      else if (place.bottom > bottom) by = Math.min(place.bottom - bottom, place.top - top);
      if (by) box.scrollTo({ top: box.scrollTop + by, behavior: 'instant' });
    }
  }
}

function keepFocusedFieldInView() {
  const field = document.activeElement;
  if (isTextField(field) && !field.readOnly) keepFieldInView(field);
}

function setUpKeyboardView() {
  if (!window.visualViewport) return;
  window.visualViewport.addEventListener('resize', keepFocusedFieldInView);
  document.addEventListener('focusin', keepFocusedFieldInView);
}
