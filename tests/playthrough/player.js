// One playthrough of the whole game, from an empty profile to the ending mail, as a player
// who follows only what the game and its mails show. It runs on any engine through a small
// set of hands and eyes (`game`):
//   game.js(expression)            evaluates an expression in the page and returns its value
//   game.click(selector, text)     clicks the first match whose shown text is `text` (or any
//                                  match with no text); game.clickContaining: text within it
//   game.clickRepeatedly(selector, text, times)
//                                  clicks the match containing `text` quickly in a row
//   game.type(selector, text)      types into a field as keys
//   game.hover(selector)           rests the pointer on an element
//   game.until(expr, gameMs, what) waits, letting game time pass, until expr is truthy
// The playthrough adds to them the edition's words: game.t(simplified) is what the edition
// shows for a control (texts.js), game.read the clue readers of its language (clues.js).
// Answers are never looked up: each is worked out from a page, a mail or a picture, and
// every mail must be written in the language played.
const { expect } = require('@playwright/test');
const clues = require('./clues');
const { readPicture } = require('./pictures');
const { editionWords } = require('./texts');

// Script text for "this element takes room on the screen".
const shown = (selector) =>
  `(() => { const e = document.querySelector(${JSON.stringify(selector)});` +
  ' if (!e) return false; const r = e.getBoundingClientRect();' +
  ` return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'; })()`;
const textOf = (selector) => `document.querySelector(${JSON.stringify(selector)}).innerText`;
const pictureIn = (selector) => `document.querySelector(${JSON.stringify(selector + ' img')}).src`;

// The page-side finder both engines use to pick the element a player means.
const PICK_ELEMENT = `function (selector, text, exact) {
  const all = Array.from(document.querySelectorAll(selector));
  if (text === null) return all[0] || null;
  return all.find((e) => (exact ? e.innerText.trim() === text : e.innerText.includes(text))) || null;
}`;

async function see(game, selector, what, gameMs = 5000) {
  await game.until(shown(selector), gameMs, what);
}

// The installation, its restart and the first boot's welcome, in the edition of `language`.
async function install(game) {
  await see(game, '#setup3', 'the first wizard window', 5000);
  expect(await game.js('pageLanguage()'), 'the edition the game opened in').toBe(game.language);
  await game.click('#setup3 button', game.t('继续'));
  await see(game, '#setup5', 'the licence', 6000);
  await game.click('#setup5 button', game.t('是'));
  await see(game, '#setup6', 'the installation steps');
  await game.click('#setup6 button', game.t('下一步'));
  await see(game, '#setup9', 'the end of the installation', 160000);
  await game.click('#setup9 button', game.t('完成'));
  await see(game, '#welcome', 'the welcome after the first boot', 15000);
  expect(await game.js(textOf('#welcome'))).toContain(game.t('欢迎使用 DuskvaneOS 1.0 Test'));
  await game.click('#welcome button', game.t('关闭'));
  await see(game, '#mainoscontent', 'the desktop');
}

// Back to the documents folder from wherever the explorer is, or opened from the desktop.
async function openDocuments(game) {
  for (let steps = 0; !(await game.js(shown('#mainfolder'))); steps++) {
    expect(steps, 'the way back to the documents folder').toBeLessThan(5);
    const open = await game.js(
      "['exe', 'download', 'system', 'setting', 'test'].find((id) => document.getElementById(id).getBoundingClientRect().height > 0) || ''",
    );
    if (open) await game.click(`#${open} .back`);
    else await game.click('#mainoscontent .dvos_icon', game.t('文档'));
  }
}

async function openSoftware(game, name) {
  if (!(await game.js(shown('#exe')))) {
    await openDocuments(game);
    await game.click('#mainfolder .dvos_icon', game.t('软件'));
  }
  await game.click('#exe .dvos_icon', name);
}

async function openBrowser(game) {
  await openSoftware(game, 'BROWSER.APP');
  await see(game, '#brw-duskvane-dusk', "the company's home page");
}

async function goTo(game, address, pageId) {
  await game.type('#browserAddress', address);
  await game.click('#browserSearch');
  await see(game, '#' + pageId, address);
}

