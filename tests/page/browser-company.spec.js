// Duskvane's home page: tabs, the contact form's checks and the code word that sends the
// ending mail.
const { test, expect } = require('@playwright/test');
const { storedRecord } = require('./game');
const { openBrowser, settle, goTo } = require('./browser');
const { answers } = require('../../config/settings.json');

const FIELDS = {
  name: '#dvcontactname',
  salutation: '#dvcontactsalutation',
  email: '#dvcontactemail',
  content: '#dvcontactcontent',
};
const GOOD = { name: '帕克', salutation: '先生', email: 'me@example.org', content: '你好，我想来面试。' };

// A stand-in for the mail relay that records every request body and answers it.
async function fakeRelay(page, reply = (route, cors) => route.fulfill({ json: { success: true }, headers: cors })) {
  const url = (await page.evaluate(() => GAME_SETTINGS.relayBaseUrl)) + '/send-email';
  const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type' };
  const bodies = [];
  await page.route(url, (route) => {
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    bodies.push(JSON.parse(route.request().postData()));
    return reply(route, cors);
  });
  return bodies;
}

async function openContactTab(page) {
  await page.locator('#dvcontactusbutton').click();
  await expect(page.locator('#dvcontactus')).toBeVisible();
}

// Typing goes through fill(); an empty value is set directly, since emptying a field by
// fill() presses Delete, which the system's key filter swallows.
async function fillForm(page, values) {
  for (const [key, selector] of Object.entries(FIELDS)) {
    const field = page.locator(selector);
    if (values[key] === '') await field.evaluate((element) => (element.value = ''));
    else await field.fill(values[key]);
  }
}

function formValues(page) {
  return page.evaluate(
    (fields) => Object.fromEntries(Object.entries(fields).map(([k, s]) => [k, document.querySelector(s).value])),
    FIELDS,
  );
}

// Presses "发送", reads the notice and closes it again.
async function send(page) {
  await page.locator('#dvcontactus > button').click();
  await expect(page.locator('#dvwarning')).toBeVisible();
  const notice = await page.locator('#dvwarningcontent').textContent();
  await page.locator('#dvwarning > button').click();
  await expect(page.locator('#dvwarning')).toBeHidden();
  return notice;
}

function selectedTab(page) {
  return page.evaluate(() =>
    ['dvintroducebutton', 'dvbussinessbutton', 'dvcontactusbutton']
      .filter((id) => document.getElementById(id).className === 'select')
      .join(),
  );
}

test('the checks run in the order of the form and a refused form keeps what was typed', async ({ page }) => {
  await openBrowser(page);
  await openContactTab(page);
  const sample = (await page.locator('#dvcontactemail').getAttribute('placeholder')).replace(/^例：/, '');
  const formatMessage = '请输入有效的邮箱格式，如：' + sample;
  // [what the form holds, the one message shown]
  const cases = [
    [{ name: '', salutation: '', email: 'bad', content: '' }, '请输入姓名！'],
    [{ ...GOOD, name: '' }, '请输入姓名！'],
    [{ ...GOOD, salutation: '', email: 'bad', content: '' }, '请输入称谓！'],
    [{ ...GOOD, email: '', content: '' }, formatMessage],
    [{ ...GOOD, email: 'me@example' }, formatMessage],
    [{ ...GOOD, content: '' }, '请输入内容！'],
  ];
  for (const [values, message] of cases) {
    await fillForm(page, values);
    expect(await send(page), JSON.stringify(values)).toBe(message);
    expect(await formValues(page)).toEqual(values);
  }
  // Only spaces still count as written.
  await fillForm(page, { name: ' ', salutation: ' ', email: GOOD.email, content: ' ' });
  expect(await send(page)).toBe('发送成功！');
  expect(await formValues(page)).toEqual({ name: '', salutation: '', email: '', content: '' });
});

