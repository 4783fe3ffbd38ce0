// Text entry on every input method: the messenger's masked passwords hold exactly what the
// player entered, whether typed, inserted by an on-screen keyboard, composed by an input
// method or replaced by a suggestion; the other answer fields take compositions whose
// committing Enter does nothing; on phones the field being typed into stays in sight above
// the keyboard, and turning the phone keeps everything on screen.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, devices } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

const { answers } = JSON.parse(fs.readFileSync(path.join(__dirname, '../../config/settings.json'), 'utf8'));
const phone = (name) => {
  const { defaultBrowserType, ...descriptor } = devices[name];
  return descriptor;
};

// A booted desktop, time frozen; `record` changes the stored record.
async function openDesktop(page, record = {}) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true, ...record }) } });
  await page.clock.runFor(10290);
}

async function openMessenger(page) {
  await openDesktop(page);
  await page.evaluate(() => openfolder('exe', 'mainoscontent'));
  await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
  await expect(page.locator('#dvos_login')).toBeVisible();
}

// What a keyboard or an input method does to the focused field. Composition steps use the
// input method interface of the browser, as a composing keyboard does; timers are let run
// after each step, since the time of the page stands still.
const keys = (text) => ['keys', text];
const press = (key) => ['press', key];
const insert = (text) => ['insert', text];
const compose = (...texts) => ['compose', texts];
const commit = (text) => ['commit', text];
const cancel = () => ['cancel'];
// Reopens the last `count` characters of the field as a composition showing `text`, as a
// keyboard's suggestion for the word before the caret does.
const recompose = (count, text) => ['recompose', count, text];

async function perform(page, cdp, field, steps) {
  for (const [kind, ...args] of steps) {
    if (kind === 'keys') await field.pressSequentially(args[0]);
    else if (kind === 'press') await field.press(args[0]);
    else if (kind === 'insert' || kind === 'commit') await cdp.send('Input.insertText', { text: args[0] });
    else if (kind === 'cancel')
      await cdp.send('Input.imeSetComposition', { text: '', selectionStart: 0, selectionEnd: 0 });
    else if (kind === 'compose') {
      for (const text of args[0]) {
        await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
      }
    } else if (kind === 'recompose') {
      const [count, text] = args;
      const length = (await field.inputValue()).length;
      await cdp.send('Input.imeSetComposition', {
        text,
        selectionStart: text.length,
        selectionEnd: text.length,
        replacementStart: length - count,
        replacementEnd: length,
      });
    }
    await page.clock.runFor(1);
  }
}

// [case, what the player does, what the buffer then holds]
const MASKED_CASES = [
  ['plain keys', [keys('1123greyhound')], '1123greyhound'],
  [
    'an on-screen keyboard inserting characters and words',
    [insert('1'), insert('123'), insert('grey'), insert('hound')],
    '1123greyhound',
  ],
  [
    'a growing composition committed',
    [
      keys('1123'),
      compose('g', 'gr', 'gre', 'grey', 'greyh', 'greyho', 'greyhou', 'greyhoun', 'greyhound'),
      commit('greyhound'),
    ],
    '1123greyhound',
  ],
  [
    'two compositions in a row',
    [compose('gr', 'grey'), commit('grey'), compose('ho', 'hound'), commit('hound')],
    'greyhound',
  ],
  [
    'a pinyin composition committed as characters',
    [keys('ab'), compose('m', 'mi', 'mim', 'mima'), commit('密码'), keys('c')],
    'ab密码c',
  ],
  [
    'a composition replaced by a suggestion before it is committed',
    [keys('1123'), compose('g', 'gr', 'gry'), commit('greyhound')],
    '1123greyhound',
  ],
  [
    'a composition corrected while it is composed',
    [compose('g', 'ge', 'gey', 'greyh'), compose('greyhound'), commit('greyhound')],
    'greyhound',
  ],
  [
    'a composition shortened by its own Backspace',
    [compose('g', 'gx', 'g', 'gr'), commit('gr'), keys('eyhound')],
    'greyhound',
  ],
  [
    'a committed word replaced by a suggestion',
    [keys('1123greyhund'), recompose(8, 'greyhound'), commit('greyhound')],
    '1123greyhound',
  ],
  [
    'a committed word replaced by a shorter one',
    [insert('1123'), insert('greyhounds'), recompose(10, 'grey'), commit('grey')],
    '1123grey',
  ],
  ['a composition, then Backspace', [compose('a', 'ab', 'abc'), commit('abc'), press('Backspace')], 'ab'],
  [
    'Backspace on an empty field',
    [press('Backspace'), keys('ab'), press('Backspace'), press('Backspace'), press('Backspace')],
    '',
  ],
  [
    'the caret moved into the middle',
    [
      keys('1123grey'),
      press('ArrowLeft'),
      press('ArrowLeft'),
      keys('ho'),
      press('Home'),
      compose('u', 'un'),
      commit('und'),
    ],
    '1123greyhound',
  ],
  [
    'Backspace with several asterisks selected',
    [
      keys('1123greyhoundx'),
      press('Shift+ArrowLeft'),
      press('Shift+ArrowLeft'),
      press('Shift+ArrowLeft'),
      press('Backspace'),
    ],
    '1123greyhound',
  ],
  ['a key typed over a selection', [keys('1123greyhoun'), press('Shift+Home'), keys('d')], '1123greyhound'],
  ['an asterisk typed', [keys('a*'), press('Shift+ArrowLeft'), keys('*')], 'a**'],
  ['a cancelled composition', [keys('1123'), compose('g', 'gr', 'gre'), cancel(), keys('greyhound')], '1123greyhound'],
];

