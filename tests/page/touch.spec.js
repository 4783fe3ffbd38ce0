// Fingers and pens on a phone: the utility windows drag, the page itself never scrolls,
// zooms or leaves, hover looks do not stay behind after a tap, and the top bar's menus open
// and close by taps. Positions are read from the page, never assumed from a layout.
const { test, expect, devices } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

// A device's settings without its browser choice, which a describe group may not change.
function phone(name) {
  const { defaultBrowserType, ...settings } = devices[name];
  return settings;
}

async function bootDesktop(page) {
  await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.clock.runFor(10300);
  await expect(page.locator('#mainoscontent')).toBeVisible();
}

// Touch through the browser's own input pipeline, so that its gestures (taps, scrolling,
// zooming, going back) run as on a phone; a pen through its mouse pipeline.
async function inputs(page) {
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, points) =>
    cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y]) => ({ x, y, id: 1 })) });
  const pen = (type, [x, y], buttons) =>
    cdp.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons, clickCount: 1, pointerType: 'pen' });
  const path = (from, to, steps) =>
    Array.from({ length: steps }, (_, i) => [
      from[0] + ((to[0] - from[0]) * (i + 1)) / steps,
      from[1] + ((to[1] - from[1]) * (i + 1)) / steps,
    ]);
  return {
    async tap(at) {
      await touch('touchStart', [at]);
      await touch('touchEnd', []);
    },
    // With `hold`, the finger rests a moment before it lifts, as on a control it means to
    // press: the browser takes a tap soon after a finger that lifted in full flight for
    // the stop of a fling, and drops it.
    async swipe(from, to, { steps = 8, end = 'touchEnd', hold = false } = {}) {
      await touch('touchStart', [from]);
      for (const point of path(from, to, steps)) await touch('touchMove', [point]);
      if (hold) {
        await page.waitForTimeout(150);
        await touch('touchMove', [to]);
      }
      await touch(end, []);
    },
    async penDrag(from, to, steps = 6) {
      await pen('mousePressed', from, 1);
      for (const point of path(from, to, steps)) await pen('mouseMoved', point, 1);
      await pen('mouseReleased', to, 0);
    },
  };
}

// The middle of an element as the page lays it out just now.
function middleOf(page, selector) {
  return page.locator(selector).evaluate((element) => {
    const box = element.getBoundingClientRect();
    return [box.left + box.width / 2, box.top + box.height / 2];
  });
}

function topLeftOf(page, id) {
  return page.evaluate((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [box.left, box.top];
  }, id);
}

// Opens a utility window as the top bar does, and puts it where it is in sight.
async function openUtilityWindow(page, id, at = [8, 60]) {
  await page.evaluate(
    ([id, [left, top]]) => {
      window['open' + id]();
      frontview(id);
      const element = document.getElementById(id);
      element.style.left = left + 'px';
      element.style.top = top + 'px';
    },
    [id, at],
  );
}

const display = (page) => page.locator('#calculatordisplay');
const keyOf = (label) => `#calculator .calculatorrow > button:text-is("${label}")`;

