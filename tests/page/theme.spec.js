// The shared look: the pixel faces, the buttons' states, the start screens' blinking cursors.
const { test, expect } = require('@playwright/test');
const { openGame } = require('./game');
const { openBrowser } = require('./browser');

test('both pixel faces load from the page itself and cover its text', async ({ page }) => {
  await openGame(page);
  const faces = await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([document.fonts.load('20px clacon', 'Setup'), document.fonts.load('20px Pixel', '安装')]);
    const text = document.body.innerText.replace(/\s+/g, '');
    return {
      loaded: [...document.fonts]
        .filter((f) => f.status === 'loaded')
        .map((f) => f.family.replace(/"/g, ''))
        .sort(),
      family: getComputedStyle(document.querySelector('#setup3 button')).fontFamily,
      covered: document.fonts.check('20px Pixel', text) && document.fonts.check('20px clacon', 'Setup initializes'),
    };
  });
  expect(faces.loaded).toEqual(['Pixel', 'clacon']);
  expect(faces.family).toBe('clacon, Pixel, Unifont, serif');
  expect(faces.covered).toBe(true);
});

// The fonts the engine really used for the text typed into a field (id), as the inspector
// reports them.
async function fontsOfTypedText(page, id, text) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
  const find = (node, test) => {
    if (test(node)) return node;
    for (const child of [...(node.children || []), ...(node.shadowRoots || [])]) {
      const found = find(child, test);
      if (found) return found;
    }
    return null;
  };
  const field = find(root, (n) => (n.attributes || []).join('|').includes('id|' + id));
  const typed = field && find(field, (n) => n.nodeName === '#text' && n.nodeValue === text);
  expect(typed, `the text typed into #${id}`).toBeTruthy();
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: typed.parentId });
  await cdp.detach();
  return fonts.map((f) => (f.isCustomFont ? 'embedded ' : '') + f.familyName);
}

test('Chinese the page never shows stays in the pixel look when typed', async ({ page }) => {
  await openBrowser(page);
  await page.evaluate(() => {
    opennotebook();
    dvopen(3);
  });
  // Rare characters the page itself never uses, so the embedded cut cannot have them.
  const typed = '龘靐齉';
  for (const id of ['notebooktextarea', 'dvcontactname', 'dvcontactcontent']) {
    await page.locator('#' + id).fill(typed);
    expect(await fontsOfTypedText(page, id, typed), id).toEqual(['Unifont']);
  }
  // The page's own characters still come from the cut carried inside the page.
  await page.locator('#notebooktextarea').fill('安装');
  expect(await fontsOfTypedText(page, 'notebooktextarea', '安装')).toEqual(['embedded Unifont']);
});

test('buttons invert under the pointer, but a disabled one in a button row does not', async ({ page }) => {
  await openGame(page, { frozenClock: true });
  await page.clock.runFor(2630);
  await page.evaluate(() => {
    const row = document.querySelector('#setup3 .button:not(.languagechoices)');
    const disabled = document.createElement('button');
    disabled.id = 'probe';
    disabled.disabled = true;
    disabled.textContent = '不可用';
    row.appendChild(disabled);
  });
  const look = (selector) =>
    page
      .locator(selector)
      .evaluate((b) => [getComputedStyle(b).backgroundColor, getComputedStyle(b).color, getComputedStyle(b).cursor]);
  const enabled = page.locator('#setup3 .button:not(.languagechoices) button').first();
  expect(await look('#setup3 .button:not(.languagechoices) button >> nth=0')).toEqual(['rgb(255, 255, 255)', 'rgb(1, 1, 5)', 'default']);
  await enabled.hover();
  expect(await look('#setup3 .button:not(.languagechoices) button >> nth=0')).toEqual(['rgb(0, 0, 0)', 'rgb(255, 255, 255)', 'pointer']);
  await page.locator('#probe').hover({ force: true });
  expect(await look('#probe')).toEqual(['rgb(255, 255, 255)', 'rgba(16, 16, 16, 0.3)', 'not-allowed']);
});

test('the blinking cursors of both start screens are grey on black, at the size of their line', async ({ page }) => {
  await openGame(page);
  const looks = await page.evaluate(() =>
    ['#setup1', '#beforeopen'].map((screen) => {
      const cursor = getComputedStyle(document.querySelector(screen + ' .underline'));
      return [cursor.color, cursor.fontSize, getComputedStyle(document.querySelector(screen)).backgroundColor];
    }),
  );
  expect(looks).toEqual([
    ['rgb(192, 192, 192)', '24px', 'rgb(0, 0, 0)'],
    ['rgb(192, 192, 192)', '24px', 'rgb(0, 0, 0)'],
  ]);
});
