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
// Each edit is read off the field: what it holds now against the asterisks it showed after
// the last redraw. Typing appends at the end of the buffer wherever the caret is, a word an
// input method or a suggestion puts in place of shown characters takes the place of as many
// characters at the buffer's end, and Backspace drops exactly the last character, even
// with several asterisks selected.

// What changed from `shown` to `now`: the count of characters that went and the text that
// came in their place, found by their common beginning and end.
function fieldChange(shown, now) {
  let start = 0;
  while (start < shown.length && start < now.length && shown[start] === now[start]) start++;
  let end = 0;
  while (
    end < shown.length - start &&
    end < now.length - start &&
    shown[shown.length - 1 - end] === now[now.length - 1 - end]
  ) {
    end++;
  }
  return { removed: shown.length - start - end, inserted: now.slice(start, now.length - end) };
}

// The buffer after an edit that left `now` in the field. A typed character (insertText)
// only ever appends, a selection notwithstanding; its own text stands in when the field
// does not show it apart from the asterisks (a "*" typed over a selection).
function maskedEntry(buffer, now, inputType, data) {
  if (inputType === 'deleteContentBackward') return buffer.slice(0, -1);
  const change = fieldChange('*'.repeat(buffer.length), now);
  if (inputType === 'insertText') return buffer + (change.inserted || data || '');
  return buffer.slice(0, buffer.length - change.removed) + change.inserted;
}

// A composition is left alone until it ends: rewriting the field under an input method
// breaks it. Meanwhile the field shows discs, where the engine can, so the word being
// composed is not readable over the player's shoulder. Some engines put the committed text
// in only after compositionend and follow it with an input event, others have put it in
// already and send none: the field is read again once the engine is through, and reading
// the same field twice changes nothing.
function maskPasswordField(fieldId, read, write) {
  const field = document.getElementById(fieldId);
  let composing = false;
  function settle(inputType, data) {
    field.style.removeProperty('-webkit-text-security');
    write(maskedEntry(read(), field.value, inputType, data));
    field.value = '*'.repeat(read().length);
  }
  field.addEventListener('compositionstart', function () {
    composing = true;
    field.style.setProperty('-webkit-text-security', 'disc');
  });
  field.addEventListener('compositionend', function () {
    composing = false;
    setTimeout(function () {
      if (!composing) settle('', null);
    }, 0);
  });
  field.addEventListener('input', function (event) {
    if (composing || event.isComposing) return;
    settle(event.inputType, event.data);
  });
  // A composition whose end never came to the page ends with the focus.
  field.addEventListener('blur', function () {
    if (!composing) return;
    composing = false;
    settle('', null);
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
  if (isAnswer('messengerHandle', handle) && isAnswer('messengerPassword', getPassword())) {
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
