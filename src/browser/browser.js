// The browser has no network behind it: every website is a page element inside the content
// area, and an address is turned into that element's id by a fixed text mapping. History
// lives in memory only.
let backStack = [];
let forwardStack = [];
let currentPageId = null;

// Hooks that run whenever a page is shown by a load, Back, Forward or Refresh.
const browserPageHooks = {
  'brw-duskvane-dusk': function () {
    dvopen(1);
  },
  'brw-entitytest-dusk': function () {
    cleartest();
  },
  'brw-boredbutton-dusk': function () {
    document.getElementById('boredbuttoncontent').textContent = '';
  },
  favorite: function () {
    loadfavorites();
  },
};

// The two built-in pages answer to browser:// addresses; websites to http:// ones.
const BUILT_IN_PAGES = ['favorite', 'pagenotfound'];

// Address text to page id, exactly as typed: no trimming, case counts. A "-" can never
// survive into an id, so a page id typed as such opens nothing.
function addressToPageId(address) {
  return address
    .replace(/-/g, 'error')
    .replace(/\./g, '-')
    .replace(/^https?:\/\//, '')
    .replace(/^browser?:\/\//, '');
}

function displayAddress(id) {
  if (BUILT_IN_PAGES.indexOf(id) !== -1) return 'browser://' + id;
  return 'http://' + id.replace(/-/g, '.');
}

// Only a direct child of the content area is a page; any other element with that id is not.
function browserPage(id) {
  const element = document.getElementById(id);
  if (!element || element.parentElement !== document.getElementById('browsermaincontents')) return null;
  return element;
}

function browserAddressField() {
  return document.getElementById('browserAddress');
}

function hideBrowserPages() {
  document.querySelectorAll('#browsermaincontents > .visible').forEach(function (page) {
    page.className = '';
  });
}

// Showing a page that was undisplayed starts its appear animation from the beginning.
function showBrowserPage(id) {
  hideBrowserPages();
  browserPage(id).className = 'visible';
}

// Takes the page out of display for a moment so that its appear animation plays again; if
// another page has been shown meanwhile, this one stays hidden.
function reshowBrowserPage(id) {
  const page = browserPage(id);
  page.className = '';
  setTimeout(function () {
    if (currentPageId === id) page.className = 'visible';
  }, 50);
}

function afuncforbrowser(id) {
  const hook = browserPageHooks[id];
  if (hook) hook();
}

// Greyed, and said to be disabled to assistive technology, while there is nowhere to go.
function updateNavButtons() {
  for (const [id, nowhere] of [
    ['explorerLastPage', backStack.length === 0],
    ['explorerNextPage', forwardStack.length === 0],
  ]) {
    const button = document.getElementById(id);
    button.classList.toggle('disable', nowhere);
    button.setAttribute('aria-disabled', String(nowhere));
  }
}

// Loads whatever the address field holds. A mistyped address shows the not-found page
// without touching history.
function loadwebsite() {
  const field = browserAddressField();
  const typed = field.value;
  const id = addressToPageId(typed);

  if (currentPageId !== null && id === currentPageId) {
    reshowBrowserPage(id);
    if (id === 'brw-duskvane-dusk') dvopen(1);
    if (id === 'brw-entitytest-dusk') cleartest();
    return;
  }

  if (browserPage(id)) {
    if (currentPageId !== null) {
      backStack.push(currentPageId);
      forwardStack = [];
    }
    showBrowserPage(id);
    if (BUILT_IN_PAGES.indexOf(id) !== -1) field.value = 'browser://' + id;
    else if (typed.indexOf('http://') !== 0) field.value = 'http://' + typed.replace(/^https?:\/\//, '');
    afuncforbrowser(id);
    currentPageId = id;
  } else {
    showBrowserPage('pagenotfound');
    currentPageId = 'pagenotfound';
  }
  updateNavButtons();
}

// Back and Forward are mirror images: one stack gives the target, the other takes the
// page we leave.
function stepHistory(from, to) {
  if (from.length === 0) return;
  if (currentPageId !== null) to.push(currentPageId);
  const id = from.pop();
  showBrowserPage(id);
  browserAddressField().value = displayAddress(id);
  afuncforbrowser(id);
  currentPageId = id;
  updateNavButtons();
}

function goBack() {
  stepHistory(backStack, forwardStack);
}

function goForward() {
  stepHistory(forwardStack, backStack);
}

// Refresh replays the visible page's appearance; during a re-show gap there is nothing to
// refresh.
function browserrefresh() {
  const shown = document.querySelector('#browsermaincontents > .visible');
  if (!shown) return;
  browserAddressField().value = displayAddress(shown.id);
  reshowBrowserPage(shown.id);
  afuncforbrowser(shown.id);
}

// Home: the company page with empty history. Opening the browser starts here too.
function initbrowser() {
  backStack = [];
  forwardStack = [];
  currentPageId = null;
  browserAddressField().value = 'brw.duskvane.dusk';
  updateNavButtons();
  document.getElementById('explorerLastPage').onclick = goBack;
  document.getElementById('explorerNextPage').onclick = goForward;
  loadwebsite();
  reshowBrowserPage('brw-duskvane-dusk');
}

// Opens a page by its id, as favourites entries do.
function topage(id) {
  browserAddressField().value = 'http://' + String(id).replace(/-/g, '.');
  loadwebsite();
}

// On a touch screen there is no quick way to empty a field, so the address is replaced by
// typing over it: a tap that puts the focus into the address field selects its whole text,
// as the address bars of browsers do, and a further tap in the focused field places the
// caret where it lands. A mouse places the caret as always. The selection is made on the
// tap's click, after the engine has put the caret under the finger. A tap on a selection
// would leave it as it is (the engine keeps it for copying), so the next tap takes it away
// first, before the engine places the caret.
function setUpAddressField() {
  const field = browserAddressField();
  let selectOnClick = false;
  field.addEventListener('pointerdown', function (event) {
    const tap = isTapPointer(event);
    const focused = document.activeElement === field;
    selectOnClick = tap && !focused;
    if (tap && focused && field.selectionStart !== field.selectionEnd)
      field.setSelectionRange(field.selectionEnd, field.selectionEnd);
  });
  field.addEventListener('click', function () {
    if (selectOnClick && document.activeElement === field) field.setSelectionRange(0, field.value.length);
    selectOnClick = false;
  });
}

document.addEventListener('DOMContentLoaded', setUpAddressField);