// The table on the sign-in field; the field shows asterisks only, and the composing text
// is hidden behind discs while it is composed.
async function checkMaskedTable(page) {
  await openMessenger(page);
  const cdp = await page.context().newCDPSession(page);
  const field = page.locator('#dvnm_login_pswd');
  const hidden = () => field.evaluate((e) => getComputedStyle(e).webkitTextSecurity);
  for (const [name, steps, expected] of MASKED_CASES) {
    await page.evaluate(() => clearAllInputs());
    await field.click();
    await perform(page, cdp, field, steps);
    expect(await page.evaluate(() => getPassword()), name).toBe(expected);
    expect(await field.inputValue(), name).toBe('*'.repeat(expected.length));
    expect(await hidden(), name).toBe('none');
  }

  // While composing, the input method's text stays as it is, behind discs.
  await page.evaluate(() => clearAllInputs());
  await field.click();
  await perform(page, cdp, field, [keys('11'), compose('g', 'gr')]);
  expect(await field.inputValue()).toBe('**gr');
  expect(await hidden()).toBe('disc');
  await perform(page, cdp, field, [commit('grey')]);
  expect(await field.inputValue()).toBe('******');
  expect(await hidden()).toBe('none');
}

test.describe('masked password entry', () => {
  test('the buffer holds exactly what was entered, on every input method', async ({ page }) => {
    await checkMaskedTable(page);
  });

  test('the right password typed by composition signs in; a composed registration password counts its real length', async ({
    page,
  }) => {
    await openMessenger(page);
    const cdp = await page.context().newCDPSession(page);
    await page.locator('#dvnm_login_usnm').click();
    await perform(page, cdp, page.locator('#dvnm_login_usnm'), [insert(answers.messengerHandle)]);
    const field = page.locator('#dvnm_login_pswd');
    await field.click();
    const password = answers.messengerPassword;
    const letters = password.replace(/^\d+/, '');
    const growing = [...letters].map((_, i) => letters.slice(0, i + 1));
    await perform(page, cdp, field, [insert(password.slice(0, -letters.length)), compose(...growing), commit(letters)]);
    await page.locator('#dvos_login .dvos_button button').click();
    await expect(page.locator('#dvnmafterlogin')).toBeVisible();

    // Registration: eight composed characters are too short, nine pass the length check.
    await page.locator('#dvnmafterlogin > .close').click();
    await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
    await page.locator('#dvos_login .dvos_link .link', { hasText: '获取新的账户' }).click();
    await page.locator('#dvnm_reg_usnm').fill('wanderer1985');
    const reg = page.locator('#dvnm_reg_pswd');
    for (const [word, message] of [
      ['wanderer', '密码必须大于8个字符！'],
      ['wanderers', '请输入邮箱！'],
    ]) {
      await page.evaluate(() => (realValue2 = document.getElementById('dvnm_reg_pswd').value = ''));
      await reg.click();
      await perform(page, cdp, reg, [compose(...[...word].map((_, i) => word.slice(0, i + 1))), commit(word)]);
      expect(await page.evaluate(() => getPassword2())).toBe(word);
      await page.locator('#dvnm_reg_verifybutton').click();
      await expect(page.locator('#dvnm_warn_content')).toHaveText(message);
      await page.locator('#dvnm_reg_close').click();
    }
  });
});

