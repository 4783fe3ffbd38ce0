// Favourites: the stored list, adding and removing entries, and what a stored record can do.
const { test, expect } = require('@playwright/test');
const { storedRecord } = require('./game');
const { openBrowser, settle, visiblePage } = require('./browser');

const entries = (page) => page.locator('#favoritepages > .favoritepage');

async function openFavorites(page) {
  await page.locator('#explorerFavoritePage').click();
  await settle(page);
  await expect(page.locator('#favorite')).toBeVisible();
}

async function addFavorite(page, name, address) {
  await page.locator('#favorite .addbutton').click();
  await page.locator('#favoritename').fill(name);
  await page.locator('#favoriteurl').fill(address);
  await page.locator('#addfavorite button', { hasText: '添加' }).click();
}

// Names and addresses of the list on screen.
const listed = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#favoritepages > .favoritepage')].map((e) => [
      e.querySelector('.name').textContent,
      e.querySelector('.url').textContent,
    ]),
  );

const storedList = async (page) => JSON.parse(await storedRecord(page)).favoriteurl;

// An installed new game: the record still holds the default list it was created with.
async function openNewGame(page) {
  await openBrowser(page);
  await page.evaluate(() => updateBooleanConfig('favoriteurl', defaultBooleanConfig.favoriteurl));
}

test('a new game lists the two defaults, and an entry opens its page', async ({ page }) => {
  await openNewGame(page);
  await openFavorites(page);
  await expect(page.locator('#browserAddress')).toHaveValue('browser://favorite');
  expect(await listed(page)).toEqual([
    ['Duskvane 主页', 'http://brw.duskvane.dusk'],
    ['随机有趣网站', 'http://brw.randomweb.dusk'],
  ]);
  await entries(page).nth(1).click();
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-randomweb-dusk');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.randomweb.dusk');
  // The favourites page is behind us.
  await page.locator('#explorerLastPage').click();
  expect(await visiblePage(page)).toBe('favorite');
  await entries(page).first().click();
  expect(await visiblePage(page)).toBe('brw-duskvane-dusk');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.duskvane.dusk');
});

test('an added entry is appended, opens its page and is there after a restart', async ({ page }) => {
  await openNewGame(page);
  // Typing the page's address shows the stored list as well; nothing stored is lost.
  await page.locator('#browserAddress').fill('favorite');
  await page.locator('#browserSearch').click();
  await settle(page);
  await addFavorite(page, '狗', 'http://brw.dogintroduce.dusk');
  await expect(page.locator('#addfavorite')).toBeHidden();
  await expect(page.locator('#favoritename')).toHaveValue('');
  await expect(page.locator('#favoriteurl')).toHaveValue('');
  expect((await listed(page)).map((e) => e[0])).toEqual(['Duskvane 主页', '随机有趣网站', '狗']);
  // The same address twice: both entries work and go one at a time.
  await addFavorite(page, '狗', 'http://brw.dogintroduce.dusk');
  expect(await entries(page).count()).toBe(4);
  await entries(page).nth(3).locator('> span').click();
  expect(await visiblePage(page)).toBe('favorite');
  expect((await listed(page)).map((e) => e[0])).toEqual(['Duskvane 主页', '随机有趣网站', '狗']);

  await page.reload();
  await page.clock.runFor(10290);
  await page.evaluate(() => openfolder('exe', 'mainoscontent'));
  await page.locator('#exe .dvos_icon', { hasText: 'BROWSER.APP' }).click();
  await openFavorites(page);
  expect((await listed(page)).map((e) => e[0])).toEqual(['Duskvane 主页', '随机有趣网站', '狗']);
  await entries(page).nth(2).click();
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-dogintroduce-dusk');
  await expect(page.locator('#browserAddress')).toHaveValue('http://brw.dogintroduce.dusk');
});

test('removing every entry is kept: the defaults do not come back', async ({ page }) => {
  await openNewGame(page);
  await openFavorites(page);
  while ((await entries(page).count()) > 0) await entries(page).first().locator('> span').click();
  expect(await visiblePage(page)).toBe('favorite');
  expect((await storedList(page)).trim()).toBe('');
  await page.reload();
  await page.clock.runFor(10290);
  await page.evaluate(() => {
    openfolder('browser', 'mainoscontent');
    initbrowser();
  });
  await openFavorites(page);
  expect(await entries(page).count()).toBe(0);
});

test('the add dialog refuses an address without its pieces and keeps what was typed', async ({ page }) => {
  await openNewGame(page);
  await openFavorites(page);
  const bad = '请输入正确网址！（http://brw.xxxxxxxxx.dusk，且不能有空格）';
  // [address, message or null when accepted]
  const cases = [
    ['', '请输入网址！'],
    ['https://brw.entitytest.dusk', bad],
    ['http://brw.entitytest', bad],
    ['brw.entitytest.dusk', bad],
    ['http://brw.entity test.dusk', bad],
    ['http://brw.entitytest.dusk ', bad],
    ['页面 http://brw.entitytest.dusk', bad],
    ['页面http://brw.entitytest.dusk', null],
    ['http://brw.nowhere.dusk', null],
  ];
  for (const [address, message] of cases) {
    await addFavorite(page, '名字', address);
    if (message) {
      await expect(page.locator('#favoritewarning'), address).toBeVisible();
      await expect(page.locator('#favoritecontent')).toHaveText(message);
      await expect(page.locator('#addfavorite')).toBeVisible();
      await expect(page.locator('#favoriteurl')).toHaveValue(address);
      await expect(page.locator('#favoritename')).toHaveValue('名字');
      await page.locator('#favoritewarning button').click();
      await expect(page.locator('#favoritewarning')).toBeHidden();
      await page.locator('#addfavorite button', { hasText: '取消' }).click();
    } else {
      await expect(page.locator('#favoritewarning'), address).toBeHidden();
    }
  }
  expect((await listed(page)).map((e) => e[1])).toEqual([
    'http://brw.duskvane.dusk',
    'http://brw.randomweb.dusk',
    '页面http://brw.entitytest.dusk',
    'http://brw.nowhere.dusk',
  ]);
  // An entry whose page does not exist opens the not-found page.
  await entries(page).nth(3).click();
  expect(await visiblePage(page)).toBe('pagenotfound');
});

