// The game in a web browser, as the relay serves it: the page from the relay's own origin,
// no host, the mails sent over SMTP to the tests' mail server.
const { test, expect } = require('@playwright/test');
const { playThrough } = require('../playthrough/player');
const { chromiumGame } = require('./chromium_game');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');
const { installedRecord } = require('./game');

// Every console error, page error and refusal by the page's security policy, on every
// screen and after every reload.
function watchProblems(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.addInitScript(() =>
    document.addEventListener('securitypolicyviolation', (event) =>
      console.error(`security policy refused ${event.blockedURI || 'inline'} (${event.effectiveDirective})`),
    ),
  );
  return problems;
}

test('a player finishes the game from the relay\'s own address, its mails sent over SMTP', async ({ page }) => {
  test.setTimeout(240000);
  const relay = await startRelay({ port: await freePort(), smtpPort: await freePort() });
  try {
    const problems = watchProblems(page);
    await page.clock.install();
    await page.goto(`http://127.0.0.1:${relay.port}/`);
    expect(await page.evaluate(() => typeof window.duskvaneHost)).toBe('undefined');
    await playThrough(chromiumGame(page), relay);
    const ending = await relay.mail(4);
    expect(ending.envelope.to).toEqual(['wanderer@example.org']);
    expect(problems).toEqual([]);
  } catch (error) {
    console.log(relay.log().split('\n').slice(-40).join('\n'));
    throw error;
  } finally {
    await relay.stop();
  }
});

test('with no program to end, the exits switch the computer off and it can be switched on again', async ({
  page,
}) => {
  const relay = await startRelay({ port: await freePort() });
  try {
    const problems = watchProblems(page);
    const address = `http://127.0.0.1:${relay.port}/`;
    const powerOff = page.locator('#poweroff');

    // During the installation: off, then on again at the wizard's start.
    await page.goto(address);
    await page.locator('#setup3 button', { hasText: '退出安装' }).click({ timeout: 15000 });
    await expect(powerOff).toBeVisible();
    await expect(powerOff).toContainText('现在可以关闭这个浏览器页面了。');
    await expect(page.locator('#setup3')).toBeHidden();
    await powerOff.getByRole('button', { name: '重新开机' }).click();
    await expect(powerOff).toBeHidden();
    await expect(page.locator('#setup3')).toBeVisible({ timeout: 15000 });

    // On the installed desktop, with a song playing: off and silent, then on into the desktop.
    await page.evaluate((record) => localStorage.setItem('booleanConfig', record), installedRecord({ bool4: true }));
    await page.reload();
    await expect(page.locator('#mainoscontent')).toBeVisible({ timeout: 20000 });
    await page.evaluate(() => {
      audioPlayer.src = 'music.mp3';
      audioPlayer.muted = true;
      return audioPlayer.play();
    });
    await page.locator('#topbar4 .title').hover();
    await page.locator('#mainostopbar span', { hasText: '关机' }).click();
    await expect(powerOff).toBeVisible();
    expect(await page.evaluate(() => audioPlayer.paused)).toBe(true);
    await powerOff.getByRole('button', { name: '重新开机' }).click();
    await expect(page.locator('#mainoscontent')).toBeVisible({ timeout: 20000 });
    expect(problems).toEqual([]);
  } finally {
    await relay.stop();
  }
});
