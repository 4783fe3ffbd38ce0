// The calculator window: the keys write into the display, "=" evaluates it, and one
// expression, typed exactly, reveals a hidden picture.
function calculatorDisplay() {
  return document.getElementById('calculatordisplay');
}

function appendToDisplay(character) {
  calculatorDisplay().value += character;
  showDisplayEnd();
}

function clearDisplay() {
  calculatorDisplay().value = '';
}

function backspace() {
  const display = calculatorDisplay();
  display.value = display.value.slice(0, -1);
  showDisplayEnd();
}

// An expression longer than the display keeps its end in view, where the last key landed.
function showDisplayEnd() {
  const display = calculatorDisplay();
  display.scrollLeft = display.scrollWidth;
}

function calculate() {
  const display = calculatorDisplay();
  const text = display.value.replace(/\s+/g, '');
  if (text === '' || text === 'undefined') {
    display.value = 'undefined';
    return;
  }
  const value = evaluateExpression(text);
  if (value === null) {
    display.value = 'ERROR';
    return;
  }
  display.value = formatResult(value);
  // A result too long for the display shows its leading digits.
  display.scrollLeft = 0;
  if (isAnswer('calculatorExpression', text)) specialFunction();
}

// The first find sends the mail (once an address is known); the flag is stored before the
// request so a failed request is never repeated.
function specialFunction() {
  const record = getBooleanConfig();
  if (!record.bool5 && record.email) {
    updateBooleanConfig('bool5', true);
    sendMail(3);
    showCalculatorImage();
  } else if (record.bool5) {
    showCalculatorImage();
  }
}

function showCalculatorImage() {
  showScreen('calculatorimage', 'flex');
  showScreen('blockallblock', 'flex');
}

function closecalculatorimage() {
  hideScreen('calculatorimage');
  hideScreen('blockallblock');
}