// [field, how its screen is brought up, what the player does before Enter, the text that
// Enter commits, the field's value then]
const openBrowser = "openfolder('browser', 'mainoscontent'); initbrowser()";
const ANSWER_FIELDS = [
  ['#zippasswordinput', "openfolder('zip', 'mainoscontent')", [keys('5248'), compose('0', '09')], '0936', '52480936'],
  [
    '#zippasswordinput2',
    "openfolder('zip2', 'mainoscontent')",
    [keys('842'), compose('K', 'KE', 'KES')],
    'KESTREL',
    '842KESTREL',
  ],
  [
    '#dvnm_login_usnm',
    "openfolder('dvnm', 'mainoscontent'); openregister(2)",
    [compose('g', 'ge', 'geo')],
    'geoffrey',
    'geoffrey',
  ],
  [
    '#dvnm_reg_usnm',
    "openfolder('dvnm', 'mainoscontent'); openregister(1)",
    [keys('ab'), compose('l', 'lv', 'lvx')],
    '旅行者',
    'ab旅行者',
  ],
  [
    '#dvnm_reg_email',
    "openfolder('dvnm', 'mainoscontent'); openregister(1)",
    [compose('w', 'wa', 'wan')],
    'wanderer',
    'wanderer',
  ],
  [
    '#dvnm_reg_regcode',
    "openfolder('dvnm', 'mainoscontent'); openregister(1)",
    [keys('Ab'), compose('c', 'cD')],
    'cD3',
    'AbcD3',
  ],
  ['#dvcontactname', openBrowser + '; dvopen(3)', [compose('z', 'zh', 'zhang')], '张', '张'],
  ['#dvcontactsalutation', openBrowser + '; dvopen(3)', [compose('x', 'xi', 'xian', 'xiansheng')], '先生', '先生'],
  ['#dvcontactemail', openBrowser + '; dvopen(3)', [keys('a@b.'), compose('d', 'du')], 'dusk', 'a@b.dusk'],
  ['#dvcontactcontent', openBrowser + '; dvopen(3)', [keys('Hq7'), compose('n', 'ni', 'nih')], '你好', 'Hq7你好'],
  ['#browserAddress', openBrowser, [press('End'), compose('x', 'xy')], 'xyz', 'http://brw.duskvane.duskxyz'],
  [
    '#favoritename',
    openBrowser + "; topage('favorite'); showScreen('addfavorite', 'flex')",
    [compose('s', 'sh', 'shou')],
    '首页',
    '首页',
  ],
  [
    '#favoriteurl',
    openBrowser + "; topage('favorite'); showScreen('addfavorite', 'flex')",
    [keys('brw.'), compose('d', 'du')],
    'duskvane',
    'brw.duskvane',
  ],
];

