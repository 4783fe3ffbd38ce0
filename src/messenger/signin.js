// The messenger's sign-in: one account, a masked password entry shared with the
// registration, and an avatar that follows the typed handle.

// Pictures by handle, in the order they are looked up; anything else shows the default.
const DVNM_AVATARS = [
  ['arthurdavid777', 'messenger/pictures/avatar-david.png'],
  ['geoffreyparker5902', 'messenger/pictures/avatar-player.png'],
  ['tronaldjjdump', 'messenger/pictures/avatar-dump.png'],
  ['rickythegroovy', 'messenger/pictures/avatar-ricky.png'],
  ['pamelareynolds9', 'messenger/pictures/avatar-pamel.png'],
];
const DVNM_DEFAULT_AVATAR = 'messenger/pictures/avatar-default.png';
const AVATAR_PREVIEW_MS = 1200;

function avatarFor(handle) {
  for (let i = 0; i < DVNM_AVATARS.length; i++) {
    if (DVNM_AVATARS[i][0] === handle) return DVNM_AVATARS[i][1];
  }
  return DVNM_DEFAULT_AVATAR;
}

// The warning box takes plain text only.
function openWarn(content) {
  document.getElementById('dvnm_warn_block').setAttribute('style', 'display: flex;');
  document.getElementById('dvnm_warn_content').textContent = content;
}

function closeWarn() {
  document.getElementById('dvnm_warn_block').setAttribute('style', 'display: none;');
}

// 1: registration, 2: sign-in. Fields and the warning box stay as they are.
function openregister(num) {
  if (num === 1) {
    document.getElementById('dvos_login').setAttribute('style', 'display:none');
    document.getElementById('dvos_register').setAttribute('style', 'display:flex');
  } else if (num === 2) {
    document.getElementById('dvos_register').setAttribute('style', 'display:none');
    document.getElementById('dvos_login').setAttribute('style', 'display:flex');
  }
}

function getPassword() {
  return realValue;
}

function getPassword2() {
  return realValue2;
}

// The real text lives in a buffer; the field only ever shows one asterisk per character.
// Typing appends at the end wherever the caret is, Backspace drops the last character.
function maskedEntry(buffer, event) {
  const inserted = event.data || '';
  if (event.inputType === 'deleteContentBackward') return buffer.slice(0, -1);
  return buffer + inserted;
}

function maskPasswordField(fieldId, read, write) {
  const field = document.getElementById(fieldId);
  field.addEventListener('input', function (event) {
    write(maskedEntry(read(), event));
    field.value = '*'.repeat(read().length);
  });
}

// Every keystroke starts its own timer; the picture settles 1.2 s after the last one.
function previewAvatarOnInput() {
  const handle = document.getElementById('dvnm_login_usnm');
  handle.addEventListener('input', function () {
    setTimeout(function () {
      document.getElementById('loginavatar').src = avatarFor(handle.value);
    }, AVATAR_PREVIEW_MS);
  });
}

function dvnmlogin() {
  const handle = document.getElementById('dvnm_login_usnm').value;
  const answers = GAME_SETTINGS.answers;
  if (handle === answers.messengerHandle && getPassword() === answers.messengerPassword) {
    openfolder('dvnmafterlogin', 'dvnm');
  } else if (handle === '') {
    openWarn('请输入用户名！');
  } else if (getPassword() === '') {
    openWarn('请输入密码！');
  } else {
    openWarn('用户名或密码错误，请重试。');
  }
}

function setUpMessenger() {
  maskPasswordField(
    'dvnm_login_pswd',
    function () {
      return realValue;
    },
    function (value) {
      realValue = value;
    },
  );
  maskPasswordField(
    'dvnm_reg_pswd',
    function () {
      return realValue2;
    },
    function (value) {
      realValue2 = value;
    },
  );
  previewAvatarOnInput();
}
