// What a player works out from the texts the game and its mails show. Each reader takes
// the text as shown and fails loudly, naming what it looked for, when the clue is not there.

function find(text, pattern, what) {
  const match = pattern.exec(text);
  if (!match) throw new Error(`no ${what} in: ${text.slice(0, 400)}`);
  return match;
}

// The paragraph (line) of a text that holds every one of the given words.
function passage(text, words, what) {
  const line = text.split('\n').find((l) => words.every((w) => l.includes(w)));
  if (!line) throw new Error(`no ${what} (a line with ${words.join(', ')})`);
  return line;
}

// The end-of-the-internet page: the graffiti that complains about the blog names its
// author's handle and his dog website.
function blogGraffiti(text) {
  const line = passage(text, ['博客'], 'graffiti about the blog');
  return {
    handle: find(line, /\b([a-z][a-z0-9]{5,})\b/, 'handle')[1],
    website: find(line, /https?:\/\/brw\.[a-z0-9]+\.dusk/, 'website address')[0],
  };
}

// The hacker's graffiti: the archive's ciphertext, and the riddle that names the offset.
function hackerGraffiti(text) {
  const line = passage(text, ['c2VjcmV0', '解码器'], "the hacker's graffiti");
  find(line, /第几层/, 'riddle about the level');
  return { ciphertext: find(line, /(\d{6,})/, 'ciphertext')[1] };
}

// The company history: the level where the first working terminal was found.
function firstTerminalLevel(text) {
  const line = passage(text, ['终端', '发现'], 'the first terminal in the history');
  return Number(find(line, /Level\s*(\d+)/, 'level of the first terminal')[1]);
}

// The company introduction: the maintainer's birthday is the founding day, written as
// the four digits month then day.
function maintainersBirthday(text) {
  const line = passage(text, ['维护者', '生日'], "the maintainer's aside");
  const [, month, day] = find(line, /(\d{1,2})月(\d{1,2})日/, 'date in the aside');
  return month.padStart(2, '0') + day.padStart(2, '0');
}

// The dog website: the entry of the author's own dog names its breed in English.
function ownBreed(entryText) {
  passage(entryText, ['我自己养的狗'], "the author's own dog");
  return find(entryText, /([A-Z][a-z]+(?: [A-Z][a-z]+)*)/, 'English breed name')[1];
}

// The dog website's note: the author's password habit.
function passwordHabit(noteText) {
  const line = passage(noteText, ['密码', '生日'], 'the password habit');
  find(line, /四位数字/, 'four birthday digits');
  find(line, /小写/, 'lower-case breed');
  return line;
}

// Mail 1: the verification code.
function verificationCode(mail) {
  return find(mail, /验证码为：\s+(\S+)/, 'verification code')[1];
}

// Mail 2: the diagnostic code is the line under its label, which stands on a line of its own.
function diagnosticCode(mail) {
  return find(mail, /^[ \t]*诊断代码：[ \t]*\r?\n\s*(\S+)/m, 'diagnostic code')[1];
}

const CHINESE_DIGITS = { 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };

// A number written in Chinese up to ninety-nine ("十二", "两", "二十").
function chineseNumber(word) {
  if (/^\d+$/.test(word)) return Number(word);
  const [tens, ones] = word.includes('十') ? word.split('十') : ['', word];
  const value = (word.includes('十') ? (tens ? CHINESE_DIGITS[tens] : 1) * 10 : 0) + (ones ? CHINESE_DIGITS[ones] : 0);
  if (Number.isNaN(value)) throw new Error('not a number: ' + word);
  return value;
}

// Mail 3: which dog entry to click, how often and within how many seconds.
function retrieverTrigger(mail) {
  const breed = find(mail, /找到“([^”]+)”那一条/, 'dog entry to click')[1];
  const [, seconds, clicks] = find(
    mail,
    /在([一二两三四五六七八九十\d]+)秒钟?之内，连续点击它([一二两三四五六七八九十\d]+)次/,
    'click rule',
  );
  return { breed, clicks: chineseNumber(clicks), seconds: chineseNumber(seconds) };
}

// The decoder of David's chat: takes the offset from every digit, wrapping below 0.
function decode(digits, offset) {
  return digits.replace(/\d/g, (d) => String((Number(d) - offset + 100) % 10));
}

// Solves a sudoku given as nine rows of digits and dots, by plain search.
function solveSudoku(rows) {
  const cells = rows
    .join('')
    .split('')
    .map((c) => (c === '.' ? 0 : Number(c)));
  const fits = (i, d) => {
    const r = Math.floor(i / 9);
    const c = i % 9;
    for (let k = 0; k < 9; k++) {
      if (cells[r * 9 + k] === d || cells[k * 9 + c] === d) return false;
      const br = 3 * Math.floor(r / 3) + Math.floor(k / 3);
      const bc = 3 * Math.floor(c / 3) + (k % 3);
      if (cells[br * 9 + bc] === d) return false;
    }
    return true;
  };
  let solutions = 0;
  let first = null;
  const search = () => {
    const i = cells.indexOf(0);
    if (i < 0) {
      solutions++;
      if (!first) first = cells.slice();
      return;
    }
    for (let d = 1; d <= 9 && solutions < 2; d++) {
      if (!fits(i, d)) continue;
      cells[i] = d;
      search();
      cells[i] = 0;
    }
  };
  search();
  if (solutions !== 1) throw new Error(`the sudoku has ${solutions === 0 ? 'no' : 'more than one'} solution`);
  return Array.from({ length: 9 }, (_, r) => first.slice(r * 9, r * 9 + 9).join(''));
}

// Mail 3's recipe: the letter grid laid on the solved sudoku; the digits under the letters in
// reading order, decoded, then the letters in the same order.
function downloadPassword(solution, letterCells, offset) {
  const ordered = [...letterCells].sort((a, b) => a.row - b.row || a.col - b.col);
  const digits = ordered.map((cell) => solution[cell.row][cell.col]).join('');
  return decode(digits, offset) + ordered.map((cell) => cell.letter).join('');
}

// The two scraps side by side: the top line, then the bottom one, as one string.
function codeWord(left, right) {
  return left[0] + right[0] + left[1] + right[1];
}

// Mail 4: the line that greets the addressee.
function greeting(mail) {
  return find(mail, /^(.+)，您好：/m, 'greeting')[1];
}

module.exports = {
  blogGraffiti,
  hackerGraffiti,
  firstTerminalLevel,
  maintainersBirthday,
  ownBreed,
  passwordHabit,
  verificationCode,
  diagnosticCode,
  retrieverTrigger,
  chineseNumber,
  decode,
  solveSudoku,
  downloadPassword,
  codeWord,
  greeting,
};
