// Asks the mail relay to send one of the four story mails. Only a successful answer with a
// code changes anything here; callers that tell the player how it went read the outcome,
// the others let it go.
let randomcode;

// A relay that accepts the connection but never answers must not keep a form waiting.
const RELAY_TIMEOUT_MS = 20000;

// In the program: the built-in address, unless it was started with another (its bridge
// says). In a web browser, the page came from the relay itself: the mails go back to where
// the page was loaded from, under any path a proxy put it.
function relayBaseUrl() {
  const host = window.duskvaneHost;
  if (host) return (typeof host.relayBaseUrl === 'string' && host.relayBaseUrl) || GAME_SETTINGS.relayBaseUrl;
  // Every edition's folder sits beside the root one, which is the relay's own address.
  if (isWebEdition()) return new URL(editionAddress(gameLanguages()[0]), location.href).href.replace(/\/$/, '');
  return GAME_SETTINGS.relayBaseUrl;
}

// The outcome of one request: { ok: true }, or { ok: false, status, message, retryAfter }
// where status 0 means the relay could not be reached at all.
function postToRelay(body) {
  const unreachable = { ok: false, status: 0, message: '', retryAfter: 0 };
  let request;
  try {
    const options = {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      // The mail is written in the page's language.
      body: JSON.stringify(Object.assign({}, body, { language: pageLanguage() })),
    };
    if (typeof AbortSignal !== 'undefined' && AbortSignal.timeout)
      options.signal = AbortSignal.timeout(RELAY_TIMEOUT_MS);
    request = fetch(relayBaseUrl() + '/send-email', options);
  } catch (e) {
    return Promise.resolve(unreachable);
  }
  return request
    .then(function (response) {
      return response
        .json()
        .catch(function () {
          return null;
        })
        .then(function (answer) {
          if (response.ok && answer && answer.success === true) {
            if (typeof answer.verificationCode === 'string' && answer.verificationCode) {
              randomcode = answer.verificationCode;
            }
            tellMailTaken(body.to, typeof answer.subject === 'string' ? answer.subject : '');
            return { ok: true };
          }
          return {
            ok: false,
            status: response.status,
            message: answer && typeof answer.message === 'string' ? answer.message : '',
            retryAfter: Number(response.headers.get('Retry-After')) || 0,
          };
        });
    })
    .catch(function () {
      return unreachable;
    });
}

// What a failed request means for the player, in one sentence of the game's own voice.
function relayFailureMessage(outcome) {
  if (outcome.status === 0) return '无法连接邮件服务器，请检查网络后重试。';
  if (outcome.status === 429) {
    const wait = outcome.retryAfter;
    const when = wait >= 60 ? '约 ' + Math.ceil(wait / 60) + ' 分钟' : wait > 0 ? wait + ' 秒' : '稍候';
    return '发送过于频繁，请' + (wait > 0 ? '在' + when + '后' : '稍后') + '重试。';
  }
  const reason = outcome.message ? '（服务器回复：' + outcome.message + '）' : '';
  if (outcome.status >= 500) return '邮件服务器暂时无法处理请求，请稍后重试。' + reason;
  return '邮件服务器拒绝了这个请求，请检查邮箱地址。' + reason;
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
  return postToRelay({ to: to, scenario: scenario, name: '', sex: '' });
}

// Scenario 4, the ending, goes out once. It counts as sent only when the relay has taken
// it: an ending lost to a refused or unreachable relay can be sent again.
let endingPending = false;

function sendMail2(usemail, name, sex) {
  if (getBooleanConfig().bool6 || endingPending) return Promise.resolve(null);
  endingPending = true;
  return postToRelay({ to: usemail, scenario: 4, name: name, sex: sex }).then(function (outcome) {
    endingPending = false;
    if (outcome.ok) updateBooleanConfig('bool6', true);
    return outcome;
  });
}
