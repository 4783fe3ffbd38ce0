// Keyboard and context-menu policy, dragging and stacking of the utility windows, and the
// shared housekeeping operations.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

// Adds a text field and records, for every key press, whether the page suppressed it.
async function fieldWithKeyLog(page) {
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'probe';
    field.style.cssText = 'position:fixed;top:0;left:0;z-index:5000';
    document.body.appendChild(field);
    window.keyLog = [];
    document.addEventListener('keydown', (e) => window.keyLog.push([e.key, e.defaultPrevented]));
  });
  await page.locator('#probe').focus();
}

test.describe('key filter and context menu', () => {
  const suppressed = [
    'F5',
    'F11',
    'Control+r',
    'F12',
    'F1',
    'Control+c',
    'Control+v',
    'Control+a',
    'Alt+ArrowLeft',
    'Tab',
    'Escape',
    'Delete',
    'Insert',
    'Control+Alt+q', // a third-level key on layouts that report it as Ctrl+Alt
    'Meta+a',
  ];
  const allowed = ['a', 'Shift+B', 'F', 'Backspace', 'ArrowLeft', 'ArrowRight', 'Enter', 'Space', '1', 'Shift'];

  test('suppresses exactly the listed keys and lets typing through', async ({ page }) => {
    await openGame(page);
    await fieldWithKeyLog(page);
    for (const combo of [...suppressed, ...allowed]) {
      await page.evaluate(() => (window.keyLog = []));
      await page.keyboard.press(combo);
      const last = await page.evaluate(() => window.keyLog[window.keyLog.length - 1]);
      expect(last[1], combo).toBe(suppressed.includes(combo));
    }
  });

  test('in the web edition F11 alone is the browser\'s full screen; every other key keeps its rule', async ({ page }) => {
    await openGame(page, { web: true });
    await fieldWithKeyLog(page);
    const cases = [
      ['F11', false],
      ['F5', true],
      ['F12', true],
      ['Control+F11', true],
      ['Alt+F11', true],
      ['Control+r', true],
      ['Tab', true],
      ['a', false],
    ];
    for (const [combo, prevented] of cases) {
      await page.evaluate(() => (window.keyLog = []));
      await page.keyboard.press(combo);
      const last = await page.evaluate(() => window.keyLog[window.keyLog.length - 1]);
      expect(last[1], combo).toBe(prevented);
    }
  });

  test('typing in a field works: capitals, a capital F, deleting, moving the caret', async ({ page }) => {
    await openGame(page);
    await fieldWithKeyLog(page);
    await page.keyboard.type('abF');
    await page.keyboard.press('Shift+G');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+Alt+q');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    expect(await page.locator('#probe').inputValue()).toBe('abxF');
  });

  test('a right click shows no menu, in a field neither', async ({ page }) => {
    await openGame(page);
    await fieldWithKeyLog(page);
    const prevented = await page.evaluate(() => {
      const results = [];
      window.addEventListener('contextmenu', (e) => results.push(e.defaultPrevented));
      for (const target of [document.getElementById('probe'), document.body]) {
        target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 }));
      }
      return results;
    });
    expect(prevented).toEqual([true, true]);
  });
});

test.describe('utility windows', () => {
  // Three draggable windows as the desktop lays them out.
  // The three windows open on the booted desktop, set side by side.
  async function utilityWindows(page) {
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installedRecord({ bool4: true }) } });
    await page.clock.runFor(10300);
    await page.evaluate(() => {
      opennotebook();
      openclock();
      opencalculator();
      for (const [id, left] of [
        ['notebook', 20],
        ['clock', 600],
        ['calculator', 900],
      ]) {
        const w = document.getElementById(id);
        w.style.left = left + 'px';
        w.style.top = '100px';
      }
      restackUtilityWindows();
    });
  }
  const levels = (page) =>
    page.evaluate(() => ['notebook', 'clock', 'calculator'].map((id) => document.getElementById(id).style.zIndex));

  test('a press and move drags the window with the pointer; the release ends it', async ({ page }) => {
    await utilityWindows(page);
    await page.mouse.move(960, 115); // 60, 15 inside the calculator: its title strip
    await page.mouse.down();
    await page.mouse.move(1100, 400, { steps: 5 });
    let box = await page.locator('#calculator').boundingBox();
    expect([box.x, box.y]).toEqual([1040, 385]);
    await page.mouse.up();
    await page.mouse.move(50, 50, { steps: 3 });
    box = await page.locator('#calculator').boundingBox();
    expect([box.x, box.y]).toEqual([1040, 385]);
    // No bounds: it can leave the screen.
    await page.mouse.move(1100, 400);
    await page.mouse.down();
    await page.mouse.move(50, 10, { steps: 3 });
    await page.mouse.up();
    box = await page.locator('#calculator').boundingBox();
    expect([box.x, box.y]).toEqual([-10, -5]);
  });

  test('a key pressed and dragged still counts as a click on that key', async ({ page }) => {
    await utilityWindows(page);
    await page.evaluate(() => {
      window.keyClicks = 0;
      document.querySelector('#calculator .num').addEventListener('click', () => window.keyClicks++);
    });
    const key = await page.locator('#calculator .num').first().boundingBox();
    await page.mouse.move(key.x + 3, key.y + 3);
    await page.mouse.down();
    await page.mouse.move(key.x + 80, key.y + 60, { steps: 4 });
    await page.mouse.up();
    expect(await page.evaluate(() => window.keyClicks)).toBe(1);
  });

  test('frontview always leaves the chosen window on top with levels 42, 41, 40', async ({ page }) => {
    await utilityWindows(page);
    expect(await levels(page)).toEqual(['42', '41', '40']);
    // A press on a window behind brings it forward.
    await page.mouse.click(700, 140);
    expect(await levels(page)).toEqual(['41', '42', '40']);
    const cases = [
      ['calculator', ['40', '41', '42']],
      ['calculator', ['40', '41', '42']],
      ['clock', ['40', '42', '41']],
      ['notebook', ['42', '41', '40']],
    ];
    for (const [name, expected] of cases) {
      // Opening from the top bar replaces the inline style; frontview restores the levels.
      await page.evaluate((id) => document.getElementById(id).setAttribute('style', 'display:block'), name);
      await page.evaluate((id) => frontview(id), name);
      expect(await levels(page), name).toEqual(expected);
    }
  });
});