test('the e-mail field takes one mailbox with a dotted domain and nothing else', async ({ page }) => {
  await openBrowser(page);
  await openContactTab(page);
  const placeholder = await page.locator('#dvcontactemail').getAttribute('placeholder');
  expect(placeholder).toMatch(/^例：[^\s@]+@[^\s@]+\.[^\s@]+$/);
  const refused = '请输入有效的邮箱格式，如：' + placeholder.slice('例：'.length);
  // [address, accepted]
  const cases = [
    ['a@b.c', true],
    ['wanderer@level.eleven.dusk', true],
    ['first.last@mail.example.org', true],
    ['a@b.', false],
    ['a@.c', false],
    ['@b.c', false],
    ['a@b', false],
    ['ab.c', false],
    ['a@@b.c', false],
    ['a@b@c.d', false],
    ['a b@c.d', false],
    ['a@b.c ', false],
    [' a@b.c', false],
    ['a@b.c\u3000', false],
    ['a@b..c', true],
  ];
  for (const [address, accepted] of cases) {
    await fillForm(page, { ...GOOD, email: address });
    expect(await send(page), address).toBe(accepted ? '发送成功！' : refused);
  }
});

test('the code word anywhere in a message sends the ending mail once per game', async ({ page }) => {
  await openBrowser(page);
  const bodies = await fakeRelay(page);
  await openContactTab(page);
  const values = { name: '杰弗里', salutation: '先生', email: 'geoffrey@example.org', content: '' };
  await fillForm(page, { ...values, content: '应聘：' + answers.codeWord + '，请多指教' });
  expect(await send(page)).toBe('发送成功！');
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0]).toEqual({ to: values.email, scenario: 4, name: values.name, sex: values.salutation, language: 'zh-Hans' });
  await expect.poll(async () => JSON.parse(await storedRecord(page)).bool6).toBe(true);
  expect(await formValues(page)).toEqual({ name: '', salutation: '', email: '', content: '' });

  await fillForm(page, { ...values, content: answers.codeWord });
  expect(await send(page)).toBe('发送成功！');
  await page.waitForTimeout(500);
  expect(bodies).toHaveLength(1);
});

test('an ending the relay could not take is reported and can be sent again', async ({ page }) => {
  await openBrowser(page);
  let reachable = false;
  const bodies = await fakeRelay(page, (route, cors) =>
    reachable ? route.fulfill({ json: { success: true }, headers: cors }) : route.abort('connectionrefused'),
  );
  await openContactTab(page);
  const values = { name: '杰弗里', salutation: '先生', email: 'geoffrey@example.org', content: answers.codeWord };
  await fillForm(page, values);
  await page.locator('#dvcontactus > button').click();
  await expect(page.locator('#dvwarningcontent')).toHaveText('回信未能寄出：无法连接邮件服务器，请检查网络后重试。');
  expect(JSON.parse(await storedRecord(page)).bool6).toBe(false);
  await page.locator('#dvwarning > button').click();
  reachable = true;
  await fillForm(page, values);
  expect(await send(page)).toBe('发送成功！');
  await expect.poll(async () => JSON.parse(await storedRecord(page)).bool6).toBe(true);
  expect(bodies).toHaveLength(2);
});

test('a near miss of the code word, or a game that already ended, sends nothing', async ({ page }) => {
  await openBrowser(page);
  const bodies = await fakeRelay(page);
  await openContactTab(page);
  const nearMisses = [
    answers.codeWord.toLowerCase(),
    answers.codeWord.toUpperCase(),
    answers.codeWord.slice(0, -1),
    answers.codeWord.slice(0, 16) + ' ' + answers.codeWord.slice(16),
  ];
  for (const content of nearMisses) {
    await fillForm(page, { ...GOOD, content });
    expect(await send(page), content).toBe('发送成功！');
  }
  expect(JSON.parse(await storedRecord(page)).bool6).toBe(false);

  await page.evaluate(() => updateBooleanConfig('bool6', true));
  await fillForm(page, { ...GOOD, content: answers.codeWord });
  expect(await send(page)).toBe('发送成功！');
  await page.waitForTimeout(500);
  expect(bodies).toEqual([]);
});

