// The player's progress in local storage.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord, styles } = require('./game');

const installed = installedRecord({ bool4: true });

test.describe('game-state record', () => {
  test('a first run stores exactly the default record, compact and in field order', async ({ page }) => {
    await openGame(page);
    const text = await storedRecord(page);
    const record = JSON.parse(text);
    expect(text).toBe(JSON.stringify(record));
    expect(Object.keys(record)).toEqual(['bool1', 'bool2', 'bool3', 'bool4', 'email', 'bool5', 'bool6', 'favoriteurl']);
    expect(record).toMatchObject({
      bool1: false,
      bool2: false,
      bool3: false,
      bool4: false,
      email: '',
      bool5: false,
      bool6: false,
    });
    // Two favourites, the company's home page first.
    const entries = [
      ...record.favoriteurl.matchAll(
        /<div class="favoritepage" onclick="topage\('([^']+)'\)">\s*<div><span class="name">([^<]+)<\/span><span class="url">([^<]+)<\/span><\/div>\s*<span onclick="event.stopPropagation\(\); this.parentElement.remove\(\),savefavorite\(\)"><\/span>\s*<\/div>/g,
      ),
    ];
    expect(entries.map((m) => m.slice(1))).toEqual([
      ['brw-duskvane-dusk', 'Duskvane 主页', 'http://brw.duskvane.dusk'],
      ['brw-randomweb-dusk', '随机有趣网站', 'http://brw.randomweb.dusk'],
    ]);
  });

  test('two updates of different fields both survive and leave the rest alone', async ({ page }) => {
    await openGame(page);
    const before = JSON.parse(await storedRecord(page));
    await page.evaluate(() => {
      updateBooleanConfig('bool4', true);
      updateBooleanConfig('bool2', true);
    });
    await page.reload();
    expect(JSON.parse(await storedRecord(page))).toEqual({ ...before, bool4: true, bool2: true });
  });

  test('a stored record is never replaced at start-up, also when it lacks fields', async ({ page }) => {
    for (const text of [installed, '{"bool1":true}', '{}']) {
      await openGame(page, { storage: { booleanConfig: text } });
      expect(await storedRecord(page)).toBe(text);
      // A missing field reads as absent, and updating adds it.
      await page.evaluate(() => updateBooleanConfig('email', 'a@b.c'));
      expect(JSON.parse(await storedRecord(page))).toEqual({ ...JSON.parse(text), email: 'a@b.c' });
    }
  });

  test('an unreadable record is kept aside and the game starts from the default', async ({ page }) => {
    for (const text of ['{"bool1":tru', 'null', '[1,2]', '42']) {
      await openGame(page, { storage: { booleanConfig: text } });
      await expect(page.locator('#setup')).toBeVisible();
      expect(await page.evaluate(() => localStorage.getItem('booleanConfig.unreadable'))).toBe(text);
      expect(JSON.parse(await storedRecord(page))).toMatchObject({ bool1: false, email: '' });
      await page.evaluate(() => localStorage.clear());
    }
  });

  test('an earlier unreadable record is not overwritten by a later one', async ({ page }) => {
    await openGame(page, { storage: { booleanConfig: 'second{', 'booleanConfig.unreadable': 'first{' } });
    const kept = await page.evaluate(() =>
      Object.keys(localStorage)
        .filter((k) => k.startsWith('booleanConfig.unreadable'))
        .map((k) => localStorage.getItem(k))
        .sort(),
    );
    expect(kept).toEqual(['first{', 'second{']);
  });

  for (const [what, stored, screen] of [
    ['nothing stored', undefined, 'setup'],
    ['a record stored', installedRecord(), 'osmain'],
    ['an unreadable record stored', '{not json', 'setup'],
  ]) {
    test(`with writes refused the game still starts and remembers within the run: ${what}`, async ({ page }) => {
      // Writes fail on the game's page (the preset page before it still stores).
      await page.addInitScript(() => {
        if (location.pathname === '/__blank') return;
        Storage.prototype.setItem = () => {
          throw new DOMException('full', 'QuotaExceededError');
        };
      });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await openGame(page, { storage: stored === undefined ? undefined : { booleanConfig: stored } });
      expect(await styles(page, [screen])).toEqual({ [screen]: 'display:block' });
      expect(
        await page.evaluate(() => {
          updateBooleanConfig('bool2', true);
          updateBooleanConfig('email', 'x@y.z');
          return [getBooleanConfig().bool2, getBooleanConfig().email, localStorage.getItem('booleanConfig')];
        }),
      ).toEqual([true, 'x@y.z', stored ?? null]);
      expect(errors).toEqual([]);
    });
  }
});

test.describe('betterRandom', () => {
  test('stays in [0, 1), also when the sine is negative or a hair below zero', async ({ page }) => {
    await openGame(page);
    const { results, many } = await page.evaluate(() => {
      const sine = Math.sin;
      const results = [];
      // -1e-21 makes x = -1e-17, whose fraction rounds to exactly 1 unless guarded.
      for (const s of [-1e-21, -1e-5, -0.5, -1, 0, 0.25, 0.99999999]) {
        Math.sin = () => s;
        results.push([s, betterRandom()]);
      }
      Math.sin = sine;
      return { results, many: Array.from({ length: 20000 }, betterRandom) };
    });
    for (const [sine, value] of results) {
      expect(value, 'sine ' + sine).toBeGreaterThanOrEqual(0);
      expect(value, 'sine ' + sine).toBeLessThan(1);
    }
    const bySine = new Map(results);
    expect(bySine.get(-0.5)).toBeCloseTo(0, 9); // -5000 exactly: no fraction
    expect(bySine.get(-1e-5)).toBeCloseTo(0.9, 9); // the fraction of -0.1
    expect(Math.min(...many)).toBeGreaterThanOrEqual(0);
    expect(Math.max(...many)).toBeLessThan(1);
    expect(new Set(many.map((v) => Math.floor(v * 10))).size).toBe(10);
  });
});