// The websites: the handle, the dog website and the ciphertext from the end of the
// internet (reached through the random-site directory), the founding day and the first
// terminal's level from the company's history, the breed and the password habit from the
// dog website.
async function readTheWebsites(game) {
  const { read } = game;
  await openBrowser(game);
  const company = await game.js(textOf('#brw-duskvane-dusk'));
  const birthday = read.maintainersBirthday(company);
  const level = read.firstTerminalLevel(company);

  await game.click('#explorerFavoritePage');
  await game.clickContaining('.favoritepage', game.t('随机有趣网站'));
  await see(game, '#brw-randomweb-dusk', 'the random-site directory');
  const visiblePage = "(document.querySelector('#browsermaincontents > .visible') || {}).id";
  for (let tries = 0; ; tries++) {
    expect(tries, 'jumps without reaching the end of the internet').toBeLessThan(80);
    await game.click('#brw-randomweb-dusk .button', game.t('点此跳转'));
    await game.until(`${visiblePage} !== 'brw-randomweb-dusk'`, 2000, 'a jump');
    if ((await game.js(visiblePage)) === 'brw-theendofinternet-dusk') break;
    await game.click('#explorerLastPage');
    await see(game, '#brw-randomweb-dusk', 'the directory again');
  }
  await see(game, '#brw-theendofinternet-dusk', 'the end of the internet');
  const end = await game.js(textOf('#brw-theendofinternet-dusk'));
  const { handle, website } = read.blogGraffiti(end);
  const { ciphertext } = read.hackerGraffiti(end);

  await goTo(game, website, 'brw-dogintroduce-dusk');
  expect(await game.js(textOf('#brw-dogintroduce-dusk .dogfooter'))).toContain(handle);
  const entries = await game.js(
    "Array.from(document.querySelectorAll('#brw-dogintroduce-dusk .dvos_explorer_content_text')).map((e) => e.innerText)",
  );
  const breed = read.ownBreed(entries.find((text) => read.isOwnDog(text)) || '');
  read.passwordHabit(await game.js(textOf('#brw-dogintroduce-dusk .dognote')));
  await game.click('#browser > .close');
  return { handle, password: birthday + breed.toLowerCase(), website, ciphertext, offset: level };
}

async function signIn(game, account) {
  await openSoftware(game, 'DVNM.APP');
  await see(game, '#dvos_login', 'the sign-in');
  await game.type('#dvnm_login_usnm', account.handle);
  await game.type('#dvnm_login_pswd', account.password);
  await game.click('#dvos_login .dvos_button button');
  await see(game, '#dvnmafterlogin', 'the signed-in messenger');
}

// David's chats agree with the websites: the birthday and a decoder that shifts by an offset.
async function readDavidsChat(game, account) {
  await game.click('#friend-david');
  await see(game, '#chat-david', "David's chat");
  const chat = await game.js(textOf('#chat-david'));
  for (const word of game.read.davidsChatWords) expect(chat).toContain(word);
  expect(chat).toContain(account.handle);
}

// A mail of the relay, in the language played: the relay names it, and its subject and body
// read as that language.
function expectWrittenInLanguage(game, mail) {
  expect(mail.language, `the language of the mail "${mail.subject}"`).toBe(game.language);
  expect(clues.writtenIn(game.language, mail.subject), `the subject "${mail.subject}" in ${game.language}`).toBe(true);
  expect(clues.writtenIn(game.language, mail.body), `the body of "${mail.subject}" in ${game.language}`).toBe(true);
}

// In a web browser the page itself tells of each mail the relay has taken, in a notice over
// whatever is open, naming the mail and its address; the player reads it and closes it.
// The program leaves that to the desktop's notices.
async function closeMailNotice(game, mail, email) {
  if (!(await game.js('isWebEdition()'))) return;
  const names = (text) => `p.textContent.includes(${JSON.stringify(text)})`;
  await game.until(
    `[...document.querySelectorAll('#mailnotices .mailnotice p')].some((p) => ${names(email)} && ${names(mail.subject)})`,
    5000,
    `the notice of the mail "${mail.subject}"`,
  );
  const count = await game.js("document.querySelectorAll('#mailnotices .mailnotice').length");
  await game.click('#mailnotices .mailnotice button', game.t('关闭'));
  await game.until(
    `document.querySelectorAll('#mailnotices .mailnotice').length === ${count - 1}`,
    2000,
    'the notice to close',
  );
}

// Registration: the code from mail 1, then mail 2 with the diagnostic code.
// Waits for the messenger's notice to say `text`, reads it and closes it; then the mail the
// step sent must arrive, addressed to the player, in the language played.
async function noticeThenMail(game, relay, text, mailNumber, email) {
  const shownText = game.t(text);
  await game.until(
    `document.getElementById('dvnm_warn_content').textContent === ${JSON.stringify(shownText)}`,
    20000,
    shownText,
  );
  const mail = await relay.mail(mailNumber);
  expect(mail.to).toBe(`<${email}>`);
  expectWrittenInLanguage(game, mail);
  await closeMailNotice(game, mail, email);
  await game.click('#dvnm_reg_close');
  return mail;
}

