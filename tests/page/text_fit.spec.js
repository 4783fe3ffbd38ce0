// Every screen of the game in every language, in a desktop's window and a small one: no text
// cut off, running out of its box or off the screen, lying under something else or making a
// box scroll sideways; no button's label on two lines, no word broken in two, no hint of an
// empty field cut off. English is much wider than Chinese in the pixel font.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, devices } = require('@playwright/test');
const { textFaults, withMouse } = require('./text_fit');
const { GROUPS } = require('./phone_screens');
const { only, call, then, openDesktop } = require('./phone_fit');
const { openGame } = require('./game');
const { openBrowser, showPage } = require('./browser');
const { LANGUAGES, speaking } = require('../../tools/screenshots/language');
const chromium = require('./chromium');

// With the scroll bars a desktop's browser draws, in the room they take from the page.
test.use({ launchOptions: { ...chromium, ignoreDefaultArgs: ['--hide-scrollbars'] } });

const WINDOWS = [
  [1280, 800],
  [800, 600],
];

// The subjects of the four mails in `language`, as the relay sends them.
function mailSubjects(language) {
  const root = path.resolve(__dirname, '../..');
  const dir = {
    'zh-Hans': path.join(root, 'relay/templates'),
    'zh-Hant': path.join(root, 'build/relay/templates/zh-Hant'),
    en: path.join(root, 'relay/templates/en'),
  }[language];
  return [1, 2, 3, 4].map((n) =>
    /^Subject: (.*)$/m.exec(fs.readFileSync(path.join(dir, `scenario-${n}.txt`), 'utf8'))[1].trim(),
  );
}

// The screens the phone screens leave out: the desktop's language dialog, and the web
// edition's notices (a mail taken, the offer of every other language, Safari's warning
// about its storage) and its switched-off screen.
function moreScreens(language) {
  const alone = (expression) =>
    then(call("document.querySelectorAll('#mailnotices .mailnotice').forEach((n) => n.remove())"), call(expression));
  const address = 'a.long.player.address@example.org';
  return [
    {
      name: 'language dialog',
      open: openDesktop,
      screens: [['language dialog', '#languagedialog', then(only([['mainoscontent']]), call('openlanguagedialog()'))]],
    },
    {
      name: 'web edition',
      open: (page) => openGame(page, { web: true, frozenClock: true }),
      screens: [
        ...mailSubjects(language).map((subject, i) => [
          `notice of mail ${i + 1}`,
          '#mailnotices',
          alone(`tellMailTaken(${JSON.stringify(address)}, ${JSON.stringify(subject)})`),
        ]),
        ...LANGUAGES.filter((other) => other !== language).map((other) => [
          `offer of ${other}`,
          '#mailnotices',
          alone(`offerLanguage('${other}')`),
        ]),
        ...[true, false].map((apple) => [
          `Safari's storage notice${apple ? ' on a touch device' : ''}`,
          '#mailnotices',
          alone(`(() => {
            storageMayLapse = () => true;
            onAppleTouchDevice = () => ${apple};
            storageSet(PROGRESS_NOTE_KEY, 'false');
            tellHowToKeepProgress();
          })()`),
        ]),
        ['switched off', '#poweroff', call('showPowerOff()')],
      ],
    },
  ];
}

for (const language of LANGUAGES) {
  for (const [width, height] of WINDOWS) {
    test.describe(`${language} at ${width} x ${height}`, () => {
      test.use({ viewport: { width, height } });
      for (const group of [...GROUPS, ...moreScreens(language)]) {
        test(`the texts of every screen of the ${group.name} fit`, async ({ page }) => {
          const game = withMouse(speaking(page, language));
          await group.open(game);
          expect(await page.evaluate(() => pageLanguage())).toBe(language);
          const faults = [];
          for (const [name, scope, show] of group.screens) {
            // A menu stays open only under the mouse that opened it.
            await page.mouse.move(width - 1, height - 1);
            await show(game);
            for (const fault of await textFaults(page, scope)) faults.push(`${name}: ${fault}`);
          }
          expect(faults).toEqual([]);
        });
      }
    });
  }
}

// On small screens the bored button's idea hangs below it over room kept for four lines,
// so that the button stays under the finger: every idea must fit that room.
for (const language of LANGUAGES) {
  test(`every idea of the bored button fits its four lines on a phone, in ${language}`, async ({ browser }) => {
    const { defaultBrowserType, ...phone } = devices['Galaxy S5'];
    const context = await browser.newContext(phone);
    const page = speaking(await context.newPage(), language);
    await openBrowser(page);
    await showPage(page, 'brw-boredbutton-dusk');
    const tooLong = await page.evaluate(async () => {
      await document.fonts.ready;
      const box = document.getElementById('boredbuttoncontent');
      const range = document.createRange();
      return randomideas.filter((idea) => {
        box.textContent = idea;
        range.selectNodeContents(box);
        return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size > 4;
      });
    });
    await context.close();
    expect(tooLong).toEqual([]);
  });
}

// The measure itself, on pages made to show each fault: what it must find, and a page where
// it must find nothing.
test.describe('the measure of texts that do not fit', () => {
  const FIXTURES = [
    ['nothing', '<p style="width: 20rem">Short words in a wide box.</p><button>OK</button>', null],
    [
      'a label on two lines',
      '<button style="width: 4rem">Exit Setup</button>',
      'the button "Exit Setup" breaks over 2 lines',
    ],
    [
      'text cut off',
      '<div style="width: 5rem; overflow: hidden; white-space: nowrap">A sentence far too long</div>',
      'is cut off at the side of div',
    ],
    [
      'text out of its box',
      '<div style="width: 5rem; white-space: nowrap">A sentence far too long</div>',
      'runs out of div sideways',
    ],
    [
      'a word broken',
      '<p style="width: 10ch; font: 16px monospace; word-break: break-all">Wrong username or password</p>',
      'breaks the word',
    ],
    [
      'a hint cut off',
      '<input style="width: 3rem" placeholder="Case-sensitive" />',
      'the hint "Case-sensitive" of input is cut off',
    ],
    [
      'text under a box',
      '<p>Hidden words</p><div style="position: fixed; inset: 0; background: white"></div>',
      '"Hidden words" lies under div',
    ],
    ['text off the screen', '<p style="position: fixed; left: -3rem">Gone</p>', '"Gone" runs off the screen'],
  ];
  for (const [what, markup, expected] of FIXTURES) {
    test(what, async ({ page }) => {
      await page.setContent(`<!DOCTYPE html><html lang="en"><body><main>${markup}</main></body></html>`);
      const faults = await textFaults(page, 'body');
      if (expected === null) expect(faults).toEqual([]);
      else expect(faults.join('\n')).toContain(expected);
    });
  }
});
