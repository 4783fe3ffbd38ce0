// The entity test. Every question must be answered, but only the last one decides: the
// quiz is a joke the site plays on its visitors.
const ENTITY_RESULTS = { A: '肢团', B: '猎犬', C: '窃皮者', D: '悲尸' };

function entityQuestions() {
  return document.querySelectorAll('#brw-entitytest-dusk .question');
}

// A question is answered when one radio button of its group qN is checked.
function entityAnswer(number) {
  const checked = document.querySelector('#brw-entitytest-dusk input[name="q' + number + '"]:checked');
  return checked ? checked.value : null;
}

// Marks what is missing, clears marks that were answered since, and only then gives a
// result. A question never carries more than one message.
function checkentitytest() {
  let firstUnanswered = null;
  entityQuestions().forEach(function (question, index) {
    const message = question.querySelector('.error-message');
    if (entityAnswer(index + 1)) {
      question.classList.remove('unanswered');
      if (message) message.remove();
      return;
    }
    question.classList.add('unanswered');
    if (!firstUnanswered) firstUnanswered = question;
    if (!message) {
      const line = document.createElement('div');
      line.className = 'error-message';
      line.textContent = '请选择一个选项';
      question.appendChild(line);
    }
  });
  if (!firstUnanswered) {
    calculateResult();
    return;
  }
  // The marks change the page's height, so the scroll waits for a frame and is made again
  // once the layout has surely settled.
  const centre = function () {
    firstUnanswered.scrollIntoView({ block: 'center', behavior: 'instant' });
  };
  requestAnimationFrame(centre);
  setTimeout(centre, 100);
}

// The last answer names the entity; the other seventeen are only for show.
function calculateResult() {
  document.getElementById('result').textContent = '这里是你的测试结果...';
  document.getElementById('result2').textContent = ENTITY_RESULTS[entityAnswer(18)] || '';
}

// Every visit starts a fresh test; the last result stays below the button.
function cleartest() {
  clearAllInputs();
  entityQuestions().forEach(function (question) {
    question.classList.remove('unanswered');
    question.querySelectorAll('.error-message').forEach(function (message) {
      message.remove();
    });
  });
}

document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('submit-btn').addEventListener('click', checkentitytest);
});
