// The game's languages. Every edition of the page is built from the same sources in one
// language (GAME_SETTINGS.language); the first of GAME_SETTINGS.languages is served at the
// root and every other one in a folder named by its tag, beside it. The player's choice is
// kept with the progress under "language", so it survives a reload, a restart and a change
// of edition, and progress is shared by all of them.
const LANGUAGE_KEY = 'language';

// A text shown as it is in every edition: a language's own name, or words addressed to a
// player in a language other than the page's.
function untranslated(text) {
  return text;
}

// What each language is called in itself, and what the page offers a player who reads it.
const LANGUAGE_OWN_WORDS = {
  'zh-Hans': {
    name: untranslated('简体中文'),
    offerTitle: untranslated('简体中文版'),
    offer: untranslated('本游戏也有简体中文版。'),
    accept: untranslated('切换到简体中文'),
    decline: untranslated('不用了'),
  },
  'zh-Hant': {
    name: untranslated('繁體中文'),
    offerTitle: untranslated('繁體中文版'),
    offer: untranslated('本遊戲也有繁體中文版。'),
    accept: untranslated('切換到繁體中文'),
    decline: untranslated('不用了'),
  },
  en: {
    name: 'English',
    offerTitle: 'In English',
    offer: 'This game is also in English.',
    accept: 'Play in English',
    decline: 'No, thanks',
  },
};

function pageLanguage() {
  return GAME_SETTINGS.language;
}

function gameLanguages() {
  return GAME_SETTINGS.languages;
}

// The language for a list of language tags in the player's order of preference
// (navigator.languages, or the desktop program's LANGUAGE and LANG): the first that names
// Chinese or English decides. Chinese of Taiwan, Hong Kong and Macau, and Chinese in
// traditional script, is Traditional; any other Chinese is Simplified; English, or a list
// with neither, is English.
function languageForPreferences(tags) {
  const known = gameLanguages();
  for (const raw of tags || []) {
    const tag = String(raw).replace(/_/g, '-').split(/[.@]/)[0].toLowerCase();
    const parts = tag.split('-');
    let language = null;
    if (parts[0] === 'zh') {
      const traditional = parts.some(function (part) {
        return part === 'hant' || part === 'tw' || part === 'hk' || part === 'mo';
      });
      const simplified = parts.indexOf('hans') !== -1;
      language = traditional && !simplified ? 'zh-Hant' : 'zh-Hans';
    } else if (parts[0] === 'en') {
      language = 'en';
    }
    if (language && known.indexOf(language) !== -1) return language;
  }
  return known.indexOf('en') !== -1 ? 'en' : known[0];
}

function storedLanguage() {
  const stored = storageGet(LANGUAGE_KEY);
  return gameLanguages().indexOf(stored) !== -1 ? stored : null;
}

// The address of an edition's page, relative to this one. The program's scheme names the
// page file; a web address names the folder, as an installed app's start address does.
function editionAddress(language) {
  const languages = gameLanguages();
  const up = pageLanguage() === languages[0] ? '' : '../';
  const folder = language === languages[0] ? '' : language + '/';
  const address = up + folder;
  if (!isWebEdition()) return address + 'index.html';
  return address === '' ? './' : address;
}

// Keeps the choice and opens the page in that language. Progress is written through
// first, so nothing the player did is left behind.
function switchLanguage(language) {
  if (gameLanguages().indexOf(language) === -1) return;
  storageSet(LANGUAGE_KEY, language);
  flushStorage();
  if (language !== pageLanguage()) location.assign(editionAddress(language));
}

// At start. The program opens the edition of the system's language; once the player has a
// language of their own, that one is shown instead. On the web the address says the
// language: a player whose choice or browser prefers another is offered it, never moved
// there unasked.
function followChosenLanguage() {
  const chosen = storedLanguage();
  if (!isWebEdition()) {
    if (chosen && chosen !== pageLanguage()) {
      location.replace(editionAddress(chosen));
      return true;
    }
    if (!chosen) storageSet(LANGUAGE_KEY, pageLanguage());
    return false;
  }
  const preferred = chosen || languageForPreferences(navigator.languages || [navigator.language]);
  if (preferred !== pageLanguage()) offerLanguage(preferred);
  return false;
}

// The offer, in the words of the language it offers; turning it down keeps this page's.
function offerLanguage(language) {
  const words = LANGUAGE_OWN_WORDS[language];
  const accept = document.createElement('button');
  accept.type = 'button';
  accept.className = 'languageoffer';
  accept.lang = language;
  accept.textContent = words.accept;
  accept.addEventListener('click', function () {
    switchLanguage(language);
  });
  showWebNotice(
    words.offerTitle,
    [words.offer, document.createElement('br'), accept],
    function () {
      storageSet(LANGUAGE_KEY, pageLanguage());
    },
    words.decline,
    language,
  );
}

// The choosers: the wizard's first dialog and the desktop's language dialog each hold a
// row of buttons, one per language, named in its own language; the page's own is pressed.
function fillLanguageChoices(container) {
  container.replaceChildren();
  gameLanguages().forEach(function (language) {
    const button = document.createElement('button');
    button.type = 'button';
    button.lang = language;
    button.textContent = LANGUAGE_OWN_WORDS[language].name;
    if (language === pageLanguage()) {
      button.className = 'chosen';
      button.setAttribute('aria-pressed', 'true');
    } else {
      button.setAttribute('aria-pressed', 'false');
    }
    button.addEventListener('click', function () {
      if (language === pageLanguage()) {
        storageSet(LANGUAGE_KEY, language);
        closelanguagedialog();
        return;
      }
      switchLanguage(language);
    });
    container.appendChild(button);
  });
}

function setUpLanguageChoices() {
  document.querySelectorAll('.languagechoices').forEach(fillLanguageChoices);
}

function openlanguagedialog() {
  showScreen('languagedialog', 'flex');
  showScreen('blockallblock', 'flex');
}

function closelanguagedialog() {
  hideScreen('languagedialog');
  hideScreen('blockallblock');
}

// The document links each edition relative to itself, as only the address it is served at
// can say where the others are; readers of those links (search engines, audits) want them
// whole, so they are written out in full once the page knows its address.
function writeOutEditionLinks() {
  document.querySelectorAll('link[rel="alternate"][hreflang]').forEach(function (link) {
    link.setAttribute('href', link.href);
  });
}

writeOutEditionLinks();
