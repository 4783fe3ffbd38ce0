// The top bar's menus open under a mouse by hovering alone (desktop.css). A finger or pen
// cannot hover: a tap on a menu's title opens it (class "open") and a second tap closes it;
// choosing an entry puts it away, a disabled entry leaves it open. A tap anywhere else only
// closes the menu: it does not also act on what it lands on, since the player could not see
// what lay under the open list.
function openTopBarMenu() {
  return document.querySelector('#mainostopbar .topbar.open');
}

function closeTopBarMenus() {
  document.querySelectorAll('#mainostopbar .topbar.open').forEach(function (menu) {
    menu.classList.remove('open');
  });
}

function onTopBarTitleTap(menu) {
  if (!usedByTaps()) return;
  const wasOpen = menu.classList.contains('open');
  closeTopBarMenus();
  if (!wasOpen && menu.querySelector('.content')) menu.classList.add('open');
}

function onTopBarEntryChosen(event) {
  if (!usedByTaps()) return;
  const entry = event.target.closest('.content > span');
  if (entry && !entry.classList.contains('disable')) closeTopBarMenus();
}

// A press outside the open menu (its title and list) closes it and goes no further; other
// titles of the bar pass, so a tap on one moves straight to that menu.
function onPressWhileMenuOpen(event) {
  const menu = openTopBarMenu();
  if (!menu || menu.contains(event.target)) return;
  if (event.target.closest && event.target.closest('#mainostopbar .topbar > .title')) return;
  closeTopBarMenus();
  event.preventDefault();
  event.stopPropagation();
  swallowNextClick();
}

function setUpTopBarMenus() {
  document.querySelectorAll('#mainostopbar .topbar').forEach(function (menu) {
    menu.querySelector('.title').addEventListener('click', function () {
      onTopBarTitleTap(menu);
    });
    const list = menu.querySelector('.content');
    if (list) list.addEventListener('click', onTopBarEntryChosen);
    // A mouse that leaves a menu a tap opened closes it, as under hover.
    menu.addEventListener('pointerleave', function (event) {
      if (event.pointerType === 'mouse') menu.classList.remove('open');
    });
  });
  document.addEventListener('pointerdown', onPressWhileMenuOpen, true);
}
