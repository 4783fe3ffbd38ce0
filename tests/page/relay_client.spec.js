// The page's requests to the mail relay: exact bodies, and silence on every failure.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord } = require('./game');

const RELAY = 'http://127.0.0.1:8080/send-email';
const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type' };

// A fake relay answering with `answer` (a route handler step) and recording bodies.
async function fakeRelay(page, answer) {
  const bodies = [];
  await page.route(RELAY, async (route) => {
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    bodies.push({ body: route.request().postData(), type: route.request().headers()['content-type'] });
    return answer(route);
  });
  return bodies;
}

async function withRegistrationField(page, value) {
  await page.evaluate((value) => (document.getElementById('dvnm_reg_email').value = value), value);
}

test('scenario 1 sends the form address, remembers it and takes the code from a success', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) =>
    route.fulfill({ json: { success: true, verificationCode: 'Ab3dEf' }, headers: cors }),
  );
  await openGame(page);
  await withRegistrationField(page, 'me@example.org');
  expect(await page.evaluate(() => typeof randomcode)).toBe('undefined');
  await page.evaluate(() => sendMail(1));
  await expect.poll(() => page.evaluate(() => randomcode)).toBe('Ab3dEf');
  expect(bodies).toEqual([
    { body: '{"to":"me@example.org","scenario":1,"name":"","sex":""}', type: 'application/json' },
  ]);
  expect(JSON.parse(await storedRecord(page)).email).toBe('me@example.org');
});

test('once registered, the remembered address is used, whatever the form holds', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) => route.fulfill({ json: { success: true }, headers: cors }));
  await openGame(page, { storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }), isReg: 'true' } });
  await withRegistrationField(page, 'other@example.org');
  await page.evaluate(() => sendMail(2));
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0].body).toBe('{"to":"kept@example.org","scenario":2,"name":"","sex":""}');
  expect(JSON.parse(await storedRecord(page)).email).toBe('kept@example.org');
});

test('an empty form field never wipes the remembered address', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) => route.fulfill({ json: { success: true }, headers: cors }));
  await openGame(page, { storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }) } });
  await withRegistrationField(page, '');
  await page.evaluate(() => sendMail(3));
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0].body).toBe('{"to":"kept@example.org","scenario":3,"name":"","sex":""}');
  expect(JSON.parse(await storedRecord(page)).email).toBe('kept@example.org');
});

test('scenario 4 goes out once, with the name and salutation as given', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) => route.fulfill({ json: { success: true }, headers: cors }));
  await openGame(page);
  await page.evaluate(() => {
    sendMail2('new@example.org', '李"四\n', '先生');
    sendMail2('again@example.org', 'x', 'y');
  });
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0].body).toBe('{"to":"new@example.org","scenario":4,"name":"李\\"四\\n","sex":"先生"}');
  await expect.poll(async () => JSON.parse(await storedRecord(page)).bool6).toBe(true);
  await page.evaluate(() => sendMail2('again@example.org', 'x', 'y'));
  await page.waitForTimeout(200);
  expect(bodies).toHaveLength(1);
});

test('an ending the relay did not take is not spent: it can be sent again', async ({ page }) => {
  let refuse = true;
  const bodies = await fakeRelay(page, (route) =>
    refuse
      ? route.fulfill({ status: 503, json: { success: false, message: 'try again later' }, headers: cors })
      : route.fulfill({ json: { success: true }, headers: cors }),
  );
  await openGame(page);
  const outcome = await page.evaluate(() => sendMail2('me@example.org', '张三', '先生'));
  expect(outcome).toEqual({ ok: false, status: 503, message: 'try again later', retryAfter: 0 });
  expect(JSON.parse(await storedRecord(page)).bool6).toBe(false);
  refuse = false;
  expect(await page.evaluate(() => sendMail2('me@example.org', '张三', '先生'))).toEqual({ ok: true });
  expect(JSON.parse(await storedRecord(page)).bool6).toBe(true);
  expect(bodies).toHaveLength(2);
});

