// The clock shows local time and a date forty years back, from the first moment on.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, freezeClockAt } = require('./game');

for (const [moment, time, date] of [
  [new Date(2026, 1, 3, 7, 5, 9), '07 : 05 : 09', '3 / 2 / 1986'],
  [new Date(2025, 11, 14, 23, 59, 58), '23 : 59 : 58', '14 / 12 / 1985'],
  [new Date(2030, 0, 1, 0, 0, 0), '00 : 00 : 00', '1 / 1 / 1990'],
]) {
  test(`at ${moment.toString().slice(0, 24)} it shows ${time} and ${date}`, async ({ page }) => {
    await freezeClockAt(page, moment);
    await openGame(page, { storage: { booleanConfig: installedRecord({ bool4: true }) } });
    await expect(page.locator('#clocktime')).toHaveText(time);
    await expect(page.locator('#clockdate')).toHaveText(date);
  });
}

test('the clock ticks every second whether shown or not', async ({ page }) => {
  const start = new Date(2026, 5, 30, 12, 0, 58);
  await freezeClockAt(page, start);
  await openGame(page);
  await page.clock.runFor(1000);
  await expect(page.locator('#clocktime')).toHaveText('12 : 00 : 59');
  await page.clock.runFor(1000);
  await expect(page.locator('#clocktime')).toHaveText('12 : 01 : 00');
});
