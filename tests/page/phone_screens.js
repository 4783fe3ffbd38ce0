// Every screen of the game, for the phone checks (phone_fit.spec.js) and the phone
// screenshots (tools/screenshots/phone.js): [name, what the player can reach there, how to
// bring it up]. Each group opens the game once and shows its screens one after another.
const { only, call, then, openWizard, openDesktop, WIZARD_SCREENS } = require('./phone_fit');

const WIZARD = [
  ['wizard start text', '#setup1', only([['setup1', 'block']], WIZARD_SCREENS)],
  ['wizard welcome', '#setup3', only([['setup3']], WIZARD_SCREENS)],
  ['wizard preparing', '#setup4', only([['setup4']], WIZARD_SCREENS)],
  ['wizard licence', '#setup5', only([['setup5']], WIZARD_SCREENS)],
  ['wizard steps', '#setup6', only([['setup6']], WIZARD_SCREENS)],
  ...[1, 2, 3, 4, 5, 6, 7].map((n) => [
    `wizard slide ${n}`,
    '#setup8',
    only([['setup8'], [`introduce${n}`]], WIZARD_SCREENS),
  ]),
  ['wizard finished', '#setup9', only([['setup9']], WIZARD_SCREENS)],
];

const desktopWith = (expression) => then(only([['mainoscontent']]), call(expression));
const withOverlay = (ids) => only([...ids, ['blockallblock']]);
const DESKTOP = [
  ['desktop icons', 'body', only([['mainoscontent']])],
  ['menu 桌面', '#topbar1', (page) => page.tap('#topbar1 > .title')],
  ['menu 选项', '#topbar4', (page) => page.tap('#topbar4 > .title')],
  ['welcome', '#welcome', then((page) => page.tap('#topbar4 > .title'), call('openwelcome()'))],
  ['warning', '#setupwarningblock2', call("closewelcome(); openwarning2('没有权限。')")],
  ...['mainfolder', 'bin', 'system', 'setting', 'test', 'exe', 'download'].map((id) => [
    'folder ' + id,
    'body',
    only([[id]]),
  ]),
  ...['pic1', 'characters', 'paperright', 'shudu'].map((id) => ['viewer ' + id, 'body', only([[id]])]),
  ['archive locked', 'body', only([['zip']])],
  [
    'archive open',
    'body',
    then(only([['zip2']]), call("hideScreen('zippassword2'); showScreen('zipcontent2', 'flex')")),
  ],
  ['sound window', 'body', only([['wav2']])],
  ['clock', '#clock, #mainostopbar', desktopWith("openclock(); frontview('clock')")],
  ['notebook', '#notebook, #mainostopbar', desktopWith("opennotebook(); frontview('notebook')")],
  ['calculator', '#calculator, #mainostopbar', desktopWith("opencalculator(); frontview('calculator')")],
  ['calculator picture', '#calculatorimage', withOverlay([['mainoscontent'], ['calculatorimage']])],
  [
    'download dialog',
    '#downloadblock',
    then(
      withOverlay([['download'], ['downloadblock']]),
      call(
        "hideScreen('downloading'); showScreen('downloaddone', 'flex'); document.getElementById('downloadwarning').textContent = '下载完毕。'",
      ),
    ),
  ],
];

const GROUPS = [
  { name: 'wizard', open: openWizard, screens: WIZARD },
  { name: 'desktop', open: openDesktop, screens: DESKTOP },
  require('./phone_screens_browser'),
  require('./phone_screens_messenger'),
];

module.exports = { GROUPS };
