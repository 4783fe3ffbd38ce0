// What a phone player must find on every screen: controls large enough for a finger, text
// large enough to read, and nothing beyond the screen's edges that cannot be scrolled to.
// `measureFit` runs in the page and returns one line per fault; `SCREENS` names every
// screen of the game and how to bring it up.

// Controls a player taps; an element inside another one is judged as part of that one.
const CONTROLS =
  'button, a, input, textarea, select, label, [onclick], .dvos_icon, .topbar > .title, .dvos_explorer_topbar > div';
// The controls a player uses all the time: a fingertip's 44 px, not only the 24 px minimum.
const MAIN_CONTROLS = [
  '.dvos_icon',
  '.close',
  '.back',
  '.topbar > .title',
  '.topbar > .content > span',
  '.window-regular .button button',
  '.warning button',
  '#setup button',
  '#calculator button',
  '.dvos_explorer_topbar > div',
  '#browserSearch',
  '#dvnm button:not(.link)',
  '#dvnm_warn_block button',
  '.friend',
  '.dvos_send_write button',
  '.download',
].join(', ');

// In the page: the faults of what is on screen now, within `scope` (a selector; controls
// outside it may be covered on purpose, by a dialog or a menu).
function measureFit([scope, sizes, CONTROLS, MAIN_CONTROLS]) {
  const faults = [];
  const width = window.innerWidth;
  const height = window.innerHeight;
  const name = (e) => {
    const id = e.id ? '#' + e.id : '';
    const cls = typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '';
    const text = (e.innerText || e.value || e.placeholder || '').trim().replace(/\s+/g, ' ').slice(0, 16);
    return `${e.tagName.toLowerCase()}${id}${cls}${text ? ' "' + text + '"' : ''}`;
  };
  const isShown = (e) => {
    if (!e.getClientRects().length) return false;
    const r = e.getBoundingClientRect();
    const style = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0;
  };
  const root = document.scrollingElement;
  if (root.scrollWidth > width + 1) faults.push(`the page is ${root.scrollWidth} px wide on a ${width} px screen`);
  const scopes = Array.from(document.querySelectorAll(scope)).filter(isShown);
  if (!scopes.length) return [`nothing of ${scope} is on screen`];

  // Every shown window lies within the screen.
  for (const w of document.querySelectorAll(
    '.window-regular, #dvnm_warn_block, #dvwarning, #addfavorite, #favoritewarning',
  )) {
    if (!isShown(w)) continue;
    const r = w.getBoundingClientRect();
    if (r.left < -1 || r.top < -1 || r.right > width + 1 || r.bottom > height + 1)
      faults.push(
        `${name(w)} reaches beyond the screen: ${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)}`,
      );
  }

  const inScope = (e) => scopes.some((s) => s.contains(e));
  const controls = Array.from(document.querySelectorAll(CONTROLS)).filter(
    (e) => inScope(e) && isShown(e) && !e.disabled,
  );
  for (const control of controls) {
    // A control may lie further down a scrolling box: the player scrolls to it.
    control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = control.getBoundingClientRect();
    const least = control.matches(MAIN_CONTROLS) ? sizes.main : sizes.any;
    if (r.width < least - 0.5 || r.height < least - 0.5)
      faults.push(`${name(control)} is ${Math.round(r.width)}x${Math.round(r.height)}, under ${least}x${least}`);
    if (root.scrollTop || root.scrollLeft) {
      faults.push(`${name(control)} lies beyond the screen (the page had to scroll to show it)`);
      root.scrollTop = 0;
      root.scrollLeft = 0;
      continue;
    }
    const x = Math.min(Math.max(r.left + r.width / 2, 0), width - 1);
    const y = Math.min(Math.max(r.top + r.height / 2, 0), height - 1);
    const hit = document.elementFromPoint(x, y);
    // A cover laid over controls on purpose (the messenger's reply panel: the other side is
    // offline) leaves nothing there to reach.
    if (hit && hit.closest('.dvos_send_cover')) continue;
    if (!hit || !(control === hit || control.contains(hit) || (control.control && control.control === hit)))
      faults.push(`${name(control)} is covered at its middle by ${hit ? name(hit) : 'nothing'}`);
  }

  // Text large enough to read, wherever it is shown.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const small = new Map();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.textContent.trim() || !parent || !inScope(parent) || !isShown(parent)) continue;
    if (parent.closest('script, style, option')) continue;
    const size = parseFloat(getComputedStyle(parent).fontSize);
    if (size < sizes.text - 0.01 && !small.has(parent)) small.set(parent, size);
  }
  for (const [parent, size] of small) faults.push(`text of ${name(parent)} is ${size} px`);
  for (const s of document.querySelectorAll('*')) {
    if (s.scrollTop && s !== root && !s.closest('.keep-scroll')) s.scrollTop = 0;
  }
  return faults;
}

// Shows only the named screens inside the booted system (or the wizard), with the
// animations stopped where they stand.
function showOnly([ids, hide]) {
  document.querySelectorAll(hide).forEach((w) => hideScreen(w.id));
  ids.forEach(([id, display]) => showScreen(id, display || 'flex'));
}

const DESKTOP_WINDOWS =
  '#explorer .folder, #browser, #dvnm, #dvnmafterlogin, #zip, #zip2, #wav1, #wav2, .warning, .move, #blockallblock, #mainoscontent';
const WIZARD_SCREENS = '#setup1, #setup2, .setupscreen, .introduce';

// A screen: [name, scope of what the player can reach, how to bring it up].
const only =
  (ids, hide = DESKTOP_WINDOWS) =>
  (page) =>
    page.evaluate(showOnly, [ids, hide]);
const call = (expression) => (page) => page.evaluate(expression);
const then =
  (...steps) =>
  async (page) => {
    for (const step of steps) await step(page);
  };

// The least sizes, in CSS px: any control, a main control, text.
const SIZES = { any: 24, main: 44, text: 12 };

// Each group opens the game once and then shows its screens one after another.
const { openGame, installedRecord } = require('./game');
const openWizard = async (page) => {
  await openGame(page, { frozenClock: true });
  await page.clock.runFor(2630);
};
const openDesktop = async (page) => {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10290);
};

// The faults of the screen shown now, from the test runner.
function fitFaults(page, scope) {
  return page.evaluate(measureFit, [scope, SIZES, CONTROLS, MAIN_CONTROLS]);
}

module.exports = { fitFaults, SIZES, only, call, then, openWizard, openDesktop, DESKTOP_WINDOWS, WIZARD_SCREENS };