async function register(game, relay, player) {
  await game.click('#dvnmafterlogin > .close');
  await openSoftware(game, 'DVNM.APP');
  await game.click('.dvos_link .link', game.t('获取新的账户'));
  await see(game, '#dvos_register', 'the registration');
  await game.type('#dvnm_reg_usnm', player.newHandle);
  await game.type('#dvnm_reg_pswd', player.newPassword);
  await game.type('#dvnm_reg_email', player.email);
  await game.click('#sendCodeBtn');
  const codeMail = await noticeThenMail(game, relay, '验证码发送成功，请注意在邮箱中查收。', 1, player.email);
  await game.type('#dvnm_reg_regcode', game.read.verificationCode(codeMail.body));
  await game.click('#dvnm_reg_verifybutton');
  const failure = await noticeThenMail(game, relay, '注册失败，请联系网站管理员。', 2, player.email);
  return game.read.diagnosticCode(failure.body);
}

// The calculator reads the diagnostic code: the right-hand scrap, and mail 3.
async function calculate(game, relay, expression) {
  await game.hover('#topbar1 > .title');
  await game.click('#topbar1 .content > span', game.t('计算器'));
  await see(game, '#calculator', 'the calculator');
  const labels = { '*': '×' };
  for (const key of expression) await game.click('#calculator button', labels[key] || key);
  await game.click('#calculator button', '=');
  await see(game, '#calculatorimage', "the calculator's scrap", 2000);
  const right = readPicture('paper-right', await game.js(pictureIn('#calculatorimage'))).lines;
  const letter = await relay.mail(3);
  expectWrittenInLanguage(game, letter);
  await closeMailNotice(game, letter, letter.to.slice(1, -1));
  await game.click('#calculatorimage button', game.t('关闭'));
  await game.click('#calculator > .close');
  for (const name of ['DOWNLOAD.ZIP', 'CHARACTERS.IMG', 'shudu.IMG']) expect(letter.body).toContain(name);
  return { right, trigger: game.read.retrieverTrigger(letter.body) };
}

async function finishDownload(game, what) {
  await game.until(
    `document.getElementById('downloadwarning').textContent === ${JSON.stringify(game.t('下载完毕。'))}`,
    5000,
    what + ' to download',
  );
  await game.click('#downloadblock button', game.t('关闭'));
}

// Mail 3's trigger: the named dog entry clicked the given number of times in time.
async function fetchHiddenArchive(game, website, trigger) {
  await openBrowser(game);
  await goTo(game, website, 'brw-dogintroduce-dusk');
  const started = Date.now();
  await game.clickRepeatedly('#brw-dogintroduce-dusk .dvos_explorer_content_text', trigger.breed, trigger.clicks);
  expect(Date.now() - started, 'the clicks took longer than the trigger allows').toBeLessThan(trigger.seconds * 1000);
  await finishDownload(game, 'DOWNLOAD.ZIP');
  await game.click('#browser > .close');
}

async function fetchSudoku(game, account) {
  await signIn(game, account);
  await game.click('#friend-ricky');
  await see(game, '#chat-ricky', "Ricky's chat");
  await game.click('#chat-ricky .download', 'shudu.IMG');
  await finishDownload(game, 'shudu.IMG');
  await game.click('#dvnmafterlogin > .close');
}

async function openArchive(game, number, password) {
  const [field, button, list] =
    number === 1
      ? ['#zippasswordinput', '#validzippassword', '#zipcontent']
      : ['#zippasswordinput2', '#validzippassword2', '#zipcontent2'];
  await game.type(field, password);
  await game.click(button);
  await see(game, list, `archive ${number} opened`);
}

// The archives, the pictures inside them and Ricky's sudoku: the code word's left half.
async function openTheArchives(game, found) {
  await openDocuments(game);
  await game.click('#mainfolder .dvos_icon', game.t('系统'));
  await game.click('#system .dvos_icon', 'SETTING');
  await game.click('#setting .dvos_icon', 'c2VjcmV0.ZIP');
  await openArchive(game, 1, clues.decode(found.ciphertext, found.offset));
  await game.click('#zipcontent .dvos_icon', 'CHARACTERS.IMG');
  await see(game, '#characters', 'CHARACTERS.IMG');
  const { cells } = readPicture('characters', await game.js(pictureIn('#characters')));
  await game.click('#characters > .close');
  await game.click('#zip > .close');

  await openDocuments(game);
  await game.click('#mainfolder .dvos_icon', game.t('下载'));
  await game.click('#download .dvos_icon', 'shudu.IMG');
  await see(game, '#shudu', 'shudu.IMG');
  const { givens } = readPicture('shudu', await game.js(pictureIn('#shudu')));
  await game.click('#shudu > .close');
  const password = clues.downloadPassword(clues.solveSudoku(givens), cells, found.offset);

  await game.click('#download .dvos_icon', 'DOWNLOAD.ZIP');
  await openArchive(game, 2, password);
  await game.click('#zipcontent2 .dvos_icon', 'paper.IMG');
  await see(game, '#paperright', 'paper.IMG');
  const left = readPicture('paper-left', await game.js(pictureIn('#paperright'))).lines;
  await game.click('#paperright > .close');
  await game.click('#zip2 > .close');
  return left;
}

