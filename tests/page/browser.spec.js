// The browser: address mapping, history, refresh, home and the delayed appearance of pages.
const { test, expect } = require('@playwright/test');
const { openBrowser, settle, goTo, visiblePage, showPage } = require('./browser');

// The back and forward buttons' classes; what assistive technology is told must follow
// their grey look.
const navButtons = (page) =>
  page.evaluate(() =>
    ['explorerLastPage', 'explorerNextPage'].map((id) => {
      const button = document.getElementById(id);
      const told = button.getAttribute('aria-disabled');
      if (told !== String(button.classList.contains('disable'))) throw new Error(`#${id} is aria-disabled="${told}"`);
      return button.className;
    }),
  );

test('addresses map to pages as typed, and the field shows where the browser is', async ({ page }) => {
  await openBrowser(page);
  const notFound = 'pagenotfound';
  // [typed, page shown, field afterwards (null: as typed)]
  const cases = [
    ['brw.duskvane.dusk', 'brw-duskvane-dusk', 'http://brw.duskvane.dusk'],
    ['http://brw.duskvane.dusk', 'brw-duskvane-dusk', 'http://brw.duskvane.dusk'],
    ['https://brw.duskvane.dusk', 'brw-duskvane-dusk', 'http://brw.duskvane.dusk'],
    ['https://brw.entitytest.dusk', 'brw-entitytest-dusk', 'http://brw.entitytest.dusk'],
    ['browser://favorite', 'favorite', 'browser://favorite'],
    ['browse://favorite', 'favorite', 'browser://favorite'],
    ['favorite', 'favorite', 'browser://favorite'],
    ['pagenotfound', notFound, 'browser://pagenotfound'],
    ['brw-duskvane-dusk', notFound, null],
    ['http://brw.dusk-vane.dusk', notFound, null],
    ['brw.duskvane.dusk-', notFound, null],
    ['HTTP://brw.duskvane.dusk', notFound, null],
    ['Http://brw.duskvane.dusk', notFound, null],
    [' brw.duskvane.dusk', notFound, null],
    ['brw.duskvane.dusk ', notFound, null],
    ['brw.DUSKVANE.dusk', notFound, null],
    ['browser', notFound, null],
    ['browsermaincontents', notFound, null],
    ['brw.nothing.dusk', notFound, null],
  ];
  for (const [typed, shown, field] of cases) {
    // Start each case from the same page, which no case names.
    await showPage(page, 'brw-deepwhale-dusk');
    await goTo(page, typed);
    expect(await visiblePage(page), typed).toBe(shown);
    await expect(page.locator('#browserAddress'), typed).toHaveValue(field === null ? typed : field);
  }
});

test('a new page stays out of sight while it loads and then appears at its top', async ({ page }) => {
  await openBrowser(page);
  await page.locator('#browsermaincontents').evaluate((area) => (area.scrollTop = 200));
  const justAfter = await page.evaluate(() => {
    topage('brw-dogintroduce-dusk');
    const shown = document.getElementById('brw-dogintroduce-dusk');
    return {
      display: getComputedStyle(shown).display,
      company: getComputedStyle(document.getElementById('brw-duskvane-dusk')).display,
      scrollTop: document.getElementById('browsermaincontents').scrollTop,
    };
  });
  expect(justAfter).toEqual({ display: 'none', company: 'none', scrollTop: 0 });
  await expect(page.locator('#brw-dogintroduce-dusk')).toBeVisible();
  expect(await page.locator('#browsermaincontents').evaluate((area) => area.scrollTop)).toBe(0);
});

test('back and forward walk the history; a mistyped address never enters it', async ({ page }) => {
  await openBrowser(page);
  expect(await navButtons(page)).toEqual(['disable', 'disable']);
  // A disabled button looks disabled and does nothing.
  await page.locator('#explorerLastPage').click();
  expect(await visiblePage(page)).toBe('brw-duskvane-dusk');

  await goTo(page, 'brw.entitytest.dusk'); // B
  await goTo(page, 'brw.deepwhale.dusk'); // A
  expect(await navButtons(page)).toEqual(['', 'disable']);
  await goTo(page, 'brw.deepwhale.dusc');
  expect(await visiblePage(page)).toBe('pagenotfound');
  await expect(page.locator('#browserAddress')).toHaveValue('brw.deepwhale.dusc');

  await page.locator('#explorerLastPage').click();
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-entitytest-dusk');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.entitytest.dusk');
  expect(await navButtons(page)).toEqual(['', '']);

  await page.locator('#explorerNextPage').click();
  expect(await visiblePage(page)).toBe('pagenotfound');
  await expect(page.locator('#browserAddress')).toHaveValue('browser://pagenotfound');
  expect(await navButtons(page)).toEqual(['', 'disable']);

  // Back to the start, then a new load empties the forward stack.
  await page.locator('#explorerLastPage').click();
  await page.locator('#explorerLastPage').click();
  expect(await visiblePage(page)).toBe('brw-duskvane-dusk');
  expect(await navButtons(page)).toEqual(['disable', '']);
  await goTo(page, 'brw.boredbutton.dusk');
  expect(await navButtons(page)).toEqual(['', 'disable']);
  await page.locator('#explorerNextPage').click();
  expect(await visiblePage(page)).toBe('brw-boredbutton-dusk');

  // The search button never reacts.
  await page.locator('.dvos_explorer_topbar > div', { hasText: '搜索' }).click();
  expect(await visiblePage(page)).toBe('brw-boredbutton-dusk');
  await expect(page.locator('.dvos_explorer_topbar > div', { hasText: '搜索' })).toHaveClass('disable');
});

