// Favourites are kept as the list's own markup in the record field "favoriteurl". What is
// stored is only ever read inertly and rebuilt entry by entry, so nothing in the record,
// whoever wrote it, can run script or change what an entry does.
const FAVORITE_REMOVE_ACTION = 'event.stopPropagation(); this.parentElement.remove(),savefavorite()';

// A page id as a quoted script argument: anything that could end the string or the
// attribute is written as an escape.
function quoteFavoriteId(id) {
  return String(id).replace(/[\\'"<>&\u0000-\u001f\u2028\u2029]/g, function (c) {
    return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4);
  });
}

// The page id out of an entry's click attribute, or null when it is not a plain
// topage('...') call.
function favoriteIdFromAction(action) {
  const match = /^\s*topage\('((?:[^'\\]|\\.)*)'\)\s*;?\s*$/.exec(action || '');
  if (!match) return null;
  return match[1].replace(/\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)/g, function (all, escape) {
    if (escape.length > 1) return String.fromCharCode(parseInt(escape.slice(1), 16));
    return escape;
  });
}

// Page id of a typed address: every "." becomes "-", then the scheme goes.
function favoriteIdFromAddress(address) {
  return address.replace(/\./g, '-').replace(/^https?:\/\//, '');
}

// The favourites every player starts with, by page id: their names are the system's, in the
// page's language, so they follow the player into another language. An entry is one of
// them while it keeps that name; records from before the languages name them in
// Simplified Chinese.
const EARLIER_BUILT_IN_FAVORITE_NAMES = {
  'brw-duskvane-dusk': untranslated('Duskvane 主页'),
  'brw-randomweb-dusk': untranslated('随机有趣网站'),
};

function builtInFavoriteNames() {
  const names = {};
  const markup = new DOMParser().parseFromString('<body>' + defaultBooleanConfig.favoriteurl + '</body>', 'text/html');
  markup.querySelectorAll('.favoritepage').forEach(function (element) {
    const name = element.querySelector('.name');
    const id = favoriteIdFromAction(element.getAttribute('onclick'));
    if (id !== null && name) names[id] = name.textContent;
  });
  return names;
}

// The one builder of list entries: names and addresses are text, the id an escaped argument.
function favoriteEntry(name, address, id, builtIn) {
  const entry = document.createElement('div');
  entry.className = 'favoritepage';
  if (builtIn) entry.setAttribute('data-built-in', '');
  entry.setAttribute('onclick', "topage('" + quoteFavoriteId(id) + "')");
  const label = document.createElement('div');
  const nameText = document.createElement('span');
  nameText.className = 'name';
  nameText.textContent = name;
  const addressText = document.createElement('span');
  addressText.className = 'url';
  addressText.textContent = address;
  label.append(nameText, addressText);
  const remove = document.createElement('span');
  remove.setAttribute('onclick', FAVORITE_REMOVE_ACTION);
  entry.append(label, remove);
  return entry;
}

// Reads the stored markup without bringing it to life and rebuilds every entry. An entry
// whose action is not a plain page call keeps its name and address and opens its address.
function storedFavoriteEntries(markup) {
  const builtIn = builtInFavoriteNames();
  const stored = new DOMParser().parseFromString('<body>' + (markup || '') + '</body>', 'text/html');
  return Array.from(stored.body.children)
    .filter(function (element) {
      return element.classList.contains('favoritepage');
    })
    .map(function (element) {
      const name = element.querySelector('.name');
      const address = element.querySelector('.url');
      const addressText = address ? address.textContent : '';
      let id = favoriteIdFromAction(element.getAttribute('onclick'));
      if (id === null) id = favoriteIdFromAddress(addressText);
      const nameText = name ? name.textContent : '';
      const isBuiltIn =
        Object.prototype.hasOwnProperty.call(builtIn, id) &&
        (element.hasAttribute('data-built-in') ||
          nameText === builtIn[id] ||
          nameText === EARLIER_BUILT_IN_FAVORITE_NAMES[id]);
      return favoriteEntry(isBuiltIn ? builtIn[id] : nameText, addressText, id, isBuiltIn);
    });
}

// The list on screen always mirrors the record.
function loadfavorites() {
  const list = document.getElementById('favoritepages');
  list.replaceChildren.apply(list, storedFavoriteEntries(getBooleanConfig().favoriteurl));
}

function savefavorite() {
  updateBooleanConfig('favoriteurl', document.getElementById('favoritepages').innerHTML);
}

// The toolbar's "收藏": open the favourites page and replay its appearance.
function tofavorite() {
  document.getElementById('browserAddress').value = 'favorite';
  loadwebsite();
  browserrefresh();
  loadfavorites();
}

function showFavoriteWarning(message) {
  showScreen('favoritewarning', 'flex');
  document.getElementById('favoritecontent').textContent = message;
}

function addfavorite() {
  const name = document.getElementById('favoritename').value;
  const address = document.getElementById('favoriteurl').value;
  if (address === '') {
    showFavoriteWarning('请输入网址！');
    return;
  }
  if (address.indexOf('.dusk') === -1 || address.indexOf('http://brw.') === -1 || address.indexOf(' ') !== -1) {
    showFavoriteWarning('请输入正确网址！（http://brw.xxxxxxxxx.dusk，且不能有空格）');
    return;
  }
  document.getElementById('favoritepages').append(favoriteEntry(name, address, favoriteIdFromAddress(address)));
  savefavorite();
  hideScreen('addfavorite');
  clearAllInputs();
}
