// The signed-in messenger: choosing a contact, the written chats, the sudoku attachment and
// the reply box that cannot send.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord, storedRecord, styles } = require('./game');

const KEYS = ['david', 'dump', 'ricky', 'michell', 'pamel'];

// Boots an installed system and opens the signed-in window straight from the desktop, as a
// successful sign-in would.
async function openChats(page) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10300);
  await page.evaluate(() => openfolder('dvnmafterlogin', 'mainoscontent'));
  await expect(page.locator('#dvnmafterlogin')).toBeVisible();
}

// What the window shows: the row classes, the shown transcripts and the panels' styles.
function selection(page) {
  return page.evaluate((keys) => {
    const style = (id) => document.getElementById(id).getAttribute('style') || '';
    return {
      rows: keys.map((key) => document.getElementById('friend-' + key).className),
      shown: keys.filter((key) => getComputedStyle(document.getElementById('chat-' + key)).display !== 'none'),
      panels: [style('dvoschat'), style('dvossend')],
    };
  }, KEYS);
}

const chatPicture = (page) => page.locator('#chatavatar').getAttribute('src');

// The picture file as the build inlines it.
function pictureData(name) {
  const file = path.resolve(__dirname, '../../src/messenger/pictures', name);
  return 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
}

test('choosing a contact selects its row, shows its chat and puts its picture beside it', async ({ page }) => {
  await openChats(page);
  expect(await selection(page)).toEqual({ rows: KEYS.map(() => 'friend'), shown: [], panels: ['', ''] });
  await expect(page.locator('#dvoschat')).toBeHidden();
  await expect(page.locator('#dvossend')).toBeHidden();

  const pictures = {
    david: 'avatar-david.png',
    dump: 'avatar-dump.png',
    ricky: 'avatar-ricky.png',
    michell: 'avatar-default.png',
    pamel: 'avatar-pamel.png',
  };
  for (const key of ['david', 'ricky', 'michell', 'pamel', 'dump', 'david', 'ricky']) {
    await page.locator('#friend-' + key).click();
    expect(await selection(page), key).toEqual({
      rows: KEYS.map((other) => (other === key ? 'friend select' : 'friend')),
      shown: [key],
      panels: ['display: flex', 'display: flex'],
    });
    expect(await chatPicture(page), key).toBe(pictureData(pictures[key]));
    const transcripts = await styles(
      page,
      KEYS.map((other) => 'chat-' + other),
    );
    for (const other of KEYS)
      expect(transcripts['chat-' + other], other).toBe(other === key ? 'display: block' : 'display:none');
  }
  await expect(page.locator('#dvossend .dvos_chatframe img')).toHaveAttribute('src', pictureData('avatar-player.png'));

  // Closing the window returns to the software folder; the chosen chat waits for the next time.
  await page.locator('#dvnmafterlogin > .close').click();
  await expect(page.locator('#exe')).toBeVisible();
  await expect(page.locator('#dvnmafterlogin')).toBeHidden();
  await page.evaluate(() => openfolder('dvnmafterlogin', 'exe'));
  expect((await selection(page)).shown).toEqual(['ricky']);
  await expect(page.locator('#friend-ricky')).toHaveClass('friend select');
});

test('a chat always opens at its first message', async ({ page }) => {
  await openChats(page);
  const list = (key) => page.locator('#chat-' + key + ' .dvos_chat_block');
  const scrollDown = (key) => list(key).evaluate((block) => (block.scrollTop = block.scrollHeight));
  const top = (key) => list(key).evaluate((block) => block.scrollTop);

  await page.locator('#friend-david').click();
  const box = await list('david').evaluate((block) => [block.offsetHeight, block.scrollHeight > block.clientHeight]);
  expect(box).toEqual([14 * 16, true]); // exactly 14rem, and the chat is longer than that
  await scrollDown('david');
  expect(await top('david')).toBeGreaterThan(0);
  await page.locator('#friend-david').click();
  expect(await top('david')).toBe(0);

  await scrollDown('david');
  await page.locator('#friend-dump').click();
  await scrollDown('dump');
  await page.locator('#friend-david').click();
  expect(await top('david')).toBe(0);
  await page.locator('#friend-dump').click();
  expect(await top('dump')).toBe(0);
});

test('an unknown key opens both panels empty and changes no picture', async ({ page }) => {
  await openChats(page);
  for (const [before, key] of [
    [null, 'nobody'],
    ['pamel', 'Pamel'],
    ['david', 'mitchell'],
    ['ricky', ''],
  ]) {
    if (before) await page.locator('#friend-' + before).click();
    const picture = await chatPicture(page);
    await page.evaluate((key) => openchat(key), key);
    expect(await selection(page), key).toEqual({
      rows: KEYS.map(() => 'friend'),
      shown: [],
      panels: ['display: flex', 'display: flex'],
    });
    expect(await chatPicture(page), key).toBe(picture);
  }
});

test('Ricky\'s sudoku downloads once, then "文件已存在。"', async ({ page }) => {
  await openChats(page);
  await page.locator('#friend-ricky').click();
  const attachment = page.locator('#chat-ricky .download');
  await expect(attachment).toHaveText('shudu.IMG');
  await attachment.click();
  await expect(page.locator('#downloading')).toBeVisible();
  await expect(page.locator('#blockallblock')).toBeVisible();
  await page.clock.runFor(1999);
  expect(JSON.parse(await storedRecord(page)).bool3).toBe(false);
  await page.clock.runFor(1);
  await expect(page.locator('#downloadwarning')).toHaveText('下载完毕。');
  expect(JSON.parse(await storedRecord(page)).bool3).toBe(true);
  await page.locator('#downloadblock button').click();

  await page.evaluate(() => openfolder('download', 'dvnmafterlogin'));
  await expect(page.locator('#downloadshudu')).toBeVisible();
  await expect(page.locator('#downloadshudu')).toContainText('shudu.IMG');
  await expect(page.locator('#downloadnone')).toBeHidden();
  await expect(page.locator('#downloadzip')).toBeHidden();

  await page.evaluate(() => openfolder('dvnmafterlogin', 'download'));
  await attachment.click();
  await expect(page.locator('#downloading')).toBeHidden();
  await expect(page.locator('#downloadwarning')).toHaveText('文件已存在。');
});

