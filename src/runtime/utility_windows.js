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
    if (element)
      element.addEventListener('mousedown', function () {
        frontview(id);
      });
  });
}

// A press anywhere inside a window picks it up; the pointer carries it until any button is
// released. There are no bounds.
function makeDraggable(element) {
  const drag = { isDragging: false, offsetX: 0, offsetY: 0 };
  element.addEventListener('mousedown', function (event) {
    const box = element.getBoundingClientRect();
    drag.isDragging = true;
    drag.offsetX = event.clientX - box.left;
    drag.offsetY = event.clientY - box.top;
  });
  document.addEventListener('mousemove', function (event) {
    if (!drag.isDragging) return;
    element.style.left = event.clientX - drag.offsetX + 'px';
    element.style.top = event.clientY - drag.offsetY + 'px';
  });
  document.addEventListener('mouseup', function () {
    drag.isDragging = false;
  });
}

function makeWindowsDraggable() {
  document.querySelectorAll('.move').forEach(makeDraggable);
}