test.describe('housekeeping', () => {
  test('clearAllInputs empties every input but the address field and keeps text areas', async ({ page }) => {
    await openGame(page);
    const after = await page.evaluate(() => {
      // Hidden fields are emptied too: the browser and its pages are not open.
      document.getElementById('browserAddress').value = 'http://brw.duskvane.dusk';
      document.getElementById('dvcontactemail').value = 'a@b.c';
      document.querySelector('input[name="q1"][value="B"]').checked = true;
      document.getElementById('calculatordisplay').value = '12+3';
      document.getElementById('zippasswordinput').value = 'secret';
      document.getElementById('notebooktextarea').value = 'notes';
      realValue = 'typed';
      realValue2 = 'typed too';
      clearAllInputs();
      const value = (id) => document.getElementById(id).value;
      return {
        address: value('browserAddress'),
        display: value('calculatordisplay'),
        password: value('zippasswordinput'),
        email: value('dvcontactemail'),
        radio: document.querySelector('input[name="q1"][value="B"]').checked,
        notebook: value('notebooktextarea'),
        buffers: [realValue, realValue2],
      };
    });
    expect(after).toEqual({
      address: 'http://brw.duskvane.dusk',
      display: '',
      password: '',
      email: '',
      radio: false,
      notebook: 'notes',
      buffers: ['', ''],
    });
  });

  test('scrolltotop scrolls every scrolled box back to its top', async ({ page }) => {
    await openGame(page);
    const tops = await page.evaluate(() => {
      const make = () => {
        const box = document.createElement('div');
        box.style.cssText = 'position:fixed;height:50px;width:50px;overflow:auto';
        box.innerHTML = '<div style="height:500px;width:500px"></div>';
        document.body.appendChild(box);
        box.scrollTop = 100;
        box.scrollLeft = 30;
        return box;
      };
      const a = make();
      const b = make();
      scrolltotop();
      return [a.scrollTop, b.scrollTop, a.scrollLeft];
    });
    expect(tops).toEqual([0, 0, 30]);
  });
});

test.describe('desktop dialogs', () => {
  const installed = installedRecord({ bool4: true });

  test('the warning dialog shows its message over the overlay, and closing hides both', async ({ page }) => {
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installed } });
    await page.evaluate(() => showScreen('mainoswindow', 'block'));
    await page.evaluate(() => openwarning2('没有权限。'));
    await expect(page.locator('#setupwarningblock2')).toBeVisible();
    await expect(page.locator('#setupwarning2')).toHaveText('没有权限。');
    await expect(page.locator('#blockallblock')).toBeVisible();
    // The overlay takes clicks meant for what lies behind it (the top bar and an open utility
    // window included); the dialog's button still works.
    const hits = await page.evaluate(() => {
      showScreen('mainostopbar', 'flex');
      openclock();
      const at = (element) => {
        const box = element.getBoundingClientRect();
        return document.elementFromPoint(box.left + 5, box.top + box.height / 2).id;
      };
      return [at(document.getElementById('mainostopbar')), at(document.getElementById('clock'))];
    });
    expect(hits).toEqual(['blockallblock', 'blockallblock']);
    await page.locator('#setupwarningblock2 button').click();
    await expect(page.locator('#setupwarningblock2')).toBeHidden();
    await expect(page.locator('#blockallblock')).toBeHidden();
  });

  test('the welcome dialog opens and closes with the overlay', async ({ page }) => {
    await openGame(page, { frozenClock: true, storage: { booleanConfig: installed } });
    await page.evaluate(() => showScreen('mainoswindow', 'block'));
    await page.evaluate(() => openwelcome());
    await expect(page.locator('#welcome')).toBeVisible();
    await expect(page.locator('#blockallblock')).toBeVisible();
    await page.locator('#welcome button').click();
    await expect(page.locator('#welcome')).toBeHidden();
    await expect(page.locator('#blockallblock')).toBeHidden();
  });
});
