// The messenger's registration: it checks everything, mails a real code, and then always
// fails. The address given here becomes the game's address for later mails.
const reservedUsernames = [
  'geoffreyparker5902',
  'arthurdavid777',
  'pamelareynolds9',
  'rickythegroovy',
  'lindamitchell67',
  'tronaldjjdump',
];
const COOLDOWN_SECONDS = 60;

let cooldown = false;
let cooldownTimer = null;
// Set while the registration's mail is on its way, so a second click cannot send it twice.
let registrationPending = false;

// The code button: the address must have the shared shape; the relay's answer, if it is a
// refusal, follows the first message.
function verifyEmail() {
  if (cooldown) {
    openWarn('请等待1分钟后再发送验证码！');
    return;
  }
  if (!isValidEmail(document.getElementById('dvnm_reg_email').value)) {
    openWarn(EMAIL_FORMAT_MESSAGE);
    return;
  }
  sendMail(1).then(function (outcome) {
    if (!outcome.ok) openWarn('验证码未能发出：' + relayFailureMessage(outcome));
  });
  startCooldown();
  openWarn('验证码发送成功，请注意在邮箱中查收。');
}

// The button stays disabled for 61 s, counting 60 down to 1; 0 is set and replaced in the
// same step, so it never shows.
function startCooldown() {
  const button = document.getElementById('sendCodeBtn');
  const text = button.textContent;
  let counter = COOLDOWN_SECONDS;
  cooldown = true;
  button.disabled = true;
  cooldownTimer = setInterval(function () {
    button.textContent = '等待' + counter + '秒';
    counter -= 1;
    if (counter < 0) {
      clearInterval(cooldownTimer);
      cooldown = false;
      button.disabled = false;
      button.textContent = text;
    }
  }, 1000);
}

// The confirm button: the checks in order, the first failure is the only message. A
// registration counts as done once the relay has taken its mail, which carries the one
// clue the game cannot give again; until then the player may confirm once more.
function verifyCode() {
  const handle = document.getElementById('dvnm_reg_usnm').value;
  const password = getPassword2();
  const email = document.getElementById('dvnm_reg_email').value;
  const code = document.getElementById('dvnm_reg_regcode').value;

  if (storageGet('isReg') === 'true') return openWarn('注册系统故障，请联系网站管理员。');
  if (handle === '') return openWarn('请输入账号！');
  if (handle.length <= 8) return openWarn('用户名必须大于8个字符！');
  if (reservedUsernames.indexOf(handle) !== -1) return openWarn('账号已被注册！');
  if (password === '') return openWarn('请输入密码！');
  if (password.length <= 8) return openWarn('密码必须大于8个字符！');
  if (email === '') return openWarn('请输入邮箱！');
  if (code === '') return openWarn('请输入验证码！');
  if (code !== randomcode) return openWarn('验证码错误！');
  if (registrationPending) return openWarn('正在提交注册信息，请稍候。');

  registrationPending = true;
  openWarn('正在提交注册信息，请稍候。');
  sendMail(2).then(function (outcome) {
    registrationPending = false;
    if (outcome.ok) {
      storageSet('isReg', 'true');
      openWarn('注册失败，请联系网站管理员。');
    } else {
      openWarn('注册信息未能提交：' + relayFailureMessage(outcome));
    }
  });
}