test.describe('utility windows under a finger and a pen', () => {
  test.use(phone('Galaxy S5'));

  test('each window drags from its title and comes to the front; a cancelled touch ends the drag', async ({ page }) => {
    await bootDesktop(page);
    const input = await inputs(page);
    const ids = ['clock', 'calculator', 'notebook'];
    for (const id of ids) await openUtilityWindow(page, id);
    // One window in sight, behind the other two, which go out of the way.
    const inSightBehind = (id) =>
      page.evaluate(
        ([id, ids]) => {
          for (const other of ids) {
            if (other !== id) frontview(other);
            document.getElementById(other).style.top = other === id ? '60px' : '3000px';
          }
        },
        [id, ids],
      );
    // [window, how, moved by, from the middle of (its title)]
    const drags = [
      ['clock', 'touch', [40, 120]],
      ['calculator', 'touch', [-30, 150]],
      ['notebook', 'touch', [25, 90]],
      ['clock', 'pen', [-20, -40]],
      ['calculator', 'pen', [50, 30]],
      // The display is a box that scrolls its own text: the finger still drags the window.
      ['calculator', 'touch', [40, 60], '#calculatordisplay'],
    ];
    for (const [id, how, [dx, dy], grab = `#${id} > .title`] of drags) {
      await inSightBehind(id);
      const before = await topLeftOf(page, id);
      const from = await middleOf(page, grab);
      const to = [from[0] + dx, from[1] + dy];
      if (how === 'touch') await input.swipe(from, to);
      else await input.penDrag(from, to);
      expect(await topLeftOf(page, id), `${id} by ${how}`).toEqual([before[0] + dx, before[1] + dy]);
      expect(await page.evaluate((id) => utilityWindowOrder[0], id), `${id} by ${how}`).toBe(id);
    }
    // A touch the browser cancels puts the window down where it was; the next one drags again.
    await inSightBehind('clock');
    const before = await topLeftOf(page, 'clock');
    const from = await middleOf(page, '#clock > .title');
    await input.swipe(from, [from[0] + 30, from[1] + 30], { end: 'touchCancel' });
    expect(await topLeftOf(page, 'clock')).toEqual([before[0] + 30, before[1] + 30]);
    await input.swipe([from[0] + 30, from[1] + 30], [from[0] + 10, from[1] + 70]);
    expect(await topLeftOf(page, 'clock')).toEqual([before[0] + 10, before[1] + 70]);
  });

  test('a key pressed, moved with its window and released on it types once, as a tap does', async ({ page }) => {
    await bootDesktop(page);
    const input = await inputs(page);
    await openUtilityWindow(page, 'calculator');
    // [how, moved by]: a still tap, a move the browser still counts as a tap, a real drag;
    // the window stays on the screen, its keys within reach.
    const presses = [
      ['touch', [0, 0]],
      ['touch', [4, 3]],
      ['touch', [40, 90]],
      ['pen', [0, 0]],
      ['pen', [-40, -30]],
    ];
    let typed = '';
    for (const [how, [dx, dy]] of presses) {
      const before = await topLeftOf(page, 'calculator');
      const from = await middleOf(page, keyOf('7'));
      const to = [from[0] + dx, from[1] + dy];
      if (how === 'touch' && dx === 0) await input.tap(from);
      else if (how === 'touch') await input.swipe(from, to, { steps: 5, hold: true });
      else await input.penDrag(from, to, dx === 0 ? 1 : 5);
      // The next key's tap comes after every click of this press: one 7 and then the plus.
      await input.tap(await middleOf(page, keyOf('+')));
      typed += '7+';
      await expect(display(page), `${how} moved by ${dx}, ${dy}`).toHaveValue(typed);
      expect(await topLeftOf(page, 'calculator')).toEqual([before[0] + dx, before[1] + dy]);
    }
  });

  test("the notebook's text takes the caret and scrolls under a finger; the window stays", async ({ page }) => {
    await bootDesktop(page);
    const input = await inputs(page);
    await openUtilityWindow(page, 'notebook');
    await page.locator('#notebooktextarea').evaluate((area) => (area.value = '第一行\n'.repeat(60)));
    const before = await topLeftOf(page, 'notebook');
    const middle = await middleOf(page, '#notebooktextarea');
    await input.tap(middle);
    await expect(page.locator('#notebooktextarea')).toBeFocused();
    await input.swipe(middle, [middle[0] + 10, middle[1] - 100], { steps: 10 });
    await expect.poll(() => page.locator('#notebooktextarea').evaluate((area) => area.scrollTop)).toBeGreaterThan(0);
    expect(await topLeftOf(page, 'notebook')).toEqual(before);
  });
});

// Where a window lies on the screen, and whether its title, its corner button and the whole
// of it are in sight: within the screen and below the top bar.
function placeOf(page, id) {
  return page.evaluate((id) => {
    const element = document.getElementById(id);
    const below = document.getElementById('mainostopbar').getBoundingClientRect().bottom;
    const inSight = (e) => {
      const r = e.getBoundingClientRect();
      return r.left >= 0 && r.top >= below && r.right <= innerWidth && r.bottom <= innerHeight;
    };
    const r = element.getBoundingClientRect();
    return {
      box: [r.left, r.top, r.width, r.height],
      inSight: [inSight(element.querySelector('.title')), inSight(element.querySelector('.close')), inSight(element)],
      below,
    };
  }, id);
}

