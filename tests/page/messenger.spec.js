// The messenger's sign-in and registration: the one account, the masked passwords, the
// avatar preview, the registration's checks, its mails and its cooldown.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord } = require('./game');
const { lineBreaks } = require('./line_breaks');

const { answers } = JSON.parse(fs.readFileSync(path.join(__dirname, '../../config/settings.json'), 'utf8'));
const RELAY = 'http://127.0.0.1:8080/send-email';
const cors = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Content-Type',
  'Access-Control-Expose-Headers': 'Retry-After',
};
const picture = (name) =>
  'data:image/png;base64,' +
  fs.readFileSync(path.join(__dirname, '../../src/messenger/pictures', name)).toString('base64');

// A fake relay: `reply` answers each request (default: success with a code); the parsed
// bodies are recorded.
async function fakeRelay(page, state = {}) {
  const bodies = [];
  state.reply = state.reply || ((route) => route.fulfill({ json: { success: true }, headers: cors }));
  await page.route(RELAY, async (route) => {
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    bodies.push(JSON.parse(route.request().postData()));
    return state.reply(route);
  });
  return bodies;
}

const withCode = (code) => (route) => route.fulfill({ json: { success: true, verificationCode: code }, headers: cors });

async function openMessenger(page, options = {}) {
  await openGame(page, {
    frozenClock: true,
    storage: { booleanConfig: installedRecord({ bool4: true, ...(options.record || {}) }), ...(options.storage || {}) },
  });
  await page.clock.runFor(10290);
  await page.evaluate(() => openfolder('exe', 'mainoscontent'));
  await reopen(page);
}

// Closes the messenger if it is open and opens it again from its icon, as a player would.
async function reopen(page) {
  if (await page.locator('#dvnm').isVisible()) await page.locator('#dvnm > .close').click();
  await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
  await expect(page.locator('#dvos_login')).toBeVisible();
}

const warning = (page) => page.locator('#dvnm_warn_content');

// The message the warning box shows after a click, which is then closed.
async function warnedAfter(page, selector) {
  await page.locator(selector).click();
  await expect(page.locator('#dvnm_warn_block')).toBeVisible();
  const text = await warning(page).textContent();
  await page.locator('#dvnm_reg_close').click();
  return text;
}

