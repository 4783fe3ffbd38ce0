// Where the browser wrapped the text of an element, read back from its laid-out boxes, and
// the rules those places must keep.

// Runs in the page. For every element matching `selector` that is on screen, each visible
// character's box is measured; a character whose box starts below the one before it starts
// a new line. Each such place is reported with the element's shown text (spaces left out),
// the characters on both sides, whether a space, a <wbr> or a <br> stands between them, and
// the element's place among the matches (`index`).
function measureLineBreaks(selector) {
  const range = document.createRange();
  const found = [];
  for (const [index, element] of document.querySelectorAll(selector).entries()) {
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
      found.push({ ...place, index, text: shown.join(''), before: shown[place.at - 1], after: shown[place.at] });
  }
  return found;
}

// The soft line breaks (not <br>) among the places `measureLineBreaks` found. Each gets its
// element's text with the break marked, `wrapped`, eight characters either side of it,
// `context`, and the lines it ends and starts, `lineBefore` and `lineAfter` (up to the
// element's next break of any kind or its end). Spaces are left out of all of them.
function softBreaks(places) {
  return places
    .map((place, i) => {
      const shown = Array.from(place.text);
      const sameElement = (other) => other && other.index === place.index && other.text === place.text;
      const from = sameElement(places[i - 1]) ? places[i - 1].at : 0;
      const to = sameElement(places[i + 1]) ? places[i + 1].at : shown.length;
      const marked = (from, to) => shown.slice(from, place.at).join('') + '⏎' + shown.slice(place.at, to).join('');
      return {
        ...place,
        wrapped: marked(0),
        context: marked(Math.max(0, place.at - 8), place.at + 8),
        lineBefore: shown.slice(from, place.at).join(''),
        lineAfter: shown.slice(place.at, to).join(''),
      };
    })
    .filter((place) => !place.br);
}

// Whether a soft break leaves a character or two alone on the line it ends or starts.
function leavesFewAlone(place) {
  return Array.from(place.lineBefore).length <= 2 || Array.from(place.lineAfter).length <= 2;
}

// Runs in the page. For every element matching `selector` that is on screen, the gap
// between each two neighbouring characters of one line is set against what the text gives
// there: nothing, or the spaces that stand between them at the font's own width (with the
// letter and word spacing of the style). A line spread to the box's width, as justified
// text is, opens wider gaps; each is reported with the characters on both sides and its
// width against the width expected, in px.
function measureWideGaps(selector) {
  const range = document.createRange();
  const canvas = document.createElement('canvas').getContext('2d');
  const found = [];
  for (const element of document.querySelectorAll(selector)) {
    if (!element.getClientRects().length) continue;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    let previous = null;
    let spaces = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const style = getComputedStyle(node.parentElement);
      canvas.font = style.font;
      const space = canvas.measureText(' ').width + (parseFloat(style.wordSpacing) || 0);
      const letter = parseFloat(style.letterSpacing) || 0;
      for (let i = 0; i < node.data.length;) {
        const character = String.fromCodePoint(node.data.codePointAt(i));
        const next = i + character.length;
        range.setStart(node, i);
        range.setEnd(node, next);
        i = next;
        if (/\s/.test(character)) {
          spaces += 1;
          continue;
        }
        const box = range.getBoundingClientRect();
        if (!box.width && !box.height) continue;
        if (previous && Math.abs(box.top - previous.box.top) < previous.box.height / 2) {
          const gap = box.left - previous.box.right;
          const expected = Math.min(spaces, 1) * space + letter;
          if (gap > expected + 1)
            found.push({
              between: previous.character + character,
              gap: Math.round(gap),
              expected: Math.round(expected),
            });
        }
        previous = { box, character };
        spaces = 0;
      }
    }
  }
  return found;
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
  leavesFewAlone,
  measureWideGaps,
};