test('failures change nothing and show nothing', async ({ page }) => {
  const answers = [
    ['success without a code', (route) => route.fulfill({ json: { success: true }, headers: cors })],
    [
      'success with an empty code',
      (route) => route.fulfill({ json: { success: true, verificationCode: '' }, headers: cors }),
    ],
    [
      'success with a numeric code',
      (route) => route.fulfill({ json: { success: true, verificationCode: 123456 }, headers: cors }),
    ],
    [
      'refusal',
      (route) =>
        route.fulfill({
          status: 429,
          json: { success: false, message: '请求过于频繁', verificationCode: 'Zz9Zz9' },
          headers: cors,
        }),
    ],
    ['not JSON', (route) => route.fulfill({ body: '<html>oops</html>', contentType: 'text/html', headers: cors })],
    ['network failure', (route) => route.abort('connectionrefused')],
  ];
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  let current;
  const bodies = await fakeRelay(page, (route) => current(route));
  await openGame(page);
  await withRegistrationField(page, 'me@example.org');
  await page.evaluate(() => (randomcode = 'before'));
  for (const [label, answer] of answers) {
    current = answer;
    const before = bodies.length;
    await page.evaluate(() => sendMail(1));
    await expect.poll(() => bodies.length, label).toBe(before + 1);
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => randomcode), label).toBe('before');
  }
  expect(errors).toEqual([]);
  expect(
    await page
      .locator('.warning')
      .evaluateAll((els) => els.filter((e) => getComputedStyle(e).display !== 'none').length),
  ).toBe(0);
});

test('in the web edition each mail taken is told on the page until closed; a refusal, or the program, tells nothing', async ({
  page,
}) => {
  await openGame(page, { web: true, storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }) } });
  // Registered after the page's own files, so that it answers the relay's path of the page's origin.
  const answers = [
    { json: { success: true, subject: '你刚才看到的那张纸' } },
    { status: 429, json: { success: false, message: 'too many' } },
    { json: { success: true, subject: '<b>欢迎加入暮羽科技</b>' } },
  ];
  await page.route('http://duskvane.test/send-email', (route) => route.fulfill(answers.shift()));
  const notices = () => page.locator('#mailnotices .mailnotice p').allTextContents();
  await page.evaluate(() => sendMail(3));
  await expect.poll(notices).toEqual(['邮件已发送至 kept@example.org：“你刚才看到的那张纸”，请在邮箱中查收。']);
  await page.evaluate(() => sendMail(3));
  await expect.poll(() => answers.length).toBe(1);
  await page.evaluate(() => sendMail2('<i>me</i>@example.org', '李', '先生'));
  await expect
    .poll(notices)
    .toEqual([
      '邮件已发送至 kept@example.org：“你刚才看到的那张纸”，请在邮箱中查收。',
      '邮件已发送至 <i>me</i>@example.org：“<b>欢迎加入暮羽科技</b>”，请在邮箱中查收。',
    ]);
  expect(await page.locator('#mailnotices i, #mailnotices b').count()).toBe(0);
  // Assistive technology finds them as a region of their own, each notice a status.
  await expect(page.getByRole('complementary', { name: '邮件通知' }).getByRole('status')).toHaveCount(2);
  // Over everything, each closed on its own.
  await page.locator('#mailnotices .mailnotice button').first().click();
  await expect
    .poll(notices)
    .toEqual(['邮件已发送至 <i>me</i>@example.org：“<b>欢迎加入暮羽科技</b>”，请在邮箱中查收。']);
});

test('the program leaves the mails to the desktop: no notice on its page', async ({ page }) => {
  await fakeRelay(page, (route) =>
    route.fulfill({ json: { success: true, subject: '你刚才看到的那张纸' }, headers: cors }),
  );
  await openGame(page, { storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }) } });
  const outcome = await page.evaluate(() => sendMail(3));
  expect(outcome.ok).toBe(true);
  expect(await page.locator('#mailnotices').count()).toBe(0);
});
