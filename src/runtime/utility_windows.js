// The clock, notebook and calculator float above the explorer: they can be dragged
// anywhere (even out of sight) and a press brings one to the front of the three.
const utilityWindowOrder = ['notebook', 'clock', 'calculator'];

// Gives the windows their levels by their place in the list: 42, 41, 40.
function restackUtilityWindows() {
  utilityWindowOrder.forEach(function (id, position) {
    const element = document.getElementById(id);
    if (element) element.style.zIndex = String(42 - position);
  });
}

// Levels are reassigned on every call: opening a window replaces its inline style, and
// with it the level.
function frontview(name) {
  const position = utilityWindowOrder.indexOf(name);
  if (position === -1) return;
  utilityWindowOrder.splice(position, 1);
  utilityWindowOrder.unshift(name);
  restackUtilityWindows();
}

function setUpUtilityWindowStacking() {
  restackUtilityWindows();
  utilityWindowOrder.slice().forEach(function (id) {
    const element = document.getElementById(id);
    if (!element) return;
    element.addEventListener('mousedown', function () {
      frontview(id);
    });
    // A finger's mouse press comes only at the end of a tap, and never after a drag.
    element.addEventListener('pointerdown', function (event) {
      if (isTapPointer(event)) frontview(id);
    });
  });
}

// A press anywhere inside a window picks it up; the pointer carries it until any button is
// released. There are no bounds while it is carried (bringUtilityWindowsIntoView puts it
// back when the screen changes size). A mouse is followed by its own events, so that a
// press of any button starts a drag and a release of any ends it; a finger or a pen by
// pointer events (followTapDrag).
function makeDraggable(element) {
  const drag = { isDragging: false, offsetX: 0, offsetY: 0, pointerId: null };
  const pickUp = function (x, y) {
    const box = element.getBoundingClientRect();
    drag.isDragging = true;
    drag.offsetX = x - box.left;
    drag.offsetY = y - box.top;
  };
  const carry = function (x, y) {
    element.style.left = x - drag.offsetX + 'px';
    element.style.top = y - drag.offsetY + 'px';
  };
  // While a finger or pen drags, the mouse events the engine makes up for it are left alone.
  element.addEventListener('mousedown', function (event) {
    if (drag.pointerId === null) pickUp(event.clientX, event.clientY);
  });
  document.addEventListener('mousemove', function (event) {
    if (drag.isDragging && drag.pointerId === null) carry(event.clientX, event.clientY);
  });
  document.addEventListener('mouseup', function () {
    if (drag.pointerId === null) drag.isDragging = false;
  });
  followTapDrag(element, drag, pickUp, carry);
}

// A finger or pen drags a window from anywhere in it but the notebook's text, which keeps
// the caret, the on-screen keyboard and scrolling its lines under the finger. The pointer is
// captured by the pressed element, so the window goes on following it wherever it goes.
function followTapDrag(element, drag, pickUp, carry) {
  let pressed = null;
  let start = null;
  let moved = false;
  const putDown = function () {
    drag.isDragging = false;
    drag.pointerId = null;
    pressed = null;
  };
  element.addEventListener('pointerdown', function (event) {
    if (!isTapPointer(event) || !event.isPrimary || drag.pointerId !== null) return;
    if (event.target.closest('textarea')) return;
    pickUp(event.clientX, event.clientY);
    drag.pointerId = event.pointerId;
    pressed = event.target;
    start = { x: event.clientX, y: event.clientY };
    moved = false;
    try {
      pressed.setPointerCapture(event.pointerId);
    } catch (e) {
      // the pointer is gone already; its pointerup or pointercancel still ends the drag
    }
  });
  document.addEventListener('pointermove', function (event) {
    if (event.pointerId !== drag.pointerId) return;
    if (event.clientX !== start.x || event.clientY !== start.y) moved = true;
    carry(event.clientX, event.clientY);
  });
  document.addEventListener('pointerup', function (event) {
    if (event.pointerId !== drag.pointerId) return;
    const target = pressed;
    putDown();
    // A finger that moved is no tap to the engine, which then sends no click at all (a pen
    // may): as under a mouse, the release on the control that was pressed clicks it, once.
    if (!moved) return;
    const under = document.elementFromPoint(event.clientX, event.clientY);
    if (under && target.contains(under)) {
      swallowNextClick();
      target.click();
    }
  });
  const cancel = function (event) {
    if (event.pointerId === drag.pointerId) putDown();
  };
  document.addEventListener('pointercancel', cancel);
  // Capture is lost when the pressed element goes away (its window closed mid-drag).
  element.addEventListener('lostpointercapture', cancel);
}

function makeWindowsDraggable() {
  document.querySelectorAll('.move').forEach(makeDraggable);
  window.addEventListener('resize', bringUtilityWindowsIntoView);
}

// When the screen changes size (a phone turned, a window resized), a window dragged to
// where the screen used to be could be left beyond its edge with no title to drag it back
// by. Every shown window that has been dragged is moved, as little as it takes, so that it
// lies wholly on the screen below the top bar; one larger than that keeps its title bar and
// its corner button (top left) in sight. Its size is left alone, and a window never dragged
// keeps its place from the style sheets.
function bringUtilityWindowsIntoView() {
  const root = document.documentElement;
  const topBar = document.getElementById('mainostopbar');
  const top = topBar && topBar.getClientRects().length ? Math.max(0, topBar.getBoundingClientRect().bottom) : 0;
  document.querySelectorAll('.move').forEach(function (element) {
    if (!element.style.left && !element.style.top) return;
    if (!element.getClientRects().length) return;
    const box = element.getBoundingClientRect();
    const left = Math.max(0, Math.min(box.left, root.clientWidth - box.width));
    const upper = Math.max(top, Math.min(box.top, root.clientHeight - box.height));
    if (left === box.left && upper === box.top) return;
    const place = getComputedStyle(element);
    element.style.left = parseFloat(place.left) + left - box.left + 'px';
    element.style.top = parseFloat(place.top) + upper - box.top + 'px';
  });
}
