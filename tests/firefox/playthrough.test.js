// The whole game in Firefox, from an empty profile to the ending mail, as the relay serves
// it: the page from the relay's own origin under its security policy, no host, the mails
// sent over SMTP to the tests' mail server. Long waits pass on the page's game clock.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchFirefox, openGame } = require('./firefox');
const { firefoxGame } = require('./game');
const { playThrough } = require('../playthrough/player');
const { startRelay } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

const RELAY = path.resolve(__dirname, '../../build/relay/duskvaneos-relay');

test("a player finishes the game in Firefox from the relay's own address", { timeout: 600000 }, async () => {
  if (!fs.existsSync(RELAY)) throw new Error(`no relay at ${RELAY}: build it first (scripts/build.sh)`);
  const relay = await startRelay({ port: await freePort(), smtpPort: await freePort() });
  const browser = await launchFirefox();
  try {
    const { page, problems } = await openGame(browser, `http://127.0.0.1:${relay.port}/`);
    assert.equal(await page.evaluate(() => typeof window.duskvaneHost), 'undefined');
    await playThrough(firefoxGame(page), relay);
    const ending = await relay.mail(4);
    assert.deepEqual(ending.envelope.to, ['wanderer@example.org']);
    assert.deepEqual(problems, []);
  } catch (error) {
    console.log(relay.log().split('\n').slice(-40).join('\n'));
    throw error;
  } finally {
    await browser.close();
    await relay.stop();
  }
});
