// Where the browser wrapped the text of an element, read back from its laid-out boxes, and
// the rules those places must keep.

// Runs in the page. For every element matching `selector` that is on screen, each visible
// character's box is measured; a character whose box starts below the one before it starts
// a new line. Each such place is reported with the element's shown text (spaces left out),
// the characters on both sides, and whether a space, a <wbr> or a <br> stands between them.
function measureLineBreaks(selector) {
  const range = document.createRange();
  const found = [];
  for (const element of document.querySelectorAll(selector)) {
    if (!element.getClientRects().length) continue;
    const shown = [];
    const breaks = [];
    let previous = null;
    let between = { space: false, wbr: false, br: false };
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        if (node.localName === 'wbr') between.wbr = true;
        if (node.localName === 'br') between.br = true;
        continue;
      }
      for (let i = 0; i < node.data.length;) {
        const character = String.fromCodePoint(node.data.codePointAt(i));
        const next = i + character.length;
        if (/\s/.test(character)) {
          between.space = true;
          i = next;
          continue;
        }
        range.setStart(node, i);
        range.setEnd(node, next);
        const box = range.getBoundingClientRect();
        i = next;
        if (!box.width && !box.height) continue;
        if (previous && box.top > previous.top + previous.height / 2) {
          breaks.push({ element: element.id || element.className || element.localName, at: shown.length, ...between });
        }
        shown.push(character);
        previous = box;
        between = { space: false, wbr: false, br: false };
      }
    }
    for (const place of breaks)
      found.push({ ...place, text: shown.join(''), before: shown[place.at - 1], after: shown[place.at] });
  }
  return found;
}

// The soft line breaks (not <br>) among the places `measureLineBreaks` found. Each gets its
// element's text with the break marked, `wrapped`, and eight characters either side of it,
// `context`. Spaces are left out of both.
function softBreaks(places) {
  return places
    .filter((place) => !place.br)
    .map((place) => {
      const shown = Array.from(place.text);
      const marked = (from, to) => shown.slice(from, place.at).join('') + '⏎' + shown.slice(place.at, to).join('');
      return { ...place, wrapped: marked(0), context: marked(Math.max(0, place.at - 8), place.at + 8) };
    });
}

// The soft line breaks of every shown element matching `selector` in a Playwright page.
async function lineBreaks(page, selector) {
  return softBreaks(await page.evaluate(measureLineBreaks, selector));
}

const HAN = /\p{Script=Han}/u;

// A file name breaks after its dot, where the markup offers a <wbr>, or not at all; a
// Chinese name may break between its characters.
function breaksAsAFileName(place) {
  return place.wbr || place.space || HAN.test(place.before) || HAN.test(place.after);
}

// Chinese prose breaks between phrases: at a space or a <wbr>, after a mark that closes a
// clause or a quotation, or before one that opens a quotation.
function breaksBetweenPhrases(place) {
  return place.wbr || place.space || /[，。、；：！？）」』”]/.test(place.before) || /[（「『“]/.test(place.after);
}

// The wizard's own lines; the licence's running text breaks anywhere, as printed agreements do.
const WIZARD_TEXT =
  '#setup .content > p, #setup .contentin p, #setup h2, #setup .introducetitle, #setup .setupostext, #setup .title';

module.exports = {
  WIZARD_TEXT,
  measureLineBreaks,
  softBreaks,
  lineBreaks,
  breaksAsAFileName,
  breaksBetweenPhrases,
};
