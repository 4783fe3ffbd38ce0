// The calculator's grammar and number format, its keypad, and the hidden expression.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord } = require('./game');
const { answers } = require('../../config/settings.json');

// The hidden expression and its value, worked out here by the test runner's own arithmetic.
const HIDDEN = answers.calculatorExpression;
const HIDDEN_VALUE = String(Function('return ' + HIDDEN)());
const RELAY = 'http://127.0.0.1:8080/send-email';

// Display text before "=", and what "=" leaves in the display.
const evaluations = [
  ['0.1+0.2', '0.30000000000000004'],
  ['1/3', '0.3333333333333333'],
  ['5/2', '2.5'],
  ['10**20', '100000000000000000000'],
  ['10**21', '1e+21'],
  ['1/10000000', '1e-7'],
  ['1/1000000', '0.000001'],
  ['2**-1', '0.5'],
  ['2**3**2', '512'],
  ['2**10', '1024'],
  ['(-2)**2', '4'],
  ['-2**2', 'ERROR'],
  ['2**-2**2', 'ERROR'],
  ['5--3', 'ERROR'],
  ['5++3', 'ERROR'],
  ['5-(-3)', '8'],
  ['5+-3', '2'],
  ['5*-3', '-15'],
  ['-+-3', '3'],
  ['+5', '5'],
  ['007', '7'],
  ['5.', '5'],
  ['.5', '0.5'],
  ['.', 'ERROR'],
  ['5.5.5', 'ERROR'],
  ['5(3)', 'ERROR'],
  ['(2)(3)', 'ERROR'],
  ['()', 'ERROR'],
  ['((2)', 'ERROR'],
  ['(2))', 'ERROR'],
  ['*5', 'ERROR'],
  ['5+', 'ERROR'],
  ['5//2', 'ERROR'],
  ['8-2-1', '5'],
  ['8/2/2', '2'],
  ['2*(3+4)-5/5', '13'],
  ['1/0', 'Infinity'],
  ['-1/0', '-Infinity'],
  ['0/0', 'NaN'],
  ['0*-1', '0'],
  ['Infinity-1', 'Infinity'],
  ['-Infinity*2', '-Infinity'],
  ['NaN+1', 'NaN'],
  ['1**(1/0)', 'NaN'],
  ['1e+21+1', '1e+21'],
  ['1e-7*10', '0.000001'],
  ['', 'undefined'],
  ['undefined', 'undefined'],
  ['undefined5', 'ERROR'],
  ['ERROR', 'ERROR'],
  ['ERROR1', 'ERROR'],
  [' 1 + 2 ', '3'],
  [HIDDEN, HIDDEN_VALUE],
];