test.describe('sign-in', () => {
  test('only the one account signs in, exactly as written', async ({ page }) => {
    await openMessenger(page);
    const handle = answers.messengerHandle;
    const password = answers.messengerPassword;
    const wrong = '用户名或密码错误，请重试。';
    // [handle, password typed, message (null: signed in)]
    const cases = [
      ['', '', '请输入用户名！'],
      ['', password, '请输入用户名！'],
      [handle, '', '请输入密码！'],
      [handle, 'greyhound1123', wrong],
      [handle, password.toUpperCase(), wrong],
      [handle, password + ' ', wrong],
      [handle + ' ', password, wrong],
      [handle.toUpperCase(), password, wrong],
      [handle, password, null],
    ];
    for (const [name, secret, message] of cases) {
      await reopen(page);
      await page.locator('#dvnm_login_usnm').pressSequentially(name);
      await page.locator('#dvnm_login_pswd').pressSequentially(secret);
      const label = JSON.stringify([name, secret]);
      if (message) {
        expect(await warnedAfter(page, '#dvos_login .dvos_button button'), label).toBe(message);
      } else {
        await page.locator('#dvos_login .dvos_button button').click();
        await expect(page.locator('#dvnmafterlogin'), label).toBeVisible();
        await expect(page.locator('#dvnm')).toBeHidden();
        await expect(page.locator('#dvnm_warn_block')).toBeHidden();
      }
    }
    // Signing in is not remembered: the next opening starts at sign-in again.
    await page.locator('#dvnmafterlogin > .close').click();
    await reopen(page);
  });

  test('the password field shows only asterisks and appends wherever the caret is', async ({ page }) => {
    await openMessenger(page);
    const password = answers.messengerPassword;
    const field = page.locator('#dvnm_login_pswd');
    await page.locator('#dvnm_login_usnm').fill(answers.messengerHandle);
    await field.pressSequentially(password);
    await field.press('Backspace');
    await expect(field).toHaveValue('*'.repeat(password.length - 1));
    await field.pressSequentially(password.slice(-1));
    await expect(field).toHaveValue('*'.repeat(password.length));
    await page.locator('#dvos_login .dvos_button button').click();
    await expect(page.locator('#dvnmafterlogin')).toBeVisible();

    // The caret moved into the middle: typing still goes to the end of the real text.
    await page.locator('#dvnmafterlogin > .close').click();
    await reopen(page);
    await page.locator('#dvnm_login_usnm').fill(answers.messengerHandle);
    await field.pressSequentially(password.slice(0, 6));
    await field.press('ArrowLeft');
    await field.press('ArrowLeft');
    await field.pressSequentially(password.slice(6));
    expect(await field.inputValue()).toBe('*'.repeat(password.length));
    expect(await page.evaluate(() => getPassword())).toBe(password);
    await page.locator('#dvos_login .dvos_button button').click();
    await expect(page.locator('#dvnmafterlogin')).toBeVisible();
  });

  test('the avatar follows the handle 1.2 s after the last key', async ({ page }) => {
    await openMessenger(page);
    const avatar = page.locator('#loginavatar');
    const handle = page.locator('#dvnm_login_usnm');
    const shown = () => avatar.getAttribute('src');
    expect(await shown()).toBe(picture('avatar-default.png'));
    await handle.pressSequentially('rickythegroovy');
    await page.clock.runFor(1199);
    expect(await shown()).toBe(picture('avatar-default.png'));
    await page.clock.runFor(1);
    expect(await shown()).toBe(picture('avatar-ricky.png'));

    // Emptying the fields fires no input: the picture stays.
    await page.evaluate(() => clearAllInputs());
    await page.clock.runFor(1300);
    expect(await shown()).toBe(picture('avatar-ricky.png'));

    for (const [typed, expected] of [
      ['lindamitchell67', 'avatar-default.png'],
      [answers.messengerHandle, 'avatar-player.png'],
      ['someone', 'avatar-default.png'],
      ['arthurdavid777', 'avatar-david.png'],
    ]) {
      await page.evaluate(() => clearAllInputs());
      await handle.pressSequentially(typed);
      await page.clock.runFor(1200);
      expect(await shown(), typed).toBe(picture(expected));
    }
  });

  test('a warning stays over the reopened messenger, whose fields are empty', async ({ page }) => {
    await openMessenger(page);
    await page.locator('#dvnm_login_usnm').fill('someone');
    await page.locator('.dvos_link .link', { hasText: '忘记密码了？' }).click();
    await expect(warning(page)).toHaveText('系统故障，请联系网站管理员。');
    await page.locator('#dvnm > .close').click();
    await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
    await expect(page.locator('#dvnm_warn_block')).toBeVisible();
    await expect(page.locator('#dvnm_login_usnm')).toHaveValue('');
    // The warning box shows text, never markup.
    await page.evaluate(() => openWarn('<b>粗</b>'));
    await expect(warning(page)).toHaveText('<b>粗</b>');
  });
});

