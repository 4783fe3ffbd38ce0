// Whether the texts of a screen fit where they stand, in any language: none runs out of its
// box, is cut off by a box that hides what overflows, makes a box scroll sideways or lies
// under something else; no button's label breaks over lines; no hint in an empty field is
// cut off. `textFaults` runs the measure in the page and returns one line per fault.

// Runs in the page: the faults of the texts on screen now within `scope` (a selector), once
// the game's fonts have loaded.
async function measureTextFit(scope) {
  await document.fonts.ready;
  const faults = [];
  const seen = new Set();
  const fault = (line) => {
    if (!seen.has(line)) faults.push(line);
    seen.add(line);
  };
  const name = (e) => {
    const id = e.id ? '#' + e.id : '';
    const cls = typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '';
    return `${e.tagName.toLowerCase()}${id}${cls}`;
  };
  const quote = (text) => '"' + text.trim().replace(/\s+/g, ' ').slice(0, 24) + '"';
  const isShown = (e) => {
    if (!e.getClientRects().length) return false;
    const style = getComputedStyle(e);
    return style.visibility !== 'hidden' && Number(style.opacity) > 0;
  };
  // Shown, and no box around it transparent (opacity is not inherited).
  const isSeen = (e) => {
    if (!isShown(e)) return false;
    for (let a = e.parentElement; a; a = a.parentElement) if (Number(getComputedStyle(a).opacity) === 0) return false;
    return true;
  };
  const scopes = Array.from(document.querySelectorAll(scope)).filter(isShown);
  if (!scopes.length) return [`nothing of ${scope} is on screen`];
  const inScope = (e) => scopes.some((s) => s.contains(e));
  const width = window.innerWidth;
  const height = window.innerHeight;
  const range = document.createRange();
  // The box a line of text is laid out in: its nearest element that is not inline.
  const lineBox = (e) => {
    let box = e;
    while (box.parentElement && /^inline$|^contents$/.test(getComputedStyle(box).display)) box = box.parentElement;
    return box;
  };
  // Whether `cover`, or a box around it, stays in sight while `e` scrolls past it.
  const stuck = (cover, e) => {
    for (let a = cover; a && !a.contains(e); a = a.parentElement)
      if (getComputedStyle(a).position === 'sticky' && a.parentElement.contains(e)) return true;
    return false;
  };
  // The area of `e` that shows its content: inside its borders, scroll bars left out.
  const inside = (e) => {
    const r = e.getBoundingClientRect();
    const left = r.left + e.clientLeft;
    const top = r.top + e.clientTop;
    return { left, top, right: left + e.clientWidth, bottom: top + e.clientHeight };
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.data.trim() || !parent || parent.closest('script, style, option, textarea, select')) continue;
    if (!inScope(parent) || !isSeen(parent)) continue;
    const text = quote(node.data);
    range.selectNodeContents(node);
    const lines = Array.from(range.getClientRects()).filter((r) => r.width > 0.5 && r.height > 0.5);
    if (!lines.length) continue;

    // Past its own box: the text spills over the box's edge, into whatever lies beside. A
    // box of no height at all takes no room on purpose, its text hanging below it.
    const box = lineBox(parent);
    const boxStyle = getComputedStyle(box);
    const b = box.getBoundingClientRect();
    const ownHeight = boxStyle.overflowY === 'visible' && b.height > 0;
    for (const r of lines) {
      if (r.right > b.right + 1 || r.left < b.left - 1)
        fault(
          `${text} runs out of ${name(box)} sideways (${Math.round(r.left)}-${Math.round(r.right)}, box ${Math.round(b.left)}-${Math.round(b.right)})`,
        );
      else if (ownHeight && r.bottom > b.bottom + 1)
        fault(
          `${text} runs out of ${name(box)} at its foot (${Math.round(r.bottom)}, box ends at ${Math.round(b.bottom)})`,
        );
    }

    // A word broken in two where it would have fitted on a line of its own (a hyphen is a
    // place to break).
    if (lines.length > 1) {
      const room = box.clientWidth - parseFloat(boxStyle.paddingLeft) - parseFloat(boxStyle.paddingRight);
      for (const word of node.data.matchAll(/[A-Za-z0-9\u00c0-\u024f'’]+/g)) {
        if (word[0].length < 2) continue;
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const parts = Array.from(range.getClientRects()).filter((r) => r.width > 0.5);
        const tops = new Set(parts.map((r) => Math.round(r.top)));
        const wide = parts.reduce((sum, r) => sum + r.width, 0);
        if (tops.size > 1 && wide <= room) fault(`${text} breaks the word "${word[0]}" over two lines`);
      }
      range.selectNodeContents(node);
    }

    // Beyond a box that clips: hidden, or only to be seen by scrolling sideways. A line
    // further down a box that scrolls is in reach; where it lies past the boxes around that
    // one depends on the scrolling alone.
    let clipped = false;
    for (const r of lines) {
      let within = false;
      for (let a = parent; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const area = inside(a);
        const across = r.right > area.right + 1 || r.left < area.left - 1;
        const down = r.bottom > area.bottom + 1 || r.top < area.top - 1;
        if (!across && !down) continue;
        clipped = within = true;
        if (across && /auto|scroll/.test(style.overflowX)) fault(`${text} makes ${name(a)} scroll sideways`);
        else if (across) fault(`${text} is cut off at the side of ${name(a)}`);
        else if (!/auto|scroll/.test(style.overflowY)) fault(`${text} is cut off at the foot of ${name(a)}`);
        break;
      }
      // Beyond the window itself, where nothing scrolls to it.
      if (!within && (r.right > width + 1 || r.left < -1 || r.bottom > height + 1)) {
        fault(`${text} runs off the screen`);
        clipped = true;
      }
    }

    // Under something else: whatever is drawn at the middle of each line must be the text's
    // own element (or what holds it, for an element that takes no pointer).
    if (clipped) continue;
    for (const r of lines) {
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const hit = document.elementFromPoint(x, y);
      if (hit && (parent.contains(hit) || hit.contains(parent))) continue;
      // Laid over the text on purpose: a cover (the messenger's reply panel while the other
      // side is offline); a radio button as large as its row, its circle beside the text (the
      // entity test under a finger); a row of buttons that stays in sight while the text
      // scrolls under it.
      if (hit && hit.closest('.dvos_send_cover')) continue;
      if (hit && hit.matches('input[type=radio], input[type=checkbox]') && hit.parentElement.contains(parent)) continue;
      if (hit && stuck(hit, parent)) continue;
      // A label drawn on its field, a field drawn on its label.
      if (hit && (hit.control === parent || (parent.closest('label') && parent.closest('label').contains(hit))))
        continue;
      fault(`${text} lies under ${hit ? name(hit) : 'nothing'}`);
    }
  }

  // A button's label on one line, as every button of the game was drawn.
  for (const button of document.querySelectorAll('button')) {
    if (!inScope(button) || !isSeen(button) || !button.textContent.trim()) continue;
    range.selectNodeContents(button);
    const tops = new Set(
      Array.from(range.getClientRects())
        .filter((r) => r.width > 0.5)
        .map((r) => Math.round(r.top / 4)),
    );
    if (tops.size > 1) fault(`the button ${quote(button.textContent)} breaks over ${tops.size} lines`);
  }

  // The hint of an empty field, whole inside it.
  const measure = document.createElement('canvas').getContext('2d');
  for (const field of document.querySelectorAll('input[placeholder]')) {
    if (!inScope(field) || !isSeen(field) || field.value || !field.placeholder) continue;
    const style = getComputedStyle(field);
    measure.font = style.font;
    measure.letterSpacing = style.letterSpacing;
    const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const needed = measure.measureText(field.placeholder).width;
    if (needed > room + 1)
      fault(
        `the hint ${quote(field.placeholder)} of ${name(field)} is cut off (${Math.round(needed)} px in ${Math.round(room)} px)`,
      );
  }
  return faults;
}

// The faults of the screen shown now, from the test runner.
function textFaults(page, scope = 'body') {
  return page.evaluate(measureTextFit, scope);
}

// The page for screens written for phones (phone_screens.js), shown at a desktop under a
// mouse: what a finger taps to open (a menu of the top bar) the mouse rests on.
function withMouse(page) {
  return new Proxy(page, {
    get(target, name) {
      if (name === 'tap') return (selector, options) => target.hover(selector, options);
      const value = Reflect.get(target, name);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

module.exports = { textFaults, withMouse };