test('cancelling empties the dialog and every other field but the address', async ({ page }) => {
  await openNewGame(page);
  await openFavorites(page);
  await page.evaluate(() => (document.getElementById('calculatordisplay').value = '1+1'));
  await page.locator('#favorite .addbutton').click();
  await page.locator('#favoritename').fill('名字');
  await page.locator('#favoriteurl').fill('http://brw.x.dusk');
  await page.locator('#addfavorite button', { hasText: '取消' }).click();
  await expect(page.locator('#addfavorite')).toBeHidden();
  for (const id of ['favoritename', 'favoriteurl', 'calculatordisplay'])
    await expect(page.locator('#' + id)).toHaveValue('');
  await expect(page.locator('#browserAddress')).toHaveValue('browser://favorite');
  // Reopened, the dialog keeps whatever its fields hold.
  await page.locator('#favorite .addbutton').click();
  await page.locator('#favoritename').fill('留着');
  await page.locator('#explorerMainPage').click();
  await settle(page);
  await openFavorites(page);
  await expect(page.locator('#addfavorite')).toBeVisible();
  await expect(page.locator('#favoritename')).toHaveValue('留着');
});

test('names and addresses with markup and quotes stay text and cannot change an entry', async ({ page }) => {
  await openNewGame(page);
  await openFavorites(page);
  const name = `<img src=x onerror="window.hit='name'"><b>粗</b>'"`;
  const address = `http://brw.x.dusk');window.hit='url';('<i/onmouseover=window.hit=1>`;
  await page.evaluate(() => (window.hit = null));
  await addFavorite(page, name, address);
  expect((await listed(page))[2]).toEqual([name, address]);
  expect(await page.locator('#favoritepages img, #favoritepages b, #favoritepages i').count()).toBe(0);
  await entries(page).nth(2).hover();
  await entries(page).nth(2).click();
  await settle(page);
  expect(await page.evaluate(() => window.hit)).toBe(null);
  // The entry still opens what its address names: no such page here.
  expect(await visiblePage(page)).toBe('pagenotfound');
  // Stored and loaded again, it is the same entry.
  await openFavorites(page);
  expect((await listed(page))[2]).toEqual([name, address]);
  expect(await storedList(page)).not.toContain('<img');
});

test('a stored list carrying script loads inertly; its sound entries still work', async ({ page }) => {
  const goodEntry = (name, id) =>
    `<div class="favoritepage" onclick="topage('${id}')"><div><span class="name">${name}</span>` +
    `<span class="url">http://${id.replace(/-/g, '.')}</span></div>` +
    `<span onclick="event.stopPropagation(); this.parentElement.remove(),savefavorite()"></span></div>`;
  const stored =
    goodEntry('鲸鱼', 'brw-deepwhale-dusk') +
    `<img src="x" onerror="window.hit='img'"><script>window.hit='script'</script>` +
    `<div class="favoritepage" onclick="window.hit='entry'"><div><span class="name">改过的</span>` +
    `<span class="url">http://brw.entitytest.dusk</span></div><span onclick="window.hit='cross'"></span></div>` +
    `<div class="favoritepage" onclick="topage('x'+(window.hit='arg'))"><div><span class="name">拼接</span>` +
    `<span class="url">http://brw.nowhere.dusk</span></div><span></span></div>` +
    goodEntry('餐厅', 'brw-luckymondrestaurant-dusk');
  await openBrowser(page, { record: { favoriteurl: stored } });
  await page.evaluate(() => (window.hit = null));
  await openFavorites(page);
  expect((await listed(page)).map((e) => e[0])).toEqual(['鲸鱼', '改过的', '拼接', '餐厅']);
  expect(await page.locator('#favoritepages img, #favoritepages script').count()).toBe(0);

  // An entry whose action is not a plain page call opens its address instead.
  await entries(page).nth(1).click();
  await settle(page);
  expect(await visiblePage(page)).toBe('brw-entitytest-dusk');
  await openFavorites(page);
  await entries(page).nth(2).click();
  expect(await visiblePage(page)).toBe('pagenotfound');
  await openFavorites(page);
  await entries(page).nth(3).click();
  expect(await visiblePage(page)).toBe('brw-luckymondrestaurant-dusk');
  await openFavorites(page);
  await entries(page).nth(1).locator('> span').click();
  expect(await page.evaluate(() => window.hit)).toBe(null);
  expect((await listed(page)).map((e) => e[0])).toEqual(['鲸鱼', '拼接', '餐厅']);
  // What is written back is the rebuilt list only.
  const written = await storedList(page);
  expect(written).not.toMatch(/hit|<img|<script/);
  await entries(page).first().click();
  expect(await visiblePage(page)).toBe('brw-deepwhale-dusk');
});
