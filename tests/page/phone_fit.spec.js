// Every screen of the game on a phone held upright and held sideways: controls a finger can
// hit (24 px, the main ones 44 px), text of 12 px or more, and nothing beyond the screen or
// covered that the player needs.
const { test, expect, devices } = require('@playwright/test');
const { fitFaults } = require('./phone_fit');
const { GROUPS } = require('./phone_screens');

for (const device of ['Galaxy S5', 'Galaxy S5 landscape']) {
  test.describe(device, () => {
    const { defaultBrowserType, ...phone } = devices[device];
    test.use(phone);
    for (const group of GROUPS) {
      test(`every screen of the ${group.name} fits`, async ({ page }) => {
        await group.open(page);
        const faults = [];
        for (const [name, scope, show] of group.screens) {
          await show(page);
          for (const fault of await fitFaults(page, scope)) faults.push(`${name}: ${fault}`);
        }
        expect(faults).toEqual([]);
      });
    }
  });
}