test.describe('registration', () => {
  async function openRegistration(page, options) {
    await openMessenger(page, options);
    await page.evaluate(() => (document.getElementById('calculatordisplay').value = '1+1'));
    await page.locator('.dvos_link .link', { hasText: '获取新的账户' }).click();
    await expect(page.locator('#dvos_register')).toBeVisible();
    // Every text field of the page is emptied, not only the messenger's.
    await expect(page.locator('#calculatordisplay')).toHaveValue('');
  }

  // Fills the form; the password goes through the masked entry key by key.
  async function fillRegistration(page, { handle = '', password = '', email = '', code = '' }) {
    await page.evaluate(() => clearAllInputs());
    for (const [id, value] of [
      ['dvnm_reg_usnm', handle],
      ['dvnm_reg_email', email],
      ['dvnm_reg_regcode', code],
    ])
      if (value) await page.locator('#' + id).fill(value);
    if (password) await page.locator('#dvnm_reg_pswd').pressSequentially(password);
  }

  const good = { handle: 'wanderer42', password: 'almondwater', email: 'me@example.org' };

  test('confirming checks each step in order and stops at the first failure', async ({ page }) => {
    const relay = {};
    const bodies = await fakeRelay(page, relay);
    await openRegistration(page);
    // [form, message]
    const cases = [
      [{}, '请输入账号！'],
      [{ handle: 'abcdefgh' }, '用户名必须大于8个字符！'],
      // A character outside the basic plane counts twice: 7 characters, 8 units.
      [{ handle: '𝒜bcdefg' }, '用户名必须大于8个字符！'],
      [{ handle: '𝒜bcdefgh' }, '请输入密码！'],
      ...[
        'geoffreyparker5902',
        'arthurdavid777',
        'pamelareynolds9',
        'rickythegroovy',
        'lindamitchell67',
        'tronaldjjdump',
      ].map((handle) => [{ handle, password: 'x', email: 'x', code: 'x' }, '账号已被注册！']),
      [{ handle: 'Rickythegroovy' }, '请输入密码！'],
      [{ handle: 'rickythegrooVy' }, '请输入密码！'],
      [{ handle: good.handle, password: 'abcdefgh' }, '密码必须大于8个字符！'],
      [{ handle: good.handle, password: good.password }, '请输入邮箱！'],
      [{ ...good, email: 'not an address' }, '请输入验证码！'],
      [{ ...good, code: 'Ab3dEf' }, '验证码错误！'],
    ];
    for (const [form, message] of cases) {
      await fillRegistration(page, form);
      expect(await warnedAfter(page, '#dvnm_reg_verifybutton'), JSON.stringify(form)).toBe(message);
    }
    expect(bodies).toEqual([]);

    // A code from a successful answer: other case fails, the exact code registers.
    relay.reply = withCode('Ab3dEf');
    await fillRegistration(page, good);
    expect(await warnedAfter(page, '#sendCodeBtn')).toBe('验证码发送成功，请注意在邮箱中查收。');
    await expect.poll(() => page.evaluate(() => randomcode)).toBe('Ab3dEf');
    expect(bodies).toEqual([{ to: good.email, scenario: 1, name: '', sex: '', language: 'zh-Hans' }]);
    expect(JSON.parse(await storedRecord(page)).email).toBe(good.email);

    await page.locator('#dvnm_reg_regcode').fill('ab3def');
    expect(await warnedAfter(page, '#dvnm_reg_verifybutton')).toBe('验证码错误！');
    // The code is not bound to its address: the address in the field gets mail 2.
    await page.locator('#dvnm_reg_email').fill('other@example.org');
    await page.locator('#dvnm_reg_regcode').fill('Ab3dEf');
    await page.locator('#dvnm_reg_verifybutton').click();
    await expect(warning(page)).toHaveText('注册失败，请联系网站管理员。');
    expect(await page.evaluate(() => localStorage.getItem('isReg'))).toBe('true');
    expect(bodies[1]).toEqual({ to: 'other@example.org', scenario: 2, name: '', sex: '', language: 'zh-Hans' });
    expect(JSON.parse(await storedRecord(page)).email).toBe('other@example.org');
    await page.locator('#dvnm_reg_close').click();

    // From now on every confirmation fails the same way, even with nothing filled in.
    for (const form of [{}, { ...good, code: 'Ab3dEf' }]) {
      await fillRegistration(page, form);
      expect(await warnedAfter(page, '#dvnm_reg_verifybutton')).toBe('注册系统故障，请联系网站管理员。');
    }
    expect(bodies).toHaveLength(2);
    // A code request now goes to the stored address, whatever the field holds.
    await page.clock.runFor(61000);
    await page.locator('#dvnm_reg_email').fill('third@example.org');
    await warnedAfter(page, '#sendCodeBtn');
    await expect.poll(() => bodies.length).toBe(3);
    expect(bodies[2]).toEqual({ to: 'other@example.org', scenario: 1, name: '', sex: '', language: 'zh-Hans' });
  });

  test('the warning box leaves no character or two alone on its last line', async ({ page }) => {
    await openMessenger(page);
    const faults = [];
    for (const message of ['验证码发送成功，请注意在邮箱中查收。', '请输入有效的邮箱格式，如：wanderer@example.dusk']) {
      await page.evaluate((message) => openWarn(message), message);
      for (const place of await lineBreaks(page, '#dvnm_warn_content'))
        if (Array.from(place.text).length - place.at <= 2) faults.push(place.wrapped);
    }
    expect(faults).toEqual([]);
  });

  test('the code button takes only an address of the shared shape', async ({ page }) => {
    const bodies = await fakeRelay(page);
    await openRegistration(page);
    const refused = '请输入有效的邮箱格式，如：wanderer@example.dusk';
    // [address, accepted]
    const cases = [
      ['', false],
      ['a@b', false],
      ['a@b.', false],
      ['a@.c', false],
      ['a b@c.d', false],
      ['a@b@c.d', false],
      ['a@b.c d', false],
      ['a@b.c', true],
    ];
    for (const [address, accepted] of cases) {
      await page.evaluate(() => clearAllInputs());
      if (address) await page.locator('#dvnm_reg_email').fill(address);
      const before = bodies.length;
      expect(await warnedAfter(page, '#sendCodeBtn'), address).toBe(
        accepted ? '验证码发送成功，请注意在邮箱中查收。' : refused,
      );
      if (!accepted) {
        await expect(page.locator('#sendCodeBtn')).toBeEnabled();
        expect(bodies.length).toBe(before);
      }
    }
    await expect.poll(() => bodies.length).toBe(1);
  });

  test('the code button waits 61 s, counting 60 down to 1', async ({ page }) => {
    const bodies = await fakeRelay(page);
    await openRegistration(page);
    const button = page.locator('#sendCodeBtn');
    await page.locator('#dvnm_reg_email').fill('me@example.org');
    await warnedAfter(page, '#sendCodeBtn');
    await expect(button).toBeDisabled();
    await expect(button).toHaveText('发送验证码');
    await page.clock.runFor(1000);
    await expect(button).toHaveText('等待60秒');
    // A second click does nothing while the button is disabled.
    await page.evaluate(() => document.getElementById('sendCodeBtn').click());
    await expect(page.locator('#dvnm_warn_block')).toBeHidden();
    await page.clock.runFor(58000);
    await expect(button).toHaveText('等待2秒');
    await page.clock.runFor(1000);
    await expect(button).toHaveText('等待1秒');
    await expect(button).toBeDisabled();
    // The cooldown runs on while the messenger is closed.
    await page.locator('#dvnm > .close').click();
    await page.clock.runFor(1000);
    await page.locator('#exe .dvos_icon', { hasText: 'DVNM.APP' }).click();
    await page.locator('.dvos_link .link', { hasText: '获取新的账户' }).click();
    await expect(button).toHaveText('发送验证码');
    await expect(button).toBeEnabled();
    expect(bodies).toHaveLength(1);
    // Asked for by other means during a cooldown, a code is refused with a message.
    await page.locator('#dvnm_reg_email').fill('me@example.org');
    await page.evaluate(() => startCooldown());
    await page.evaluate(() => verifyEmail());
    await expect(warning(page)).toHaveText('请等待1分钟后再发送验证码！');
    expect(bodies).toHaveLength(1);
  });

  test('a refusing or unreachable relay is told to the player, and nothing typed is lost', async ({ page }) => {
    const relay = {};
    const bodies = await fakeRelay(page, relay);
    await openRegistration(page);
    await fillRegistration(page, good);
    // [relay's answer, message that follows the first one]
    const cases = [
      [
        (route) =>
          route.fulfill({
            status: 429,
            json: { success: false, message: 'too many mails to this address, try again later' },
            headers: { ...cors, 'Retry-After': '120' },
          }),
        '验证码未能发出：发送过于频繁，请在约 2 分钟后重试。',
      ],
      [
        (route) => route.fulfill({ status: 400, json: { success: false, message: 'bad address' }, headers: cors }),
        '验证码未能发出：邮件服务器拒绝了这个请求，请检查邮箱地址。（服务器回复：bad address）',
      ],
      [(route) => route.abort('connectionrefused'), '验证码未能发出：无法连接邮件服务器，请检查网络后重试。'],
    ];
    for (const [answer, message] of cases) {
      relay.reply = answer;
      await page.locator('#sendCodeBtn').click();
      await expect(warning(page)).toHaveText(message);
      await page.locator('#dvnm_reg_close').click();
      await page.clock.runFor(61000);
    }
    expect(await page.evaluate(() => randomcode)).toBeUndefined();

    // The registration's own mail refused: not registered, the form kept, confirm again.
    relay.reply = withCode('Qw7eRt');
    await page.locator('#sendCodeBtn').click();
    await expect.poll(() => page.evaluate(() => randomcode)).toBe('Qw7eRt');
    await page.locator('#dvnm_reg_close').click();
    await page.locator('#dvnm_reg_regcode').fill('Qw7eRt');
    relay.reply = (route) => route.abort('connectionrefused');
    await page.locator('#dvnm_reg_verifybutton').click();
    await expect(warning(page)).toHaveText('注册信息未能提交：无法连接邮件服务器，请检查网络后重试。');
    expect(await page.evaluate(() => localStorage.getItem('isReg'))).toBeNull();
    for (const [id, value] of [
      ['dvnm_reg_usnm', good.handle],
      ['dvnm_reg_email', good.email],
      ['dvnm_reg_regcode', 'Qw7eRt'],
    ])
      await expect(page.locator('#' + id)).toHaveValue(value);
    expect(await page.evaluate(() => getPassword2())).toBe(good.password);
    await page.locator('#dvnm_reg_close').click();
    relay.reply = (route) => route.fulfill({ json: { success: true }, headers: cors });
    await page.locator('#dvnm_reg_verifybutton').click();
    await expect(warning(page)).toHaveText('注册失败，请联系网站管理员。');
    expect(await page.evaluate(() => localStorage.getItem('isReg'))).toBe('true');
    expect(bodies.filter((b) => b.scenario === 2)).toHaveLength(2);
  });
});