test('composition in every answer field: Enter that commits it does nothing else', async ({ page }) => {
  await openDesktop(page);
  const cdp = await page.context().newCDPSession(page);
  // What the player could see change: the markup of the page with its inline styles and
  // classes (the clock's time aside), and where the browser is.
  const look = () =>
    page.evaluate(() => [
      document.body.innerHTML.replace(/<div id="clocktime">[^<]*/, ''),
      typeof currentPageId === 'undefined' ? null : currentPageId,
    ]);
  for (const [selector, open, steps, committed, expected] of ANSWER_FIELDS) {
    await page.evaluate(open);
    await page.clock.runFor(60);
    const field = page.locator(selector);
    await expect(field, selector).toBeVisible();
    await field.click();
    await perform(page, cdp, field, steps);
    const before = await look();
    // An input method takes the Enter that commits its text: the page sees key 229.
    await cdp.send('Input.dispatchKeyEvent', {
      type: 'rawKeyDown',
      windowsVirtualKeyCode: 229,
      key: 'Process',
      code: 'Enter',
    });
    await cdp.send('Input.insertText', { text: committed });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: 13, key: 'Enter', code: 'Enter' });
    await page.clock.runFor(1500);
    await expect(field, selector).toHaveValue(expected);
    expect(await look(), selector).toEqual(before);
    await page.evaluate(() => {
      clearAllInputs();
      document.getElementById('dvcontactcontent').value = '';
      document.querySelectorAll('#explorer .folder, #browser, #dvnm').forEach((w) => hideScreen(w.id));
      showScreen('mainoscontent', 'flex');
    });
  }
});

