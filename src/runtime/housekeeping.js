// What the messenger's two password fields really hold; the fields show only dots.
let realValue = '';
let realValue2 = '';

// Every scrolled box back to its top; boxes that are not displayed have nothing to scroll.
function scrolltotop() {
  document.querySelectorAll('*').forEach(function (element) {
    if (element.scrollHeight > element.clientHeight) element.scrollTop = 0;
  });
}

// Empties every input of the page but the browser's address field, unchecks the radio
// buttons and forgets both password buffers. Text areas keep what was written.
function clearAllInputs() {
  document.querySelectorAll('input').forEach(function (input) {
    if (input.id === 'browserAddress') return;
    if (input.type === 'radio') input.checked = false;
    else input.value = '';
  });
  realValue = '';
  realValue2 = '';
}
