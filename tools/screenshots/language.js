// The language the screenshot tools shoot, DUSKVANE_LANGUAGE (zh-Hans, the default, zh-Hant
// or en), and the texts of its edition: `t(text)` is what that edition shows for a text of
// the Simplified sources, read from the catalogue the build wrote
// (build/locale/LANGUAGE/messages.json), so that the tools find a control by the words the
// player sees in that language.
const fs = require('node:fs');
const path = require('node:path');

const SOURCE_LANGUAGE = 'zh-Hans';
const LANGUAGES = [SOURCE_LANGUAGE, 'zh-Hant', 'en'];
// The browser's language for each edition, as a player of it has it set.
const BROWSER_LOCALES = { 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', en: 'en-US' };
const localeDir = path.resolve(__dirname, '../../build/locale');

// The built catalogue of `language`, msgid to text; none for the sources' own language.
function catalogueOf(language) {
  if (!LANGUAGES.includes(language)) throw new Error(`no such language: ${language} (one of ${LANGUAGES.join(', ')})`);
  if (language === SOURCE_LANGUAGE) return null;
  return JSON.parse(fs.readFileSync(path.join(localeDir, language, 'messages.json'), 'utf8'));
}

// The texts of `language`'s edition, by their Simplified source. A text the catalogue does
// not hold is the caller's mistake, not something to shoot in the wrong language.
function textsOf(language) {
  const catalogue = catalogueOf(language);
  if (!catalogue) return (text) => text;
  return (text) => {
    if (!Object.hasOwn(catalogue, text))
      throw new Error(`the ${language} catalogue has no text ${JSON.stringify(text)}`);
    return catalogue[text];
  };
}

// Every Chinese literal in quotes of a script given as a string, in `language`'s words where
// its catalogue holds the literal; the rest (a name a player types) stays as it is.
function translateLiterals(expression, language) {
  const catalogue = catalogueOf(language);
  if (!catalogue) return expression;
  return expression.replace(/'((?:[^'\\\n]|\\.)*)'/g, (literal, text) =>
    /[\u3000-\u9fff\uff00-\uffef]/.test(text) && Object.hasOwn(catalogue, text)
      ? JSON.stringify(catalogue[text])
      : literal,
  );
}

// The page in `language`, for screens opened and brought up by code that knows only the
// Simplified edition (tests/page/phone_screens.js): going to the page's root opens the
// language's edition, and a script given as a string writes its texts in that language.
function speaking(page, language) {
  if (language === SOURCE_LANGUAGE) return page;
  return new Proxy(page, {
    get(target, name) {
      if (name === 'goto')
        return (address, options) => {
          const url = new URL(address);
          if (url.pathname === '/') url.pathname = `/${language}/`;
          return target.goto(url.href, options);
        };
      if (name === 'evaluate')
        return (expression, argument) =>
          target.evaluate(
            typeof expression === 'string' ? translateLiterals(expression, language) : expression,
            argument,
          );
      const value = Reflect.get(target, name);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

const LANGUAGE = process.env.DUSKVANE_LANGUAGE || SOURCE_LANGUAGE;
const t = textsOf(LANGUAGE);

// Where this language's pictures go: OUT_DIR itself for Simplified Chinese, as before there
// were other editions, OUT_DIR/LANGUAGE for the others.
function languageDir(out) {
  return LANGUAGE === SOURCE_LANGUAGE ? out : path.join(out, LANGUAGE);
}

module.exports = {
  SOURCE_LANGUAGE,
  LANGUAGES,
  BROWSER_LOCALES,
  LANGUAGE,
  t,
  textsOf,
  translateLiterals,
  speaking,
  languageDir,
};
