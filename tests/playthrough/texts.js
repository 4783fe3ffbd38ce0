// The game's own words in each edition. A control is named by its Simplified text, as the
// sources hold it; `t(text)` gives what the edition shows in its place, from the table the
// build writes beside each translated copy (build/locale/<language>/messages.json, or
// DUSKVANE_LOCALE_DIR/<language>/messages.json). A text that stands inside a larger piece
// of markup (a menu's entries, the favourites) is found there: the translation keeps the
// tags, so the n-th text between tags of the one is the n-th of the other.
const fs = require('node:fs');
const path = require('node:path');

const SOURCE_LANGUAGE = 'zh-Hans';
const LANGUAGES = ['zh-Hans', 'zh-Hant', 'en'];
const LOCALE_DIR = path.resolve(process.env.DUSKVANE_LOCALE_DIR || path.join(__dirname, '../../build/locale'));

// Tags a translation keeps; line-break hints may come and go.
const KEPT_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>/g;
const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: ' ' };

function shownText(markup) {
  return markup
    .replace(/<(?:br|wbr)\b[^>]*>/gi, ' ')
    .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (_, name) => ENTITIES[name])
    .replace(/\s+/g, ' ')
    .trim();
}

// The texts between the kept tags of a piece of markup, and those tags in order.
function pieces(markup) {
  const tags = [];
  const texts = [];
  let from = 0;
  for (const match of markup.matchAll(KEPT_TAG)) {
    if (/^(br|wbr)$/i.test(match[2])) continue;
    texts.push(shownText(markup.slice(from, match.index)));
    tags.push(match[0]);
    from = match.index + match[0].length;
  }
  texts.push(shownText(markup.slice(from)));
  return { tags, texts };
}

const tables = new Map();

function tableOf(language) {
  if (!tables.has(language)) {
    const file = path.join(LOCALE_DIR, language, 'messages.json');
    if (!fs.existsSync(file)) throw new Error(`no ${file}: build the page first (cmake --build build)`);
    const messages = JSON.parse(fs.readFileSync(file, 'utf8'));
    // Every text that stands between tags, with each translation it has there.
    const inside = new Map();
    for (const [message, translation] of Object.entries(messages)) {
      if (!message.includes('<')) continue;
      const from = pieces(message);
      const to = pieces(translation);
      if (from.tags.join('') !== to.tags.join('')) continue;
      from.texts.forEach((text, i) => {
        if (!text || !to.texts[i]) return;
        if (!inside.has(text)) inside.set(text, new Set());
        inside.get(text).add(to.texts[i]);
      });
    }
    tables.set(language, { messages, inside });
  }
  return tables.get(language);
}

// The words of one edition: t(simplified) -> the text that edition shows.
function editionWords(language) {
  if (!LANGUAGES.includes(language)) throw new Error('no edition in ' + language);
  if (language === SOURCE_LANGUAGE) return (text) => text;
  return function t(text) {
    const { messages, inside } = tableOf(language);
    if (Object.prototype.hasOwnProperty.call(messages, text)) return shownText(messages[text]);
    const found = [...(inside.get(text) || [])];
    if (found.length === 1) return found[0];
    if (found.length > 1) throw new Error(`"${text}" is shown as any of ${found.join(' | ')} in ${language}`);
    throw new Error(`the ${language} edition has no translation of "${text}"`);
  };
}

module.exports = { editionWords, LANGUAGES, SOURCE_LANGUAGE };