test.describe('on a phone', () => {
  test.use(phone('Galaxy S5'));

  test('the masked entry holds what was entered', async ({ page }) => {
    await checkMaskedTable(page);
  });

  // [field, how its screen is brought up]
  const LOW_FIELDS = [
    ['#dvnm_reg_regcode', "openfolder('dvnm', 'mainoscontent'); openregister(1)"],
    ['#dvnm_login_pswd', "openfolder('dvnm', 'mainoscontent'); openregister(2)"],
    ['#zippasswordinput2', "openfolder('zip2', 'mainoscontent')"],
    ['#dvcontactemail', openBrowser + '; dvopen(3)'],
    ['#dvcontactcontent', openBrowser + '; dvopen(3)'],
    ['#favoriteurl', openBrowser + "; topage('favorite'); showScreen('addfavorite', 'flex')"],
  ];

  test('the field being typed into stays in sight when the keyboard comes up', async ({ page }) => {
    await openDesktop(page);
    const screen = page.viewportSize();
    // Whether the field's first line is in sight, within the screen left above the
    // keyboard and not clipped by the box it scrolls in, and whether the page itself has
    // scrolled.
    const sight = (selector) =>
      page.evaluate((selector) => {
        const field = document.querySelector(selector);
        const r = field.getBoundingClientRect();
        const v = window.visualViewport;
        const line = Math.min(r.height, 30);
        return {
          inSight:
            r.top >= v.offsetTop - 0.5 &&
            r.top + line <= v.offsetTop + v.height + 0.5 &&
            document.elementFromPoint(r.left + r.width / 2, r.top + line / 2) === field &&
            document.elementFromPoint(r.left + r.width / 2, r.top + line - 2) === field,
          pageScrolled: document.scrollingElement.scrollTop + document.body.scrollTop,
        };
      }, selector);
    for (const [selector, open] of LOW_FIELDS) {
      await page.evaluate(open);
      await page.clock.runFor(60);
      const field = page.locator(selector);
      await field.click();
      // A keyboard with its suggestion bar takes the lower 300 px.
      await page.setViewportSize({ width: screen.width, height: screen.height - 300 });
      await expect.poll(() => sight(selector), selector).toEqual({ inSight: true, pageScrolled: 0 });
      await expect(field, selector).toBeFocused();
      await page.setViewportSize(screen);
      await page.evaluate(() => {
        document.querySelectorAll('#explorer .folder, #browser, #dvnm').forEach((w) => hideScreen(w.id));
        showScreen('mainoscontent', 'flex');
      });
    }
  });

  // [how the new address is entered over the selected one, what the field then holds]
  const NEW_ADDRESSES = [
    [[keys('brw.boredbutton.dusk')], 'brw.boredbutton.dusk'],
    [[compose('b', 'br', 'brw', 'brw.d', 'brw.dog'), commit('brw.dog')], 'brw.dog'],
    [[insert('brw.'), compose('d', 'du'), commit('dusk')], 'brw.dusk'],
  ];

  test('a tap into the address field selects the address for typing over; a mouse places the caret', async ({
    page,
  }) => {
    await openDesktop(page);
    await page.evaluate(openBrowser);
    await page.clock.runFor(60);
    const cdp = await page.context().newCDPSession(page);
    const field = page.locator('#browserAddress');
    // The field's end, past its text, and a place outside it that takes the focus away.
    const box = await field.boundingBox();
    const end = [box.x + box.width - 6, box.y + box.height / 2];
    const label = await page.locator('.dvos_explorer_addressbar > span').first().boundingBox();
    const away = [label.x + label.width / 2, label.y + label.height / 2];
    const pen = async ([x, y]) => {
      for (const [type, buttons] of [
        ['mousePressed', 1],
        ['mouseReleased', 0],
      ])
        await cdp.send('Input.dispatchMouseEvent', {
          type,
          x,
          y,
          button: 'left',
          buttons,
          clickCount: 1,
          pointerType: 'pen',
        });
    };
    const selection = () =>
      field.evaluate((e) => [document.activeElement === e, e.selectionStart, e.selectionEnd, e.value.length]);
    const leave = async () => {
      await page.touchscreen.tap(...away);
      await expect(field).not.toBeFocused();
    };

    for (const [steps, expected] of NEW_ADDRESSES) {
      await leave();
      const before = await field.inputValue();
      await page.touchscreen.tap(box.x + box.width / 3, end[1]);
      expect(await selection(), expected).toEqual([true, 0, before.length, before.length]);
      await perform(page, cdp, field, steps);
      await expect(field, expected).toHaveValue(expected);
    }
    const n = NEW_ADDRESSES[NEW_ADDRESSES.length - 1][1].length;
    // A further tap in the focused field places the caret where it lands, here at the end.
    await leave();
    await page.touchscreen.tap(box.x + box.width / 3, end[1]);
    expect(await selection()).toEqual([true, 0, n, n]);
    await page.touchscreen.tap(...end);
    expect(await selection()).toEqual([true, n, n, n]);
    // A pen's tap selects as a finger's does.
    await leave();
    await pen(end);
    expect(await selection()).toEqual([true, 0, n, n]);
    // A mouse click puts the caret where it clicks, here at the end.
    await leave();
    await page.mouse.click(...end);
    expect(await selection()).toEqual([true, n, n, n]);
  });

  test('turning the phone keeps every open window, the typed text and the progress', async ({ page }) => {
    await openDesktop(page, { bool2: true, bool5: true });
    const cdp = await page.context().newCDPSession(page);
    await page.evaluate(() => {
      openfolder('dvnm', 'mainoscontent');
      opennotebook();
      frontview('notebook');
      window.sameDocument = true;
    });
    await page.locator('#notebooktextarea').fill('1123 灰狗');
    await page.evaluate(() => hideScreen('notebook'));
    const handle = page.locator('#dvnm_login_usnm');
    await handle.click();
    await perform(page, cdp, handle, [keys('geoffrey'), compose('p', 'pa', 'par')]);
    const password = page.locator('#dvnm_login_pswd');
    await password.click();
    await perform(page, cdp, password, [keys('1123'), compose('gr', 'grey'), commit('grey')]);
    await page.evaluate(() => opennotebook());
    // What must survive: windows shown, field texts, the password buffer and the record.
    const state = () =>
      page.evaluate(() => ({
        sameDocument: window.sameDocument === true,
        shown: ['dvnm', 'dvos_login', 'notebook', 'mainoscontent', 'exe'].map(
          (id) => id + ':' + (getComputedStyle(document.getElementById(id)).display !== 'none'),
        ),
        fields: ['dvnm_login_usnm', 'dvnm_login_pswd', 'notebooktextarea'].map(
          (id) => document.getElementById(id).value,
        ),
        password: getPassword(),
        record: localStorage.getItem('booleanConfig'),
      }));
    const before = await state();
    expect([before.fields, before.password]).toEqual([['geoffreypar', '********', '1123 灰狗'], '1123grey']);
    for (const size of [
      { width: 640, height: 360 },
      { width: 360, height: 640 },
    ]) {
      await page.setViewportSize(size);
      await page.clock.runFor(100);
      expect(await state(), JSON.stringify(size)).toEqual(before);
    }
  });
});
