// The messenger's screens on phones (see phone_screens.js).
const { only, call, then, openDesktop } = require('./phone_fit');

// The sign-in window as every opening leaves it: sign-in view, empty fields, no warning.
const signIn = then(
  only([['dvnm']]),
  call("openregister(2); closeWarn(); clearAllInputs(); document.getElementById('loginavatar').src = avatarFor('')"),
);
const registration = then(signIn, call('openregister(1)'));

// The signed-in window; a chat shown by a tap on its contact, as the player does.
const signedIn = then(only([['dvnmafterlogin']]), call("hideScreen('dvoschat'); hideScreen('dvossend')"));
const chat = (key) => then(only([['dvnmafterlogin']]), (page) => page.locator('#friend-' + key).click());
// Every box that scrolls in the window, at its end: the transcript's last message in view.
const toEnd = call("document.querySelectorAll('#dvnmafterlogin *').forEach((e) => { e.scrollTop = e.scrollHeight; })");

const CHATS = ['david', 'dump', 'ricky', 'michell', 'pamel'].flatMap((key) => [
  ['chat ' + key, 'body', chat(key)],
  ['chat ' + key + ' end', 'body', then(chat(key), toEnd)],
]);

const SCREENS = [
  ['sign-in', 'body', signIn],
  [
    'sign-in avatar',
    'body',
    then(
      signIn,
      (page) => page.locator('#dvnm_login_usnm').fill('rickythegroovy'),
      (page) => page.locator('#dvnm_login_pswd').pressSequentially('groovy'),
      (page) => page.clock.runFor(1200),
    ),
  ],
  ['sign-in warning', '#dvnm_warn_block', then(signIn, call("openWarn('用户名或密码错误，请重试。')"))],
  ['registration', 'body', registration],
  [
    'registration warning',
    '#dvnm_warn_block',
    then(
      registration,
      call(
        "openWarn('验证码未能发出：' + relayFailureMessage({ status: 503, message: 'mailbox service temporarily unavailable' }))",
      ),
    ),
  ],
  // The code button counts down once a code is on its way: "等待60秒" after the first second.
  ['registration cooldown', 'body', then(registration, call('startCooldown()'), (page) => page.clock.runFor(1000))],
  ['contacts', 'body', signedIn],
  ...CHATS,
  [
    'attachment download',
    '#downloadblock',
    then(
      chat('ricky'),
      (page) => page.locator('#chat-ricky .download').click(),
      (page) => page.clock.runFor(2000),
    ),
  ],
];

module.exports = { name: 'messenger', open: openDesktop, screens: SCREENS };
