// The browser's screens on phones (see phone_screens.js).
const { only, call, then, openDesktop } = require('./phone_fit');
const websites = require('../../tools/screenshots/websites');

// A page shown in the browser appears once its animation (1.23 s) has run. That animation
// runs on real time, not on the frozen clock: after the re-show's 50 ms it is run to its end.
const appear = then(
  (page) => page.clock.runFor(60),
  call(
    "document.querySelectorAll('#browsermaincontents > .visible').forEach((p) => p.getAnimations().forEach((a) => a.finish()))",
  ),
);
// The browser alone on the desktop, showing one page (by its id) as its address would, its
// boxes closed.
const site = (id) =>
  then(
    only([['browser']]),
    call("['dvwarning', 'addfavorite', 'favoritewarning'].forEach(hideScreen)"),
    call(`document.getElementById('browserAddress').value = displayAddress('${id}'); loadwebsite()`),
    appear,
  );
// The company site on one of its tabs.
const tab = (n) => then(site('brw-duskvane-dusk'), call(`dvopen(${n})`));

const SCREENS = [
  ['home', 'body', then(only([['browser']]), call('initbrowser()'), appear)],
  ...websites.map(([name, id]) => [name, 'body', site(id)]),
  ['company-products', 'body', tab(2)],
  ['company-contact', 'body', tab(3)],
  ['company-notice', '#dvwarning', then(tab(3), call('sendmessagetodv()'))],
  [
    'company-sent',
    '#dvwarning',
    then(
      tab(3),
      call(`(() => {
        document.getElementById('dvcontactname').value = '林';
        document.getElementById('dvcontactsalutation').value = '女士';
        document.getElementById('dvcontactemail').value = 'lin@example.org';
        document.getElementById('dvcontactcontent').value = '你好';
        sendmessagetodv();
      })()`),
    ),
  ],
  ['boredbutton-idea', 'body', then(site('brw-boredbutton-dusk'), call('getrandomidea()'))],
  [
    'entitytest-marks',
    'body',
    then(site('brw-entitytest-dusk'), call("document.getElementById('submit-btn').click()"), (page) =>
      page.clock.runFor(150),
    ),
  ],
  [
    'entitytest-result',
    'body',
    then(
      site('brw-entitytest-dusk'),
      call(`(() => {
        document.querySelectorAll('#brw-entitytest-dusk .options').forEach((o) => o.querySelector('input').click());
        document.getElementById('submit-btn').click();
        const area = document.getElementById('browsermaincontents');
        area.scrollTop = area.scrollHeight;
      })()`),
    ),
  ],
  [
    'favorites-list',
    'body',
    then(call("updateBooleanConfig('favoriteurl', defaultBooleanConfig.favoriteurl)"), site('favorite')),
  ],
  ['favorites-add', '#addfavorite', then(site('favorite'), call("showScreen('addfavorite', 'flex')"))],
  [
    'favorites-notice',
    '#favoritewarning',
    then(site('favorite'), call("showScreen('addfavorite', 'flex'); addfavorite()")),
  ],
];

module.exports = { name: 'browser', open: openDesktop, screens: SCREENS };
