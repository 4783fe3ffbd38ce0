// A press the page has already answered by itself (a tap that only closed a menu, a finger's
// drag whose click the page made itself) must not click on top of that: the click the engine
// may still send for it is dropped. The next press or key forgets about it.
let clickToSwallow = false;

function swallowNextClick() {
  clickToSwallow = true;
}

function dropSwallowedClick(event) {
  if (!clickToSwallow || !event.isTrusted) return;
  clickToSwallow = false;
  event.preventDefault();
  event.stopPropagation();
}

function setUpClickSwallowing() {
  const forget = function () {
    clickToSwallow = false;
  };
  window.addEventListener('pointerdown', forget, true);
  window.addEventListener('keydown', forget, true);
  window.addEventListener('click', dropSwallowedClick, true);
}
