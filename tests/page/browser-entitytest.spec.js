// The entity test: every question must be answered, only the last one decides, and every
// visit starts afresh while the last result stays.
const { test, expect } = require('@playwright/test');
const { openBrowser, settle, goTo, showPage } = require('./browser');

const TEST_PAGE = 'brw-entitytest-dusk';
const ENTITIES = { A: '肢团', B: '猎犬', C: '窃皮者', D: '悲尸' };

const radio = (page, n, letter) => page.locator(`#${TEST_PAGE} input[name="q${n}"][value="${letter}"]`);

async function openTest(page) {
  await openBrowser(page);
  await showPage(page, TEST_PAGE);
}

// Checks answers without clicking, for questions whose choice does not matter to a case.
function answer(page, choices) {
  return page.evaluate((choices) => {
    for (const [n, letter] of Object.entries(choices))
      document.querySelector(`input[name="q${n}"][value="${letter}"]`).checked = true;
  }, choices);
}

// Presses "查看结果" and lets the frame and the 100 ms repeat of the scroll pass.
async function submit(page) {
  await page.locator('#submit-btn').click();
  await page.clock.runFor(150);
}

// For each question: is it marked, and the texts of its messages.
function marks(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#brw-entitytest-dusk .question')].map((q) => ({
      marked: q.classList.contains('unanswered'),
      messages: [...q.querySelectorAll('.error-message')].map((m) => m.textContent),
    })),
  );
}

function checkedAnswers(page) {
  return page.evaluate(() => [...document.querySelectorAll('#brw-entitytest-dusk input:checked')].map((i) => i.name));
}

function result(page) {
  return page.evaluate(() => [
    document.getElementById('result').textContent,
    document.getElementById('result2').textContent,
  ]);
}

// How far the question's middle is from the content area's middle, in pixels, and whether
// anything outside the content area was scrolled to get it there.
function centring(page, n) {
  return page.evaluate((n) => {
    const area = document.getElementById('browsermaincontents');
    const question = document.querySelectorAll('#brw-entitytest-dusk .question')[n - 1];
    const a = area.getBoundingClientRect();
    const q = question.getBoundingClientRect();
    const areaMiddle = a.top + area.clientTop + area.clientHeight / 2;
    return {
      offset: Math.abs(q.top + q.height / 2 - areaMiddle),
      outsideScrolled:
        window.scrollY +
        document.documentElement.scrollTop +
        document.body.scrollTop +
        document.querySelector('#browser > .content').scrollTop,
    };
  }, n);
}

const unmarked = { marked: false, messages: [] };
const marked = { marked: true, messages: ['请选择一个选项'] };

test('the page asks eighteen questions of four choices, the last one naming the four entities', async ({ page }) => {
  await openTest(page);
  const questions = await page.evaluate(() =>
    [...document.querySelectorAll('#brw-entitytest-dusk .question')].map((q) => ({
      text: q.querySelector('.content').textContent.trim(),
      options: [...q.querySelectorAll('.option')].map((o) => [
        o.querySelector('input[type="radio"]').name + '=' + o.querySelector('input').value,
        o.querySelector('span').textContent,
      ]),
    })),
  );
  expect(questions).toHaveLength(18);
  questions.forEach((q, i) => {
    expect(q.text.startsWith(`${i + 1}. `), q.text).toBe(true);
    expect(q.options.map(([group]) => group)).toEqual(['A', 'B', 'C', 'D'].map((l) => `q${i + 1}=${l}`));
    q.options.forEach(([, text], j) => expect(text.startsWith('ABCD'[j] + ') '), text).toBe(true));
  });
  expect(questions[17].text).toBe('18. 你觉得你更像是哪个实体？');
  expect(questions[17].options.map(([, text]) => text)).toEqual(['A) 肢团', 'B) 猎犬', 'C) 窃皮者', 'D) 悲尸']);
  expect(await result(page)).toEqual(['', '']);
});

test('a bare submit marks all eighteen once and centres the first; answering removes marks', async ({ page }) => {
  await openTest(page);
  await submit(page);
  expect(await marks(page)).toEqual(Array(18).fill(marked));
  const first = await centring(page, 1);
  expect(first.offset).toBeLessThan(2);
  expect(first.outsideScrolled).toBe(0);
  expect(await result(page)).toEqual(['', '']);

  // Answer the first five and the last by clicking their circles.
  for (const n of [1, 2, 3, 4, 5, 18]) await radio(page, n, 'C').click();
  await page.locator('#browsermaincontents').evaluate((area) => (area.scrollTop = 0));
  await submit(page);
  const expected = Array(18).fill(marked);
  for (const n of [1, 2, 3, 4, 5, 18]) expected[n - 1] = unmarked;
  expect(await marks(page)).toEqual(expected);
  expect((await centring(page, 6)).offset).toBeLessThan(2);
  expect(await result(page)).toEqual(['', '']);

  await submit(page);
  expect(await marks(page)).toEqual(expected);
});

