// The page's SHA-256 and its answer checks against the digests the build wrote from the
// settings: the answers themselves reach the page only through these tests.
const { createHash } = require('node:crypto');
const { test, expect } = require('@playwright/test');
const { openGame } = require('./game');
const { answers } = require('../../config/settings.json');

test.beforeEach(async ({ page }) => {
  await openGame(page);
});

test('SHA-256 gives the published digests, and tells apart texts UTF-8 would merge', async ({ page }) => {
  const vectors = [
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    [
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
    ['a'.repeat(1000000), 'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0'],
    ['后室互联网的尽头', 'edc0c05f3306eaef1e4ee9d9abb05f51868007b622c22563cd44f17acce21efa'],
  ];
  const digests = await page.evaluate(
    (texts) => texts.map((text) => sha256Hex(text)),
    vectors.map(([text]) => text),
  );
  expect(digests).toEqual(vectors.map(([, digest]) => digest));

  // Lengths around the padding's block boundaries and a character beyond the first plane,
  // against Node's own SHA-256 of the same UTF-8.
  const texts = [55, 56, 63, 64, 65, 119, 120].map((n) => 'x'.repeat(n)).concat(['😀', 'é中😀z']);
  const fromPage = await page.evaluate((list) => list.map((text) => sha256Hex(text)), texts);
  expect(fromPage).toEqual(texts.map((text) => createHash('sha256').update(text, 'utf8').digest('hex')));

  // A lone surrogate is not U+FFFD, and is not its pair's other half either.
  const lone = await page.evaluate(() => [sha256Hex('\ud83d'), sha256Hex('\ufffd'), sha256Hex('\ude00')]);
  expect(new Set(lone).size).toBe(3);
});

test('the settings reach the page as digests only, which take each answer and nothing near it', async ({ page }) => {
  // The tests' origin is plain HTTP on a name other than localhost, as a LAN address is: the
  // browser offers no Web Crypto there, and the answers must still open their locks.
  expect(await page.evaluate(() => [window.isSecureContext, typeof crypto.subtle])).toEqual([false, 'undefined']);
  const settings = await page.evaluate(() => GAME_SETTINGS);
  expect(settings).not.toHaveProperty('answers');
  expect(Object.keys(settings.answerDigests).sort()).toEqual(Object.keys(answers).sort());
  expect(settings.codeWordLength).toBe(answers.codeWord.length);

  const cases = [];
  for (const [name, answer] of Object.entries(answers)) {
    cases.push([name, answer, true]);
    for (const wrong of [
      '',
      answer.toLowerCase() === answer ? answer.toUpperCase() : answer.toLowerCase(),
      answer.slice(0, -1),
      answer + ' ',
      ' ' + answer,
      answer.slice(1) + answer[0],
    ])
      if (wrong !== answer) cases.push([name, wrong, false]);
  }
  // One lock's answer never opens another, and an answer the settings do not give opens nothing.
  cases.push(['archiveSecretPassword', answers.archiveDownloadPassword, false]);
  cases.push(['messengerPassword', answers.messengerHandle, false]);
  cases.push(['noSuchLock', answers.codeWord, false]);
  cases.push(['toString', 'anything', false]);
  const results = await page.evaluate((list) => list.map(([name, text]) => isAnswer(name, text)), cases);
  expect(results.map((ok, i) => [cases[i][0], cases[i][1], ok])).toEqual(cases);
  expect(await page.evaluate(() => [isAnswer('messengerPassword', undefined), isAnswer('codeWord', null)])).toEqual([
    false,
    false,
  ]);
});

test('a text contains the code word exactly when it holds it as a stretch, case and all', async ({ page }) => {
  const word = answers.codeWord;
  const texts = [
    word,
    '应聘：' + word + '，请多指教',
    word.slice(0, -1),
    word.slice(1),
    word.toLowerCase(),
    word.slice(0, 16) + '\n' + word.slice(16),
    '😀' + word + '😀',
    word.slice(0, -1) + word,
    'x'.repeat(5000) + word,
    'x'.repeat(5000),
    '',
  ];
  const found = await page.evaluate((list) => list.map((text) => containsCodeWord(text)), texts);
  expect(found).toEqual(texts.map((text) => text.indexOf(word) !== -1));
});