test.describe('utility windows when the screen turns', () => {
  test.use(phone('Galaxy S5 landscape'));

  test('a window dragged off the turned screen comes back, as little moved as it takes', async ({ page }) => {
    await bootDesktop(page);
    const input = await inputs(page);
    // Held sideways: the notebook dragged to the right, most of it beyond the edge; the
    // clock to the lower right corner.
    await openUtilityWindow(page, 'notebook', [8, 60]);
    await input.swipe(await middleOf(page, '#notebook > .title'), [600, 120], { hold: true });
    await openUtilityWindow(page, 'clock', [8, 60]);
    await input.swipe(await middleOf(page, '#clock > .title'), [630, 345], { hold: true });
    await page.evaluate(() => opencalculator());
    const sideways = { notebook: await placeOf(page, 'notebook'), clock: await placeOf(page, 'clock') };
    for (const id of ['notebook', 'clock']) expect(sideways[id].inSight[2], id).toBe(false);

    // Upright: each lies wholly on the screen again, against the edges it was beyond.
    await page.setViewportSize({ width: 360, height: 640 });
    for (const id of ['notebook', 'clock']) {
      await expect.poll(() => placeOf(page, id).then((p) => p.inSight), id).toEqual([true, true, true]);
      const [left, top, width] = (await placeOf(page, id)).box;
      expect([left, top], id).toEqual([360 - width, sideways[id].box[1]]);
    }
    // Its size is the one the style sheets give it here, as when it is opened.
    const sizes = await page.evaluate(() =>
      ['notebook', 'clock'].map((id) => {
        const element = document.getElementById(id);
        const dragged = element.getBoundingClientRect();
        const style = element.getAttribute('style');
        window['open' + id]();
        const opened = element.getBoundingClientRect();
        element.setAttribute('style', style);
        return [dragged.width === opened.width && dragged.height === opened.height, style.includes('width')];
      }),
    );
    expect(sizes).toEqual([
      [true, false],
      [true, false],
    ]);
    // The calculator, never dragged, keeps its place from the style sheets.
    expect(await page.evaluate(() => document.getElementById('calculator').getAttribute('style'))).toBe(
      'display: flex',
    );

    // A window dragged up under the top bar comes out below it when the phone is turned back.
    await input.swipe(await middleOf(page, '#clock > .title'), [150, 5], { hold: true });
    expect((await placeOf(page, 'clock')).inSight[0]).toBe(false);
    await page.setViewportSize({ width: 640, height: 360 });
    await expect.poll(() => placeOf(page, 'clock').then((p) => p.inSight)).toEqual([true, true, true]);
    const clock = await placeOf(page, 'clock');
    expect(clock.box[1]).toBe(clock.below);
  });
});

test.describe('utility windows on a desktop screen', () => {
  test('a window dropped partly beyond the edge stays there until the window changes size', async ({ page }) => {
    await bootDesktop(page);
    await openUtilityWindow(page, 'notebook', [200, 100]);
    const [x, y] = await middleOf(page, '#notebook > .title');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 1000, y + 500, { steps: 4 });
    await page.mouse.up();
    await page.mouse.move(20, 700, { steps: 3 });
    await page.clock.runFor(1000);
    const dropped = await placeOf(page, 'notebook');
    expect(dropped.box.slice(0, 2)).toEqual([1200, 600]);
    expect(dropped.inSight[2]).toBe(false);
    // A smaller window: the notebook comes back to its lower right corner.
    await page.setViewportSize({ width: 1100, height: 700 });
    await expect.poll(() => placeOf(page, 'notebook').then((p) => p.inSight)).toEqual([true, true, true]);
    const [left, top, width, height] = (await placeOf(page, 'notebook')).box;
    expect([left + width, top + height]).toEqual([1100, 700]);
  });
});

