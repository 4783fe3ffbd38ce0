// What a player works out from the texts the game and its mails show. Each reader takes
// the text as shown and fails loudly, naming what it looked for, when the clue is not there.
// What a reader looks for is written once per language, in WORDS: the words of the edition
// the player reads, and of the mails the relay writes in it.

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

const CHINESE_DIGITS = { 一: 1, 二: 2, 两: 2, 兩: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };

// A number written in Chinese up to ninety-nine ("十二", "两", "二十").
function chineseNumber(word) {
  if (/^\d+$/.test(word)) return Number(word);
  const [tens, ones] = word.includes('十') ? word.split('十') : ['', word];
  const value = (word.includes('十') ? (tens ? CHINESE_DIGITS[tens] : 1) * 10 : 0) + (ones ? CHINESE_DIGITS[ones] : 0);
  if (Number.isNaN(value)) throw new Error('not a number: ' + word);
  return value;
}

const ENGLISH_NUMBERS =
  'zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty'.split(
    ' ',
  );

// A number written in English up to twenty ("twelve", "two").
function englishNumber(word) {
  if (/^\d+$/.test(word)) return Number(word);
  const value = ENGLISH_NUMBERS.indexOf(word.toLowerCase());
  if (value < 0) throw new Error('not a number: ' + word);
  return value;
}

const MONTHS = 'January February March April May June July August September October November December'.split(' ');

const monthNumber = (month) => (/^\d+$/.test(month) ? Number(month) : MONTHS.indexOf(month) + 1);

const CHINESE_NUMBER = '[一二两兩三四五六七八九十\\d]+';

// Per language: the words a clue reader looks for (all of them in one line), and the
// patterns it reads a value with (named groups).
const WORDS = {
  'zh-Hans': {
    blogGraffiti: ['博客'],
    hackerGraffiti: ['c2VjcmV0', '解码器'],
    levelRiddle: /第几层/,
    firstTerminal: ['终端', '发现'],
    maintainersAside: ['维护者', '生日'],
    date: /(?<month>\d{1,2})月(?<day>\d{1,2})日/,
    ownDog: ['我自己养的狗'],
    passwordHabit: ['密码', '生日'],
    fourDigits: /四位数字/,
    lowerCase: /小写/,
    davidsChat: ['生日', '偏移量'],
    verificationCode: /验证码为：\s+(?<code>\S+)/,
    diagnosticCode: /^[ \t]*诊断代码：[ \t]*\r?\n\s*(?<code>\S+)/m,
    retrieverEntry: /找到“(?<breed>[^”]+)”那一条/,
    clickRule: new RegExp(`在(?<seconds>${CHINESE_NUMBER})秒钟?之内，连续点击它(?<clicks>${CHINESE_NUMBER})次`),
    number: chineseNumber,
    greeting: /^(?<addressee>.+)，您好：/m,
  },
  'zh-Hant': {
    blogGraffiti: ['部落格'],
    hackerGraffiti: ['c2VjcmV0', '解碼器'],
    levelRiddle: /第幾層/,
    firstTerminal: ['終端', '發現'],
    maintainersAside: ['維護者', '生日'],
    date: /(?<month>\d{1,2})月(?<day>\d{1,2})日/,
    ownDog: ['我自己養的狗'],
    passwordHabit: ['密碼', '生日'],
    fourDigits: /四位數字/,
    lowerCase: /小寫/,
    davidsChat: ['生日', '偏移量'],
    verificationCode: /驗證碼為：\s+(?<code>\S+)/,
    // OpenCC writes 代码 as 程式碼 and 点击 as 點選 unless the rules pin the older words; a
    // reader takes either, and either kind of quotes.
    diagnosticCode: /^[ \t]*診斷(?:程式碼|代碼)：[ \t]*\r?\n\s*(?<code>\S+)/m,
    retrieverEntry: /找到[「“](?<breed>[^」”]+)[」”]那一條/,
    clickRule: new RegExp(`在(?<seconds>${CHINESE_NUMBER})秒鐘?之內，連續點(?:選|擊)它(?<clicks>${CHINESE_NUMBER})次`),
    number: chineseNumber,
    greeting: /^(?<addressee>.+)，您好：/m,
  },
  en: {
    blogGraffiti: ['blog'],
    hackerGraffiti: ['c2VjcmV0', 'decoder'],
    levelRiddle: /on which level/i,
    firstTerminal: ['found a terminal', 'still worked'],
    maintainersAside: ['maintainer', 'birthday'],
    date: new RegExp(`(?<month>${MONTHS.join('|')}) (?<day>\\d{1,2})`),
    ownDog: ['my own dog'],
    passwordHabit: ['password', 'birthday'],
    fourDigits: /four digits/,
    lowerCase: /lower case/,
    davidsChat: ['birthday', 'offset'],
    verificationCode: /verification code\s+for this registration is:\s+(?<code>\S+)/,
    diagnosticCode: /^[ \t]*Diagnostic code:[ \t]*\r?\n\s*(?<code>\S+)/m,
    retrieverEntry: /Find the entry "(?<breed>[^"]+)"/,
    clickRule: /Click it (?<clicks>\w+) times in a row, within (?<seconds>\w+) seconds/,
    number: englishNumber,
    greeting: /^Dear (?<addressee>.+),\r?$/m,
  },
};