// Each chat as its messages: P the owner, C the contact, | a rule between two conversations.
// A content line is T for a run of text, e1-e3 for an emoji and F for the attachment.
const TRANSCRIPTS = [
  {
    key: 'david',
    header: 'To: David <arthurdavid777>',
    contact: 'David <arthurdavid777>',
    messages: 'P C C P | P P C P C P',
    shapes: {},
  },
  {
    key: 'dump',
    header: 'To: Dump <tronaldjjdump>',
    contact: 'Dump <tronaldjjdump>',
    messages: 'P P C P C P C P C C',
    shapes: { 0: 'T e1 e1 e1' },
  },
  {
    key: 'ricky',
    header: 'To: Ricky <rickythegroovy>',
    contact: 'Ricky <rickythegroovy>',
    messages: 'C P C P P | C C C P',
    shapes: { 7: 'F' },
  },
  {
    key: 'michell',
    header: 'To: Mitchell <lindamitchell67>',
    contact: 'Mitchell <lindamitchell67>',
    messages: 'P P P C P P C',
    shapes: { 6: 'T e2 T' },
  },
  {
    key: 'pamel',
    header: 'To: Pamel <pamelareynolds9>',
    contact: 'Pamel <pamelareynolds9>',
    messages: 'C P C P P C P C P C',
    shapes: { 9: 'e3 T' },
  },
];

test('the five chats: senders, conversations, names, emoji and the attachment', async ({ page }) => {
  await openChats(page);
  for (const chat of TRANSCRIPTS) {
    await page.locator('#friend-' + chat.key).click();
    const read = await page.evaluate((key) => {
      const chatElement = document.getElementById('chat-' + key);
      const block = chatElement.querySelector('.dvos_chat_block');
      const shape = (content) =>
        [...content.childNodes]
          .map((node) => {
            if (node.nodeType === Node.TEXT_NODE) return node.textContent.trim() ? 'T' : '';
            if (node.classList.contains('download')) return 'F';
            return node.className.replace('emoji emoji', 'e');
          })
          .filter(Boolean)
          .join(' ');
      const messages = [...block.querySelectorAll('.dvos_chat_name')].map((name) => ({
        side: name.className,
        name: name.textContent.trim(),
        color: getComputedStyle(name).color,
        shape: shape(name.nextElementSibling),
        text: name.nextElementSibling.textContent.trim(),
      }));
      const order = [...block.querySelectorAll('hr, .dvos_chat_name')]
        .map((element) => (element.tagName === 'HR' ? '|' : element.classList.contains('send') ? 'P' : 'C'))
        .join(' ');
      return { header: chatElement.querySelector('.dvos_chat_topbar').textContent.trim(), order, messages };
    }, chat.key);

    expect(read.header, chat.key).toBe(chat.header);
    expect(read.order, chat.key).toBe(chat.messages);
    read.messages.forEach((message, index) => {
      const fromPlayer = message.side === 'dvos_chat_name send';
      const label = `${chat.key} #${index + 1}`;
      expect(message.side, label).toMatch(/^dvos_chat_name (send|recieve)$/);
      expect(message.name, label).toBe(fromPlayer ? '您 <geoffreyparker5902>' : chat.contact);
      expect(message.color, label).toBe(fromPlayer ? 'rgb(1, 0, 242)' : 'rgb(119, 1, 124)');
      expect(message.shape, label).toBe(chat.shapes[index] || 'T');
    });
    if (chat.key === 'michell') expect(read.messages[6].text.endsWith('。')).toBe(true);
  }
  await expect(page.locator('.download')).toHaveCount(1);
  await expect(page.locator('.download')).toHaveAttribute('onclick', 'download(2)');
});

test('the reply box sends nothing: its button, glyphs and offline notice do nothing', async ({ page }) => {
  await openChats(page);
  await page.locator('#friend-david').click();
  const send = page.locator('#dvossend');
  await expect(send.locator('.dvos_send_cover')).toHaveText('对方已离线');

  // The cover lies over the whole box, so the pointer reaches neither button nor glyphs.
  const hit = await send.locator('button').evaluate((button) => {
    const box = button.getBoundingClientRect();
    const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return top.closest('.dvos_send_cover') !== null;
  });
  expect(hit).toBe(true);
  await expect(send.locator('button')).toHaveText('发送');

  const state = () =>
    page.evaluate(() => ({
      window: document.getElementById('dvnmafterlogin').outerHTML,
      dialogs: ['downloadblock', 'blockallblock', 'setupwarningblock2'].map(
        (id) => getComputedStyle(document.getElementById(id)).display,
      ),
      record: localStorage.getItem('booleanConfig'),
    }));
  const before = await state();
  const targets = [
    'button',
    '.dvos_send_topbar_icon1',
    '.dvos_send_topbar_icon2',
    '.dvos_send_topbar_icon3',
    '.dvos_send_topbar_icon4',
    '.dvos_send_topbar_icon5',
    '.dvos_send_cover',
    '.dvos_send_cover span',
  ];
  for (const target of targets) {
    await send.locator(target).dispatchEvent('click');
    await send.locator(target).click({ force: true });
  }
  await page.clock.runFor(3000);
  expect(await state()).toEqual(before);
});