// The ending: the code word through the company's contact form, and mail 4, which greets
// the player as the form named him.
async function applyToDuskvane(game, relay, player, codeWord) {
  await openBrowser(game);
  await game.click('#dvcontactusbutton');
  await see(game, '#dvcontactus', 'the contact form');
  await game.type('#dvcontactname', player.name);
  await game.type('#dvcontactsalutation', player.salutation);
  await game.type('#dvcontactemail', player.email);
  await game.type('#dvcontactcontent', player.application + codeWord);
  await game.click('#dvcontactus > button');
  await see(game, '#dvwarning', 'the notice');
  expect(await game.js(textOf('#dvwarningcontent'))).toBe(game.t('发送成功！'));
  const welcome = await relay.mail(4);
  expect(welcome.to).toBe(`<${player.email}>`);
  expectWrittenInLanguage(game, welcome);
  await closeMailNotice(game, welcome, player.email);
  await game.click('#dvwarning > button');
  expect(game.read.greeting(welcome.body)).toBe(player.addressee);
  await game.until('getBooleanConfig().bool6 === true', 5000, 'the game to end');
}

// The two sounds in the TEST folder: each window shows its length, and playing moves on.
async function listenToTheSounds(game) {
  await openDocuments(game);
  await game.click('#mainfolder .dvos_icon', game.t('系统'));
  await game.click('#system .dvos_icon', 'TEST');
  for (const [entry, windowId, duration, button, length] of [
    ['TESTSOUND.WAV', 'wav1', '#duration2', '#playPauseBtn2', '0:04'],
    ['TESTSONG.WAV', 'wav2', '#duration', '#playPauseBtn', '2:12'],
  ]) {
    await game.click('#test .dvos_icon', entry);
    await see(game, '#' + windowId, entry);
    await game.until(`${textOf(duration)} === '${length}'`, 10000, entry + ' to show its length');
    await game.click(button);
    await game.until('audioPlayer.currentTime > 0.3', 10000, entry + ' to play');
    await game.click(`#${windowId} > .close`);
    expect(await game.js('audioPlayer.paused')).toBe(true);
  }
}

// The player of each language: his own name and title for the contact form, the greeting
// the ending must open with, and his own words to go with the code word.
const PLAYER = {
  email: 'wanderer@example.org',
  newHandle: 'wanderer42',
  newPassword: 'almondwater',
};
const PLAYERS = {
  'zh-Hans': {
    ...PLAYER,
    name: '杰弗里',
    salutation: '先生',
    addressee: '杰弗里先生',
    application: '希望入职 Duskvane。',
  },
  'zh-Hant': {
    ...PLAYER,
    name: '傑佛瑞',
    salutation: '先生',
    addressee: '傑佛瑞先生',
    application: '希望加入 Duskvane。',
  },
  en: {
    ...PLAYER,
    name: 'Geoffrey',
    salutation: 'Mr.',
    addressee: 'Mr. Geoffrey',
    application: 'I would like to join Duskvane. ',
  },
};

// The whole game, in the edition of `language` ('zh-Hans', 'zh-Hant' or 'en'). `midway`
// runs after mail 2 has come (the host restarts there).
async function playThrough(hands, relay, { midway, language = 'zh-Hans' } = {}) {
  const game = { ...hands, language, t: editionWords(language), read: clues.inLanguage(language) };
  const player = PLAYERS[language];
  await install(game);
  const found = await readTheWebsites(game);
  const account = { handle: found.handle, password: found.password };
  await signIn(game, account);
  await readDavidsChat(game, account);
  const expression = await register(game, relay, player);
  await game.click('#dvnm > .close');
  if (midway) await midway();
  await listenToTheSounds(game);
  const { right, trigger } = await calculate(game, relay, expression);
  await fetchHiddenArchive(game, found.website, trigger);
  await fetchSudoku(game, account);
  const left = await openTheArchives(game, found);
  await applyToDuskvane(game, relay, player, clues.codeWord(left, right));
  expect(relay.mailCount()).toBe(4);
}

module.exports = { playThrough, PICK_ELEMENT, shown, PLAYERS };
