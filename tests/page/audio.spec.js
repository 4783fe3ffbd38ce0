// The two sound windows, played for real in Chromium.
const { test, expect } = require('@playwright/test');
const { openGame, installedRecord } = require('./game');

async function openTestFolder(page) {
  await openGame(page, { storage: { booleanConfig: installedRecord({ bool4: true }) } });
  await page.evaluate(() => {
    // Skip the boot: show the desktop and the TEST folder at once.
    showScreen('mainoswindow', 'block');
    openfolder('test', 'mainoscontent');
  });
}

async function openSound(page, label) {
  await openTestFolder(page);
  await page.locator('#test .dvos_icon', { hasText: label }).click();
}

// Holds back the answer for one sound file until the returned function is called; resolves
// the returned `requested` once the page has asked for it.
async function holdSound(page, file) {
  let release, requested;
  const released = new Promise((resolve) => (release = resolve));
  const asked = new Promise((resolve) => (requested = resolve));
  await page.route('**/' + file, async (route) => {
    requested();
    await released;
    await route.fallback();
  });
  return { release, requested: asked };
}

const state = (page) =>
  page.evaluate(() => ({
    time: audioPlayer.currentTime,
    paused: audioPlayer.paused,
    volume: audioPlayer.volume,
    src: audioPlayer.getAttribute('src'),
  }));

test('TESTSOUND.WAV plays to its end: 0:04 long, fill to full, pause sign, then play sign', async ({ page }) => {
  await openSound(page, 'TESTSOUND.WAV');
  await expect(page.locator('#currentTime2')).toHaveText('0:00');
  await expect(page.locator('#duration2')).toHaveText('0:04');
  await expect(page.locator('#playPauseBtn2')).toHaveClass('playpausebtn play');
  await page.locator('#playPauseBtn2').click();
  await expect(page.locator('#playPauseBtn2')).toHaveClass('playpausebtn stop');
  await expect(page.locator('#playPauseBtn2')).toHaveClass('playpausebtn play', { timeout: 10000 });
  expect(await page.evaluate(() => isPlaying)).toBe(false);
  const fill = await page.evaluate(() => parseFloat(document.getElementById('progressBar2').style.width));
  expect(fill).toBeGreaterThan(95);
});

test('TESTSONG.WAV is 2:12; pause keeps the place, the bar does not seek, the slider mutes', async ({ page }) => {
  await openSound(page, 'TESTSONG.WAV');
  await expect(page.locator('#duration')).toHaveText('2:12');
  await page.locator('#playPauseBtn').click();
  await expect.poll(async () => (await state(page)).time).toBeGreaterThan(0.3);
  await page.locator('#playPauseBtn').click();
  const paused = await state(page);
  expect(paused.paused).toBe(true);
  await page.waitForTimeout(300);
  expect((await state(page)).time).toBe(paused.time);

  // A click near the end of the bar does not move the position.
  const bar = await page.locator('#progressContainer').boundingBox();
  await page.mouse.click(bar.x + bar.width - 3, bar.y + bar.height / 2);
  expect((await state(page)).time).toBe(paused.time);

  await page.locator('#playPauseBtn').click();
  await expect.poll(async () => (await state(page)).time).toBeGreaterThan(paused.time + 0.2);
  await page.locator('#volumeControl').fill('0');
  const muted = await state(page);
  expect(muted.volume).toBe(0);
  expect(muted.paused).toBe(false);
  await expect.poll(async () => (await state(page)).time).toBeGreaterThan(muted.time + 0.2);
});

test('closing silences at once; reopening starts at 0:00 with full volume', async ({ page }) => {
  await openSound(page, 'TESTSONG.WAV');
  await page.locator('#playPauseBtn').click();
  await page.locator('#volumeControl').fill('0.3');
  await expect(page.locator('#currentTime')).not.toHaveText('0:00', { timeout: 10000 });
  await page.locator('#wav2 > .close').click();
  await expect(page.locator('#test')).toBeVisible();
  const closed = await state(page);
  expect(closed).toMatchObject({ paused: true, src: null });
  expect(await page.evaluate(() => isPlaying)).toBe(false);

  await page.locator('#test .dvos_icon', { hasText: 'TESTSONG.WAV' }).click();
  await expect(page.locator('#currentTime')).toHaveText('0:00');
  await expect(page.locator('#progressBar')).toHaveAttribute('style', 'width: 0%;');
  await expect(page.locator('#volumeControl')).toHaveValue('1');
  expect((await state(page)).volume).toBe(1);
  await expect(page.locator('#playPauseBtn')).toHaveClass('playpausebtn play');
});

test('a press while the sound is still on its way plays it on arrival; a second press cancels', async ({ page }) => {
  await openTestFolder(page);
  const sound = await holdSound(page, 'testsound.wav');
  await page.locator('#test .dvos_icon', { hasText: 'TESTSOUND.WAV' }).click();
  await sound.requested;
  await expect(page.locator('#wav1 .time-display')).toHaveText('0:00 / 0:00');
  await page.locator('#playPauseBtn2').click();
  await expect(page.locator('#playPauseBtn2')).toHaveClass('playpausebtn play');
  sound.release();
  await expect(page.locator('#duration2')).toHaveText('0:04');
  await expect(page.locator('#playPauseBtn2')).toHaveClass('playpausebtn stop');
  await expect.poll(async () => (await state(page)).time).toBeGreaterThan(0.2);
  await page.locator('#wav1 > .close').click();

  const song = await holdSound(page, 'music.mp3');
  await page.locator('#test .dvos_icon', { hasText: 'TESTSONG.WAV' }).click();
  await song.requested;
  await page.locator('#playPauseBtn').click();
  await page.locator('#playPauseBtn').click();
  song.release();
  await expect(page.locator('#duration')).toHaveText('2:12');
  expect(await state(page)).toMatchObject({ paused: true, time: 0 });
  expect(await page.evaluate(() => isPlaying)).toBe(false);
  await expect(page.locator('#playPauseBtn')).toHaveClass('playpausebtn play');
  // The player works as usual from here.
  await page.locator('#playPauseBtn').click();
  await expect(page.locator('#playPauseBtn')).toHaveClass('playpausebtn stop');
});

test('formatTime', async ({ page }) => {
  await openGame(page);
  expect(await page.evaluate(() => [132.2, 4.99, 65, 3600, 0, 59.999].map(formatTime))).toEqual([
    '2:12',
    '0:04',
    '1:05',
    '60:00',
    '0:00',
    '0:59',
  ]);
});
