// Asks the mail relay to send one of the four story mails. Nobody waits for the answer and
// every failure is silent; only a successful answer with a code changes anything.
let randomcode;

function postToRelay(body) {
  try {
    fetch(GAME_SETTINGS.relayBaseUrl + '/send-email', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    })
      .then(function (response) {
        return response.json();
      })
      .then(function (answer) {
        if (
          answer &&
          answer.success === true &&
          typeof answer.verificationCode === 'string' &&
          answer.verificationCode
        ) {
          randomcode = answer.verificationCode;
        }
      })
      .catch(function () {});
  } catch (e) {
    // no network API at all: nothing to do
  }
}

// Scenarios 1 to 3. Until a registration has passed, the address comes from the
// registration form and is remembered; afterwards the remembered address is used. An
// empty form field (it is emptied whenever the messenger opens) never wipes the
// remembered address.
function sendMail(scenario) {
  let to = getBooleanConfig().email || '';
  if (!storageGet('isReg')) {
    const field = document.getElementById('dvnm_reg_email');
    const typed = field ? field.value : '';
    if (typed) {
      updateBooleanConfig('email', typed);
      to = typed;
    }
  }
  postToRelay({ to: to, scenario: scenario, name: '', sex: '' });
}

// Scenario 4, the ending, goes out once.
function sendMail2(usemail, name, sex) {
  if (getBooleanConfig().bool6) return;
  updateBooleanConfig('bool6', true);
  postToRelay({ to: usemail, scenario: 4, name: name, sex: sex });
}