for (const name of ['Galaxy S5', 'Galaxy S5 landscape']) {
  test.describe(`the page stays put on a ${name}`, () => {
    test.use(phone(name));

    test('sideways swipes over the desktop and over a window, and a double tap, leave the page as it was', async ({
      page,
    }) => {
      await bootDesktop(page);
      const input = await inputs(page);
      await openUtilityWindow(page, 'notebook');
      await page.locator('#notebooktextarea').fill('笔记');
      const where = () =>
        page.evaluate(() => ({
          url: location.href,
          history: history.length,
          scale: visualViewport.scale,
          viewport: [visualViewport.pageLeft, visualViewport.pageTop],
          scrolled: [document.scrollingElement.scrollLeft, document.scrollingElement.scrollTop],
        }));
      const start = await where();
      expect(start.history).toBeGreaterThan(1); // a page to go back to
      expect(start.scale).toBe(1);
      const { width, height } = page.viewportSize();
      const desktop = [width / 2, height - 20];
      const title = await middleOf(page, '#notebook > .title');
      for (const [from, to] of [
        [
          [5, desktop[1]],
          [width - 5, desktop[1]],
        ],
        [
          [width - 5, desktop[1]],
          [5, desktop[1]],
        ],
        [desktop, [desktop[0], 5]],
        [title, [width - 5, title[1]]],
        [title, [5, title[1]]],
      ]) {
        await input.swipe(from, to, { steps: 12 });
        expect(await where(), `swipe from ${from} to ${to}`).toEqual(start);
      }
      await input.tap(desktop);
      await input.tap(desktop);
      await page.waitForTimeout(500);
      expect(await where(), 'double tap').toEqual(start);
      await expect(page.locator('#notebooktextarea')).toHaveValue('笔记');
    });

    test('a tapped menu title opens its menu; an entry closes it and acts, a tap elsewhere only closes it', async ({
      page,
    }) => {
      await bootDesktop(page);
      const input = await inputs(page);
      const desk = page.locator('#topbar1 > .content');
      const options = page.locator('#topbar4 > .content');
      const entry = (label) => middleOf(page, `#mainostopbar .content > span:text-is("${label}")`);
      const deskTitle = await middleOf(page, '#topbar1 > .title');
      await input.tap(deskTitle);
      await expect(desk).toBeVisible();
      await input.tap(deskTitle);
      await expect(desk).toBeHidden();
      await input.tap(deskTitle);
      await expect(desk).toBeVisible();
      // Another title moves to its menu; a grey one only closes.
      await input.tap(await middleOf(page, '#topbar4 > .title'));
      await expect(options).toBeVisible();
      await expect(desk).toBeHidden();
      await input.tap(await middleOf(page, '#topbar2 > .title'));
      await expect(options).toBeHidden();
      // A disabled entry does nothing and leaves the menu open.
      await input.tap(deskTitle);
      await input.tap(await entry('打印'));
      await expect(desk).toBeVisible();
      // The tap elsewhere that closes the menu does not also open the recycle bin (a menu
      // that leaves the icons in sight).
      await input.tap(await middleOf(page, '#topbar4 > .title'));
      await expect(options).toBeVisible();
      await input.tap(await middleOf(page, '#mainoscontent .dvos_icon:has-text("回收站")'));
      await expect(options).toBeHidden();
      await expect(page.locator('#bin')).toBeHidden();
      await input.tap(deskTitle);
      await expect(desk).toBeVisible();
      await expect(page.locator('#mainoscontent')).toBeVisible();
      // Nor does it put the caret into the notebook's text, or bring up the keyboard.
      await openUtilityWindow(page, 'notebook', [200, 40]);
      const text = await page.locator('#notebooktextarea').evaluate((area) => {
        const box = area.getBoundingClientRect();
        return [box.left + 30, box.top + 60];
      });
      await input.tap(text);
      await expect(desk).toBeHidden();
      await page.waitForTimeout(300);
      await expect(page.locator('#notebooktextarea')).not.toBeFocused();
      await input.tap(deskTitle);
      await expect(desk).toBeVisible();
      // An entry acts and puts the menu away: the calculator's keys are the next tap's.
      await input.tap(await entry('计算器'));
      await expect(page.locator('#calculator')).toBeVisible();
      await expect(desk).toBeHidden();
      await input.tap(await middleOf(page, keyOf('7')));
      await expect(display(page)).toHaveValue('7');
      await expect(desk).toBeHidden();
    });
  });
}

