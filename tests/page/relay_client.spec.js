// The page's requests to the mail relay: exact bodies, and silence on every failure.
const { test, expect, devices } = require('@playwright/test');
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
    { body: '{"to":"me@example.org","scenario":1,"name":"","sex":"","language":"zh-Hans"}', type: 'application/json' },
  ]);
  expect(JSON.parse(await storedRecord(page)).email).toBe('me@example.org');
});

test('once registered, the remembered address is used, whatever the form holds', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) => route.fulfill({ json: { success: true }, headers: cors }));
  await openGame(page, { storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }), isReg: 'true' } });
  await withRegistrationField(page, 'other@example.org');
  await page.evaluate(() => sendMail(2));
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0].body).toBe('{"to":"kept@example.org","scenario":2,"name":"","sex":"","language":"zh-Hans"}');
  expect(JSON.parse(await storedRecord(page)).email).toBe('kept@example.org');
});

test('an empty form field never wipes the remembered address', async ({ page }) => {
  const bodies = await fakeRelay(page, (route) => route.fulfill({ json: { success: true }, headers: cors }));
  await openGame(page, { storage: { booleanConfig: installedRecord({ email: 'kept@example.org' }) } });
  await withRegistrationField(page, '');
  await page.evaluate(() => sendMail(3));
  await expect.poll(() => bodies.length).toBe(1);
  expect(bodies[0].body).toBe('{"to":"kept@example.org","scenario":3,"name":"","sex":"","language":"zh-Hans"}');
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
  expect(bodies[0].body).toBe('{"to":"new@example.org","scenario":4,"name":"李\\"四\\n","sex":"先生","language":"zh-Hans"}');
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

// On a phone, a tablet or a small window the notices stand under the top bar, one below the
// other, and step aside while a menu of the bar is open.
test.describe('mail notices on small screens', () => {
  // How the layout stands: whether each title of the top bar, each entry of the open menu
  // and each notice is what lies at its own middle; the notices' boxes, each scrolled into
  // sight within its column, and the screen's part below the bar.
  const layout = (page) =>
    page.evaluate(() => {
      const onItself = (selector) =>
        [...document.querySelectorAll(selector)]
          .filter((e) => e.getClientRects().length)
          .map((e) => {
            const r = e.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return [e.textContent.trim().slice(0, 8), !!hit && e.contains(hit)];
          });
      const titles = onItself('#mainostopbar .topbar > .title');
      const entries = onItself('#mainostopbar .topbar > .content > span:not(.disable)');
      const notices = [...document.querySelectorAll('#mailnotices .mailnotice')].map((notice) => {
        notice.scrollIntoView({ block: 'nearest' });
        const r = notice.getBoundingClientRect();
        const [[, onTop]] = onItself(
          `#mailnotices .mailnotice:nth-child(${[...notice.parentNode.children].indexOf(notice) + 1}) .title`,
        );
        // Where it stands in the column's scrolled content, to set against the others.
        const down = notice.parentNode.scrollTop;
        const placed = { left: r.left, top: r.top + down, right: r.right, bottom: r.bottom + down };
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, placed, onTop };
      });
      document.getElementById('mailnotices').scrollTop = 0;
      const bar = document.getElementById('mainostopbar').getBoundingClientRect();
      return {
        titles,
        entries,
        notices,
        screen: { left: 0, top: bar.bottom, right: innerWidth, bottom: innerHeight },
        pageScrolled: document.scrollingElement.scrollTop + document.scrollingElement.scrollLeft,
      };
    });
  const overlap = (a, b) =>
    a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const within = (a, b) =>
    a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.right + 0.5 && a.bottom <= b.bottom + 0.5;

  // [screen, its settings, whether a finger or a mouse opens the menus]
  const screens = [
    ['an upright phone', 'Pixel 7', 'finger'],
    ['a phone held sideways', 'Galaxy S5 landscape', 'finger'],
    ['a small window', { viewport: { width: 560, height: 480 } }, 'mouse'],
  ];
  for (const [what, device, hand] of screens) {
    test.describe(what, () => {
      const { defaultBrowserType, ...settings } = typeof device === 'string' ? devices[device] : device;
      test.use(settings);

      test('the top bar stays free and its menus open where the notices stand', async ({ page }) => {
        await openGame(page, {
          web: true,
          frozenClock: true,
          storage: { booleanConfig: installedRecord({ bool4: true }) },
        });
        await page.clock.runFor(10300);
        await expect(page.locator('#mainoscontent')).toBeVisible();
        // The middle of an element, where a player presses it.
        const middle = async (locator) => {
          const box = await locator.boundingBox();
          return [box.x + box.width / 2, box.y + box.height / 2];
        };
        const press = async (locator) => {
          const [x, y] = await middle(locator);
          if (hand === 'finger') await page.touchscreen.tap(x, y);
          else await page.mouse.click(x, y);
        };
        const openMenu = async (menu) => {
          if (hand === 'finger') return press(page.locator(`#${menu} > .title`));
          const [x, y] = await middle(page.locator(`#${menu} > .title`));
          await page.mouse.move(x, y);
        };

        const subjects = ['你刚才看到的那张纸', '欢迎加入暮羽科技', '来自第 0 层的问候'];
        for (const count of [1, 3]) {
          await page.evaluate(
            ([from, to, subjects]) => subjects.slice(from, to).forEach((s) => tellMailTaken('player@example.org', s)),
            [count === 1 ? 0 : 1, count, subjects],
          );
          const seen = await layout(page);
          const where = `${count} notice(s)`;
          expect(
            seen.titles.filter(([, free]) => !free),
            where,
          ).toEqual([]);
          expect(
            seen.notices.map((notice) => notice.onTop),
            where,
          ).toEqual(Array(count).fill(true));
          expect(seen.pageScrolled, where).toBe(0);
          for (const [i, box] of seen.notices.entries()) {
            expect(within(box, seen.screen), `${where}: notice ${i} in sight below the bar`).toBe(true);
            for (const other of seen.notices.slice(i + 1)) expect(overlap(box.placed, other.placed), where).toBe(false);
          }
        }

        // Each menu opens where the notices stand, its entries reachable; closed, the notices
        // are back. Choosing an entry does what it says.
        for (const menu of ['topbar4', 'topbar1']) {
          await openMenu(menu);
          await expect(page.locator(`#${menu} > .content`)).toBeVisible();
          const open = await layout(page);
          expect(open.entries.length, menu).toBeGreaterThan(1);
          expect(
            open.entries.filter(([, free]) => !free),
            menu,
          ).toEqual([]);
          if (menu === 'topbar1') break;
          if (hand === 'finger') await press(page.locator(`#${menu} > .title`));
          else await page.mouse.move(1, settings.viewport.height - 1);
          await expect(page.locator(`#${menu} > .content`)).toBeHidden();
          expect((await layout(page)).notices.map((notice) => notice.onTop)).toEqual([true, true, true]);
        }
        await press(page.locator('#topbar1 > .content > span', { hasText: '时钟' }));
        await expect(page.locator('#clock')).toBeVisible();
      });
    });
  }
});