async function openCalculator(page, storage) {
  await openGame(page, { frozenClock: true, storage: storage || { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10300);
  await page.evaluate(() => {
    opencalculator();
    frontview('calculator');
  });
}

function evaluate(page, text) {
  return page.evaluate((text) => {
    document.getElementById('calculatordisplay').value = text;
    calculate();
    return document.getElementById('calculatordisplay').value;
  }, text);
}

test('evaluates exactly its grammar and prints the shortest round-trip form', async ({ page }) => {
  await openCalculator(page);
  for (const [text, shown] of evaluations) expect(await evaluate(page, text), JSON.stringify(text)).toBe(shown);
});

test('the keypad types what its labels say', async ({ page }) => {
  await openCalculator(page);
  const key = (label) => page.locator('#calculator .calculatorrow button', { hasText: label }).first();
  const press = async (labels) => {
    for (const label of labels) await key(label).click();
  };
  await press(['(', '1', '2', '+', '3', ')', '×', '4', '5', '6', '7', '8', '9', '0', '/', '.', '5']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('(12+3)*4567890/.5');
  await press(['←', '←', '←']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('(12+3)*4567890');
  await press(['-', '1', '=']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('68518349');
  // A result starts the next expression.
  await press(['+', '1', '=']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('68518350');
  await press(['C']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('');
  // "=" on nothing, again, then a digit after "undefined".
  await press(['=']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('undefined');
  await press(['=']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('undefined');
  await press(['5', '=']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('ERROR');
  await press(['←', '←', '←', '←', '←', '←']);
  await expect(page.locator('#calculatordisplay')).toHaveValue('');
  // Closing empties the display.
  await press(['7']);
  await page.locator('#calculator .close').click();
  await page.evaluate(() => opencalculator());
  await expect(page.locator('#calculatordisplay')).toHaveValue('');
});

test('a long expression keeps its last key in view, and a result shows its start', async ({ page }) => {
  await openCalculator(page);
  const display = page.locator('#calculatordisplay');
  const key = (label) => page.locator('#calculator .calculatorrow button', { hasText: label }).first();
  // How much of the text lies past the display's right edge, and whether it overflows at all.
  const hiddenPastEnd = () => display.evaluate((d) => d.scrollWidth - d.clientWidth - d.scrollLeft);
  const overflows = () => display.evaluate((d) => d.scrollWidth > d.clientWidth);
  const labels = { '*': '×' };
  let overflowed = 0;
  for (const character of HIDDEN) {
    await key(labels[character] || character).click();
    if (await overflows()) overflowed++;
    expect(await hiddenPastEnd(), 'after ' + character).toBeLessThanOrEqual(1);
  }
  await expect(display).toHaveValue(HIDDEN);
  // The expression is far wider than the display: many keys landed past its first width.
  expect(overflowed).toBeGreaterThanOrEqual(10);
  for (const label of ['←', '7']) {
    await key(label).click();
    expect(await hiddenPastEnd(), 'after ' + label).toBeLessThanOrEqual(1);
  }
  await key('=').click();
  await expect(display).toHaveValue(HIDDEN_VALUE);
  expect(await display.evaluate((d) => d.scrollLeft)).toBe(0);

  // A result wider than the display starts at its leading digits; the next key goes to its end.
  await display.evaluate((d) => (d.value = '-1/3/10**100'));
  await key('=').click();
  await expect(display).toHaveValue(String(-1 / 3 / 10 ** 100));
  expect(await overflows()).toBe(true);
  expect(await display.evaluate((d) => d.scrollLeft)).toBe(0);
  await key('+').click();
  expect(await hiddenPastEnd()).toBeLessThanOrEqual(1);
});

test.describe('the hidden expression', () => {
  async function recordRequests(page) {
    const bodies = [];
    await page.route(RELAY, async (route) => {
      bodies.push(route.request().postData());
      await route.fulfill({ json: { success: true }, headers: { 'Access-Control-Allow-Origin': '*' } });
    });
    return bodies;
  }

  test('without a known address it only shows its number', async ({ page }) => {
    const bodies = await recordRequests(page);
    await openCalculator(page);
    expect(await evaluate(page, HIDDEN)).toBe(HIDDEN_VALUE);
    await expect(page.locator('#calculatorimage')).toBeHidden();
    expect(JSON.parse(await storedRecord(page)).bool5).toBe(false);
    await page.clock.runFor(100);
    expect(bodies).toEqual([]);
  });

  test('with an address it stores the find, sends scenario 3 once and shows the picture', async ({ page }) => {
    const bodies = await recordRequests(page);
    await openCalculator(page, { booleanConfig: installedRecord({ bool4: true, email: 'player@example.com' }) });
    expect(await evaluate(page, HIDDEN)).toBe(HIDDEN_VALUE);
    await expect(page.locator('#calculatorimage')).toBeVisible();
    await expect(page.locator('#blockallblock')).toBeVisible();
    expect(JSON.parse(await storedRecord(page)).bool5).toBe(true);
    await expect.poll(() => bodies.length).toBe(1);
    expect(bodies[0]).toBe('{"to":"player@example.com","scenario":3,"name":"","sex":"","language":"zh-Hans"}');

    await page.locator('#calculatorimage button').click();
    await expect(page.locator('#calculatorimage')).toBeHidden();
    await expect(page.locator('#blockallblock')).toBeHidden();

    // Later finds show the picture again without another mail, also after a restart.
    await page.reload();
    await page.clock.runFor(10300);
    await page.evaluate(() => opencalculator());
    await evaluate(page, HIDDEN);
    await expect(page.locator('#calculatorimage')).toBeVisible();
    await page.clock.runFor(100);
    expect(bodies.length).toBe(1);
  });

  test('an equal expression written differently reveals nothing', async ({ page }) => {
    const bodies = await recordRequests(page);
    await openCalculator(page, { booleanConfig: installedRecord({ bool4: true, email: 'player@example.com' }) });
    // In brackets, with the factors of its first product swapped, and its plain value.
    const variants = ['(' + HIDDEN + ')', HIDDEN.replace(/(\d+)\*(\d+)/, '$2*$1'), HIDDEN_VALUE];
    expect(variants).not.toContain(HIDDEN);
    for (const text of variants) expect(await evaluate(page, text), text).toBe(HIDDEN_VALUE);
    await expect(page.locator('#calculatorimage')).toBeHidden();
    expect(JSON.parse(await storedRecord(page)).bool5).toBe(false);
    expect(bodies).toEqual([]);
  });
});
