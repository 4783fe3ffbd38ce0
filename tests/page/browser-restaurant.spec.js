// The restaurant's menu and reviews, as a guest reads them.
const { test, expect } = require('@playwright/test');
const { openBrowser, showPage } = require('./browser');

const PAGE = 'brw-luckymondrestaurant-dusk';

// Section, dish and price, in the order the menu lists them.
const menu = [
  ['菜品', '火盐炙烤猎犬肋排', '8 积分'],
  ['菜品', '八层之蛛天妇罗', '8 积分'],
  ['菜品', '实体巨无霸', '6 积分'],
  ['菜品', '悲尸炖肉', '6 积分'],
  ['菜品', '肢团刺身', '10 积分'],
  ['甜品', '幸运豆奶冰淇淋', '5 积分'],
  ['甜品', '记忆汁布丁', '5 积分'],
  ['饮品', '杏仁水', '1 积分'],
  ['饮品', '皇家口粮奶昔', '5 积分'],
  ['饮品', '火盐鸡尾酒', '3 积分'],
  ['饮品', '记忆汁（50ml）', '4 积分'],
  ['套餐', '每日营养例餐', '5 积分'],
  ['套餐', '实体烧烤拼盘', '20 积分'],
  ['套餐', '派对客欢乐拼盘', '15 积分'],
  ['特别供应', '止痛药', '3 积分'],
];

test.beforeEach(async ({ page }) => {
  await openBrowser(page);
  await showPage(page, PAGE);
});

test('the menu lists every dish under its section with its price, each row inside the menu', async ({ page }) => {
  const read = await page.evaluate((id) => {
    const rows = [];
    const overflowing = [];
    let section = '';
    const box = document.querySelector('#' + id + ' .menu');
    const right = box.getBoundingClientRect().right;
    for (const child of box.children) {
      if (!child.classList.contains('dish')) {
        section = child.textContent.trim();
        continue;
      }
      rows.push([section, child.querySelector('.name').textContent, child.querySelector('.price').textContent]);
      if (child.getBoundingClientRect().right > right) overflowing.push(child.querySelector('.name').textContent);
    }
    const area = document.getElementById('browsermaincontents');
    return { rows, overflowing, sideways: area.scrollWidth - area.clientWidth };
  }, PAGE);
  expect(read.rows).toEqual(menu);
  expect(read.overflowing).toEqual([]);
  expect(read.sideways).toBe(0);
});

test('the four reviews carry 5, 1, 5 and 3 stars', async ({ page }) => {
  const reviews = page.locator('#' + PAGE + ' .comments .comment');
  await expect(reviews).toHaveCount(4);
  const stars = await reviews.evaluateAll((all) => all.map((review) => review.querySelectorAll('.star').length));
  expect(stars).toEqual([5, 1, 5, 3]);
  // Each star keeps its 16 px square; a star left inline would collapse to nothing.
  const sizes = await page
    .locator('#' + PAGE + ' .star')
    .evaluateAll((all) => [...new Set(all.map((star) => `${star.offsetWidth}x${star.offsetHeight}`))]);
  expect(sizes).toEqual(['16x16']);
});