test('entering the contact tab from another tab empties the form; clicking it again does not', async ({ page }) => {
  await openBrowser(page);
  expect(await selectedTab(page)).toBe('dvintroducebutton');
  await openContactTab(page);
  await fillForm(page, GOOD);
  await page.locator('#browsermaincontents').evaluate((area) => (area.scrollTop = 150));

  await page.locator('#dvcontactusbutton').click();
  expect(await formValues(page)).toEqual(GOOD);
  expect(await page.locator('#browsermaincontents').evaluate((area) => area.scrollTop)).toBe(0);

  await page.locator('#dvbussinessbutton').click();
  expect(await selectedTab(page)).toBe('dvbussinessbutton');
  await expect(page.locator('#dvbussiness')).toBeVisible();
  await expect(page.locator('#dvcontactus')).toBeHidden();
  expect(await formValues(page)).toEqual(GOOD);

  await openContactTab(page);
  expect(await formValues(page)).toEqual({ name: '', salutation: '', email: '', content: '' });
});

test('every showing of the page returns to the introduction and keeps the form until the tab is entered', async ({
  page,
}) => {
  await openBrowser(page);
  const showings = [
    ['refresh', () => page.locator('#explorerRefreshPage').click()],
    ['home', () => page.locator('#explorerMainPage').click()],
    [
      'back',
      async () => {
        await goTo(page, 'brw.deepwhale.dusk');
        await page.locator('#explorerLastPage').click();
      },
    ],
    ['same address', () => goTo(page, 'brw.duskvane.dusk')],
  ];
  for (const [how, show] of showings) {
    await openContactTab(page);
    await fillForm(page, GOOD);
    await show();
    await settle(page);
    await expect(page.locator('#dvintroduce'), how).toBeVisible();
    await expect(page.locator('#dvcontactus'), how).toBeHidden();
    expect(await selectedTab(page), how).toBe('dvintroducebutton');
    expect(await formValues(page), how).toEqual(GOOD);
  }
  await openContactTab(page);
  expect(await formValues(page)).toEqual({ name: '', salutation: '', email: '', content: '' });
});

test('the notice box sits over the middle of the browser window, wherever the page is scrolled', async ({ page }) => {
  await openBrowser(page);
  await openContactTab(page);
  await page.locator('#browsermaincontents').evaluate((area) => (area.scrollTop = area.scrollHeight));
  await page.evaluate(() => sendmessagedvwarning('<b>不是标记</b>'));
  await expect(page.locator('#dvwarningcontent')).toHaveText('<b>不是标记</b>');
  // The window's padding box is the reference of its fixed children.
  const { inner, box } = await page.evaluate(() => {
    const browser = document.getElementById('browser');
    const outer = browser.getBoundingClientRect();
    return {
      inner: {
        left: outer.left + browser.clientLeft,
        top: outer.top + browser.clientTop,
        width: browser.clientWidth,
        height: browser.clientHeight,
      },
      box: document.getElementById('dvwarning').getBoundingClientRect().toJSON(),
    };
  });
  expect(box.left).toBeCloseTo(inner.left + inner.width / 2 - box.width / 2, 0);
  expect(box.top).toBeCloseTo(inner.top + inner.height / 2 - box.height / 4, 0);
  // A later notice replaces the text of one still open.
  await page.evaluate(() => sendmessagedvwarning('发送成功！'));
  await expect(page.locator('#dvwarningcontent')).toHaveText('发送成功！');
});

test('the introduction dates the founding and the first terminal that the puzzles point to', async ({ page }) => {
  await openBrowser(page);
  const intro = await page.locator('#dvintroduce').innerText();
  // The founding day is the maintainer's birthday, the four digits the password starts with.
  const [, month, day] = answers.messengerPassword.match(/^(\d\d)(\d\d)/);
  expect(intro).toContain(`1975年${Number(month)}月${Number(day)}日`);
  expect(intro).toContain('本页面维护者的生日');
  // The level of the first terminal is the decoder's offset.
  expect(intro).toMatch(/1974年[^。]*Level 4 /);
});