test('refresh replays the visible page and names it in the field', async ({ page }) => {
  await openBrowser(page);
  await goTo(page, 'brw.nowhere.dusk');
  await page.locator('#explorerRefreshPage').click();
  await expect(page.locator('#browserAddress')).toHaveValue('browser://pagenotfound');
  await settle(page);

  // Twice within 50 ms: the second finds nothing visible and does nothing.
  await goTo(page, 'http://brw.deepwhale.dusk');
  await page.locator('#browserAddress').fill('typed but not loaded');
  await page.evaluate(() => {
    browserrefresh();
    browserrefresh();
  });
  expect(await visiblePage(page)).toBe('');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.deepwhale.dusk');
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-deepwhale-dusk');
  await expect(page.locator('#brw-deepwhale-dusk')).toBeVisible();

  // Back within 50 ms of a refresh: only the page we went back to is shown.
  await page.evaluate(() => {
    browserrefresh();
    goBack();
  });
  await settle(page);
  // The not-found page the mistyped address showed was current, so it is behind us.
  expect(await visiblePage(page)).toBe('pagenotfound');
  expect(await page.locator('#brw-deepwhale-dusk').getAttribute('class')).toBe('');
});

test('page hooks run on load, back, forward and refresh, not on re-entering the same page', async ({ page }) => {
  await openBrowser(page);
  const idea = page.locator('#boredbuttoncontent');
  const haveIdea = () => page.evaluate(() => (document.getElementById('boredbuttoncontent').textContent = '一个想法'));

  await goTo(page, 'brw.boredbutton.dusk');
  await haveIdea();
  await goTo(page, 'http://brw.boredbutton.dusk'); // same page, written differently
  await expect(idea).toHaveText('一个想法');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.boredbutton.dusk');
  expect(await visiblePage(page)).toBe('brw-boredbutton-dusk');

  for (const step of ['refresh', 'back-forward', 'load']) {
    await haveIdea();
    if (step === 'refresh') await page.locator('#explorerRefreshPage').click();
    if (step === 'back-forward') {
      await page.locator('#explorerLastPage').click();
      await page.locator('#explorerNextPage').click();
    }
    if (step === 'load') {
      await goTo(page, 'brw.deepwhale.dusk');
      await goTo(page, 'brw.boredbutton.dusk');
    }
    await settle(page);
    await expect(idea, step).toHaveText('');
  }
});

test('home empties the history and brings the company page back to its introduction', async ({ page }) => {
  await openBrowser(page);
  await goTo(page, 'brw.randomweb.dusk');
  await goTo(page, 'brw.duskvane.dusk');
  await page.locator('#dvcontactusbutton').click();
  await page.locator('#explorerMainPage').click();
  expect(await navButtons(page)).toEqual(['disable', 'disable']);
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.duskvane.dusk');
  // The company page, already on screen, plays its appearance again.
  expect(await visiblePage(page)).toBe('');
  await settle(page);
  await expect(page.locator('#brw-duskvane-dusk')).toBeVisible();
  await expect(page.locator('#dvintroducebutton')).toHaveClass('select');
  await expect(page.locator('#dvintroduce')).toBeVisible();
  await page.locator('#explorerLastPage').click();
  expect(await visiblePage(page)).toBe('brw-duskvane-dusk');

  // Closing keeps nothing of the history for the next opening.
  await goTo(page, 'brw.deepwhale.dusk');
  await page.locator('#browser > .close').click();
  await expect(page.locator('#exe')).toBeVisible();
  await page.locator('#exe .dvos_icon', { hasText: 'BROWSER.APP' }).click();
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-duskvane-dusk');
  expect(await navButtons(page)).toEqual(['disable', 'disable']);
});
