// The dog encyclopedia: its eight entries, the clues its author leaves about himself, and
// the golden retriever that hides the archive download.
const { test, expect } = require('@playwright/test');
const { storedRecord } = require('./game');
const { openBrowser, showPage } = require('./browser');
const { answers } = require('../../config/settings.json');

const PAGE = 'brw-dogintroduce-dusk';
const GOLDEN = 5;

// Breed, kind of entry, picture and its size, in page order.
const entries = [
  ['阿富汗猎犬', 'content2', 'dog-afghan', 100, 95],
  ['大麦町犬', 'content1', 'dog-dalmatian', 99, 128],
  ['法国斗牛犬', 'content2', 'dog-bulldog', 112, 128],
  ['罗得西亚脊背犬', 'content1', 'dog-ridgeback', 134, 100],
  ['巴吉度猎犬', 'content2', 'dog-basset', 100, 128],
  ['金毛巡回犬', 'content1', 'dog-golden', 100, 116],
  ['灵缇犬', 'content2', 'dog-greyhound', 100, 134],
  ['后室猎犬', 'content1', 'dog-hound', 100, 137],
];

function entry(page, index) {
  return page.locator(`#${PAGE} .dvos_explorer_contents > div`).nth(index);
}

// Replaces the download trigger by a counter, so clicks can be traced without downloading.
async function countTriggerCalls(page) {
  await page.evaluate(() => {
    window.triggerCalls = 0;
    window.downloadzip2 = () => {
      window.triggerCalls += 1;
    };
  });
}

test.beforeEach(async ({ page }) => {
  await openBrowser(page);
  await showPage(page, PAGE);
});

test('eight entries alternate text and picture sides, each naming its breed over its photograph', async ({ page }) => {
  const read = await page.evaluate((id) => {
    const blocks = document.querySelectorAll('#' + id + ' .dvos_explorer_contents > div');
    return [...blocks].map((block) => {
      const text = block.querySelector('.dvos_explorer_content_text');
      const picture = block.querySelector('.dvos_explorer_content_image');
      const img = picture.querySelector('img');
      const textBox = text.getBoundingClientRect();
      const pictureBox = picture.getBoundingClientRect();
      return {
        name: text.querySelector('p .dogname').textContent.trim(),
        kind: block.className,
        paragraphs: text.querySelectorAll('p').length,
        picture: img.getAttribute('alt'),
        size: [img.naturalWidth, img.naturalHeight],
        pictureFirst: pictureBox.right <= textBox.left,
        textFirst: textBox.right <= pictureBox.left,
      };
    });
  }, PAGE);
  expect(read).toHaveLength(entries.length);
  entries.forEach(([name, kind, , width, height], i) => {
    expect(read[i], name).toEqual({
      name,
      kind,
      paragraphs: 2,
      picture: name,
      size: [width, height],
      pictureFirst: kind === 'content1',
      textFirst: kind === 'content2',
    });
  });
  // The second paragraph of every entry gives its measurements in the units a reader expects.
  for (let i = 0; i < entries.length; i++) {
    const facts = await entry(page, i).locator('.dvos_explorer_content_text p').nth(1).textContent();
    expect(facts, entries[i][0]).toMatch(/厘米[\s\S]*千克[\s\S]*(年|不详)/);
  }
  const overflow = await page.evaluate(() => {
    const area = document.getElementById('browsermaincontents');
    return area.scrollWidth - area.clientWidth;
  });
  expect(overflow).toBeLessThanOrEqual(0);
});

test('every click on the golden retriever, text or picture, reaches the trigger; no other entry does', async ({
  page,
}) => {
  await countTriggerCalls(page);
  for (let i = 0; i < entries.length; i++) {
    for (const part of ['.dvos_explorer_content_text', '.dvos_explorer_content_image img']) {
      const before = await page.evaluate(() => window.triggerCalls);
      await entry(page, i).locator(part).click();
      const calls = (await page.evaluate(() => window.triggerCalls)) - before;
      expect(calls, `${entries[i][0]} ${part}`).toBe(i === GOLDEN ? 1 : 0);
    }
  }
  // The gap between picture and text belongs to the entry too.
  const golden = entry(page, GOLDEN);
  await golden.scrollIntoViewIfNeeded();
  const box = await golden.boundingBox();
  const pictureBox = await golden.locator('.dvos_explorer_content_image').boundingBox();
  await page.mouse.click(pictureBox.x + pictureBox.width + 2, box.y + box.height / 2);
  expect(await page.evaluate(() => window.triggerCalls)).toBe(3);
});

test('twelve quick clicks on the golden retriever download the archive, eleven do not', async ({ page }) => {
  const golden = entry(page, GOLDEN);
  for (let i = 0; i < 11; i++) await golden.locator('.dvos_explorer_content_text').click();
  await expect(page.locator('#downloadblock')).toBeHidden();
  await golden.locator('.dvos_explorer_content_image img').click();
  await expect(page.locator('#downloadblock')).toBeVisible();
  await expect(page.locator('#downloading')).toBeVisible();
  await page.clock.runFor(2000);
  await expect(page.locator('#downloadwarning')).toHaveText('下载完毕。');
  expect(JSON.parse(await storedRecord(page)).bool2).toBe(true);
});

test('the author leaves the handle, his dog and his password habit for the sign-in', async ({ page }) => {
  await expect(page.locator(`#${PAGE} .dogfooter`)).toContainText(answers.messengerHandle);
  const greyhound = entry(page, 6).locator('.dvos_explorer_content_text p').first();
  await expect(greyhound.locator('.dogname')).toHaveText('灵缇犬');
  const english = (await greyhound.locator('.dogenglish').textContent()).trim();
  expect(english).toBe('Greyhound');
  await expect(greyhound).toContainText('我自己养的狗');
  await expect(page.locator(`#${PAGE} .dognote`)).toContainText('生日的四位数字');
  // The password is four digits of a birthday, then the breed shown here in lower case.
  expect(answers.messengerPassword).toMatch(
    new RegExp('^(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])' + english.toLowerCase() + '$'),
  );
  // Nothing on the page points at the hidden trigger.
  const onclicks = await page.locator(`#${PAGE} [onclick]`).count();
  expect(onclicks).toBe(1);
  await expect(page.locator(`#${PAGE}`)).not.toContainText(/下载|点击|download/i);
});