// Characters only one of the two Chinese scripts writes, common in the game's mails: each
// Simplified one above its Traditional form.
const SIMPLIFIED_ONLY =
  '这们个为来时说发会过对还没后码证验请邮务统机书现点击开关门问间长东车马纸张败册读写页网钟应经让给从样电话认识题谢';
const TRADITIONAL_ONLY =
  '這們個為來時說發會過對還沒後碼證驗請郵務統機書現點擊開關門問間長東車馬紙張敗冊讀寫頁網鐘應經讓給從樣電話認識題謝';
const HAN = /\p{Script=Han}/u;

// Whether a text reads as written in `language`: English has no Chinese at all; Chinese in
// one script has none of the characters only the other writes.
function writtenIn(language, text) {
  if (language === 'en') return !HAN.test(text);
  const other = language === 'zh-Hant' ? SIMPLIFIED_ONLY : TRADITIONAL_ONLY;
  return HAN.test(text) && ![...text].some((c) => other.includes(c));
}

// The readers of one language's clues.
function inLanguage(language) {
  const words = WORDS[language];
  if (!words) throw new Error('no clue words for ' + language);
  return {
    // The end-of-the-internet page: the graffiti that complains about the blog names its
    // author's handle (a lower-case word with digits, unlike the prose) and his dog website.
    blogGraffiti(text) {
      const line = passage(text, words.blogGraffiti, 'graffiti about the blog');
      return {
        handle: find(line, /\b([a-z][a-z0-9]*\d[a-z0-9]*)\b/, 'handle')[1],
        website: find(line, /https?:\/\/brw\.[a-z0-9]+\.dusk/, 'website address')[0],
      };
    },

    // The hacker's graffiti: the archive's ciphertext, and the riddle that names the offset.
    hackerGraffiti(text) {
      const line = passage(text, words.hackerGraffiti, "the hacker's graffiti");
      find(line, words.levelRiddle, 'riddle about the level');
      return { ciphertext: find(line, /(\d{6,})/, 'ciphertext')[1] };
    },

    // The company history: the level where the first working terminal was found, the last
    // one named before the words about the terminal.
    firstTerminalLevel(text) {
      const line = passage(text, words.firstTerminal, 'the first terminal in the history');
      const before = line.slice(0, line.indexOf(words.firstTerminal[0]));
      const levels = [...before.matchAll(/Level\s*(\d+)/g)];
      if (!levels.length) throw new Error('no level of the first terminal in: ' + line);
      return Number(levels[levels.length - 1][1]);
    },

    // The company introduction: the maintainer's birthday is the founding day, written as
    // the four digits month then day.
    maintainersBirthday(text) {
      const line = passage(text, words.maintainersAside, "the maintainer's aside");
      const { month, day } = find(line, words.date, 'date in the aside').groups;
      return String(monthNumber(month)).padStart(2, '0') + day.padStart(2, '0');
    },

    // The dog website: the entry of the author's own dog names its breed in English.
    ownBreed(entryText) {
      passage(entryText, words.ownDog, "the author's own dog");
      return find(entryText, /([A-Z][a-z]+(?: [A-Z][a-z]+)*)/, 'English breed name')[1];
    },

    // Whether a dog entry is the author's own.
    isOwnDog(entryText) {
      return words.ownDog.every((w) => entryText.includes(w));
    },

    // The dog website's note: the author's password habit.
    passwordHabit(noteText) {
      const line = passage(noteText, words.passwordHabit, 'the password habit');
      find(line, words.fourDigits, 'four birthday digits');
      find(line, words.lowerCase, 'lower-case breed');
      return line;
    },

    // David's chats: the birthday, and a decoder that shifts by an offset.
    davidsChatWords: words.davidsChat,

    // Mail 1: the verification code.
    verificationCode(mail) {
      return find(mail, words.verificationCode, 'verification code').groups.code;
    },

    // Mail 2: the diagnostic code is the line under its label, which stands on a line of its own.
    diagnosticCode(mail) {
      return find(mail, words.diagnosticCode, 'diagnostic code').groups.code;
    },

    // Mail 3: which dog entry to click, how often and within how many seconds.
    retrieverTrigger(mail) {
      const { breed } = find(mail, words.retrieverEntry, 'dog entry to click').groups;
      const { seconds, clicks } = find(mail, words.clickRule, 'click rule').groups;
      return { breed, clicks: words.number(clicks), seconds: words.number(seconds) };
    },

    // Mail 4: whom the welcome greets.
    greeting(mail) {
      return find(mail, words.greeting, 'greeting').groups.addressee;
    },
  };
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

module.exports = {
  inLanguage,
  writtenIn,
  chineseNumber,
  englishNumber,
  decode,
  solveSudoku,
  downloadPassword,
  codeWord,
};