test('only the last answer decides the result, whatever the other seventeen say', async ({ page }) => {
  await openTest(page);
  const others = {};
  for (const [letter, entity] of Object.entries(ENTITIES)) {
    for (let n = 1; n <= 17; n++) others[n] = 'ABCD'[(n * 7 + letter.charCodeAt(0)) % 4];
    await answer(page, others);
    await radio(page, 18, letter).click();
    await submit(page);
    expect(await result(page), letter).toEqual(['这里是你的测试结果...', entity]);
    expect(await marks(page)).toEqual(Array(18).fill(unmarked));
  }
  // Without the last answer there is no new result, and the last one stays.
  await page.evaluate(() => (document.querySelector('input[name="q18"]:checked').checked = false));
  await submit(page);
  expect((await marks(page))[17]).toEqual(marked);
  expect(await result(page)).toEqual(['这里是你的测试结果...', ENTITIES.D]);
});

test('only the circle selects a choice; its text does not', async ({ page }) => {
  await openTest(page);
  await page.locator(`#${TEST_PAGE} .option span`, { hasText: 'B) 猎犬' }).click();
  expect(await checkedAnswers(page)).toEqual([]);
  await radio(page, 18, 'B').click();
  expect(await radio(page, 18, 'B').isChecked()).toBe(true);
  await radio(page, 18, 'C').click();
  expect(await checkedAnswers(page)).toEqual(['q18']);
  expect(await radio(page, 18, 'C').isChecked()).toBe(true);
});

test('every showing clears answers and marks but keeps the last result', async ({ page }) => {
  await openTest(page);
  await answer(page, Object.fromEntries(Array.from({ length: 17 }, (_, i) => [i + 1, 'A'])));
  await radio(page, 18, 'D').click();
  await submit(page);
  expect(await result(page)).toEqual(['这里是你的测试结果...', '悲尸']);

  const showings = [
    [
      'back',
      async () => {
        await goTo(page, 'brw.deepwhale.dusk');
        await page.locator('#explorerLastPage').click();
      },
    ],
    [
      'forward',
      async () => {
        await page.locator('#explorerLastPage').click();
        await settle(page);
        await page.locator('#explorerNextPage').click();
      },
    ],
    ['refresh', () => page.locator('#explorerRefreshPage').click()],
    ['same address', () => goTo(page, 'brw.entitytest.dusk')],
    [
      'load',
      async () => {
        await showPage(page, 'brw-deepwhale-dusk');
        await goTo(page, 'http://brw.entitytest.dusk');
      },
    ],
  ];
  for (const [how, show] of showings) {
    // Two answers and sixteen marks to be cleared.
    await page.evaluate(() =>
      document.querySelectorAll('#brw-entitytest-dusk input').forEach((i) => (i.checked = false)),
    );
    await answer(page, { 1: 'B', 7: 'C' });
    await submit(page);
    expect(
      (await marks(page)).filter((m) => m.marked),
      how,
    ).toHaveLength(16);
    await show();
    await settle(page);
    await expect(page.locator('#' + TEST_PAGE), how).toBeVisible();
    expect(await checkedAnswers(page), how).toEqual([]);
    expect(await marks(page), how).toEqual(Array(18).fill(unmarked));
    expect(await result(page), how).toEqual(['这里是你的测试结果...', '悲尸']);
  }
});

test('showing the test empties the fields of other screens too, but not the address', async ({ page }) => {
  await openBrowser(page);
  await page.locator('#dvcontactusbutton').click();
  await page.locator('#dvcontactname').fill('帕克');
  await page.locator('#dvcontactcontent').fill('留言');
  await goTo(page, 'brw.entitytest.dusk');
  expect(await page.locator('#dvcontactname').inputValue()).toBe('');
  expect(await page.locator('#dvcontactcontent').inputValue()).toBe('留言');
  expect(await page.locator('#browserAddress').inputValue()).toBe('http://brw.entitytest.dusk');
});