test.describe('scrolling boxes under a finger', () => {
  test.use(phone('Galaxy S5'));

  // [box, how it comes on screen]; the licence is the wizard's, the others the desktop's.
  const boxes = [
    ['#setting > .content', "openfolder('setting', 'mainoscontent')"],
    ['#browsermaincontents', "openfolder('browser', 'mainoscontent'); topage('brw-duskvane-dusk')"],
    ['#dvnmafterlogin > .content', "openfolder('dvnmafterlogin', 'mainoscontent'); openchat('david')"],
    ['#setup5 .scrollblock', "hideScreen('setup3'); showScreen('setup5', 'flex')"],
  ];
  for (const [box, show] of boxes)
    test(`${box} scrolls under a finger, and only itself`, async ({ page }) => {
      if (box.startsWith('#setup')) {
        await openGame(page, { frozenClock: true });
        await page.clock.runFor(2700);
      } else await bootDesktop(page);
      const input = await inputs(page);
      await page.evaluate(show);
      // Shown, and with more to show than it has room for (a website appears after a while).
      await expect
        .poll(() => page.locator(box).evaluate((element) => element.scrollHeight > element.clientHeight + 100))
        .toBe(true);
      // What scrolls: the box, every box around it, and the page.
      const offsets = () =>
        page.locator(box).evaluate((element) => {
          const around = [];
          for (let e = element.parentElement; e; e = e.parentElement) around.push(e.scrollTop);
          return { box: element.scrollTop, around, page: [visualViewport.pageTop, visualViewport.scale] };
        });
      expect(await offsets()).toMatchObject({ box: 0, page: [0, 1] });
      const at = await page.locator(box).evaluate((element) => {
        const r = element.getBoundingClientRect();
        const bottom = Math.min(r.bottom, innerHeight) - 10;
        return [r.left + Math.min(r.width, innerWidth - r.left) / 2, bottom];
      });
      await input.swipe(at, [at[0], at[1] - 120], { steps: 10, hold: true });
      const scrolled = await offsets();
      expect(scrolled.box).toBeGreaterThan(0);
      expect(scrolled.around.every((top) => top === 0)).toBe(true);
      expect(scrolled.page).toEqual([0, 1]);
    });
});

test.describe('hover looks under a finger', () => {
  test.use(phone('Galaxy S5'));

  test('a tapped control is back at rest after the tap; a mouse brings the hover looks back', async ({ page }) => {
    await bootDesktop(page);
    const input = await inputs(page);
    // The icons' labels are not left underlined.
    const floppy = '#mainoscontent .dvos_icon:has-text("软盘")';
    await input.tap(await middleOf(page, floppy));
    await expect(page.locator('#setupwarningblock2')).toBeVisible();
    expect(await page.locator(floppy + ' > span').evaluate((e) => getComputedStyle(e).textDecorationLine)).toBe('none');
    await input.tap(await middleOf(page, '#setupwarningblock2 button'));
    await expect(page.locator('#setupwarningblock2')).toBeHidden();
    await openUtilityWindow(page, 'calculator');
    const background = (selector) => page.locator(selector).evaluate((e) => getComputedStyle(e).backgroundColor);
    const white = 'rgb(255, 255, 255)';
    const cyan = 'rgb(22, 254, 253)';
    for (const [label, rest] of [
      ['7', white],
      ['C', cyan],
      ['7', white],
    ]) {
      await input.tap(await middleOf(page, keyOf(label)));
      await expect.poll(() => background(keyOf(label)), label).toBe(rest);
    }
    await expect(display(page)).toHaveValue('7');
    // A mouse on the same page hovers as on a desktop.
    const seven = await middleOf(page, keyOf('7'));
    await page.mouse.move(seven[0], seven[1]);
    await expect.poll(() => background(keyOf('7'))).toBe('rgb(0, 0, 0)');
  });

  test('every hover look of the style sheets is one a tap switches off', async ({ page }) => {
    await openGame(page);
    const unguarded = await page.evaluate(() => {
      const found = [];
      // A rule's selectors, split at the commas outside brackets (":not(.a, .b)" is one).
      const selectors = (text) => {
        const list = [''];
        let depth = 0;
        for (const c of text) {
          if (c === ',' && depth === 0) list.push('');
          else {
            if (c === '(') depth++;
            if (c === ')') depth--;
            list[list.length - 1] += c;
          }
        }
        return list;
      };
      const visit = (rules) => {
        for (const rule of rules) {
          if (rule.cssRules && !rule.selectorText) visit(rule.cssRules);
          else if (rule.selectorText)
            for (const selector of selectors(rule.selectorText))
              if (selector.includes(':hover') && !selector.trim().startsWith(':where(html:not(.tapped))'))
                found.push(selector.trim());
        }
      };
      for (const sheet of document.styleSheets) visit(sheet.cssRules);
      return found;
    });
    expect(unguarded).toEqual([]);
  });
});
