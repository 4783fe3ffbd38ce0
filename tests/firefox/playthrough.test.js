// The whole game in Firefox, from an empty profile to the ending mail, as the relay serves
// it: the page from the relay's own origin under its security policy, no host, the mails
// sent over SMTP to the tests' mail server. Long waits pass on the page's game clock.
// A player whose browser asks for another language than the root page's is offered his
// own edition there, takes it and plays it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchFirefox, openGame } = require('./firefox');
const { firefoxGame } = require('./game');
const { playThrough, PLAYERS } = require('../playthrough/player');
const { startRelay, binary } = require('../playthrough/relay');
const { freePort } = require('../host/webdriver');

// The player's language, and the languages his Firefox accepts.
const EDITIONS = [
  { language: 'zh-Hans', languages: 'zh-CN, zh' },
  { language: 'en', languages: 'en-US, en' },
  { language: 'zh-Hant', languages: 'zh-TW, zh' },
];

// The offer of the player's own edition, taken: the page moves to that edition's address.
async function takeTheOffer(game, language) {
  await game.until("!!document.querySelector('#mailnotices .languageoffer')", 5000, `the offer of ${language}`);
  assert.equal(await game.js("document.querySelector('#mailnotices .languageoffer').lang"), language);
  await game.click('#mailnotices .languageoffer');
  await game.until(
    `location.pathname === '/${language}/' && typeof pageLanguage === 'function' && pageLanguage() === '${language}'`,
    5000,
    `the ${language} edition`,
  );
}

for (const { language, languages } of EDITIONS) {
  test(
    `a player finishes the game in Firefox from the relay's own address, in ${language}`,
    { timeout: 600000 },
    async () => {
      if (!fs.existsSync(binary)) throw new Error(`no relay at ${binary}: build it first (scripts/build.sh)`);
      const relay = await startRelay({ port: await freePort(), smtpPort: await freePort() });
      const browser = await launchFirefox({ languages });
      try {
        const { page, problems } = await openGame(browser, `http://127.0.0.1:${relay.port}/`);
        assert.equal(await page.evaluate(() => typeof window.duskvaneHost), 'undefined');
        const game = firefoxGame(page);
        if (language !== 'zh-Hans') await takeTheOffer(game, language);
        await playThrough(game, relay, { language });
        const ending = await relay.mail(4);
        assert.deepEqual(ending.envelope.to, [PLAYERS[language].email]);
        assert.deepEqual(problems, []);
      } catch (error) {
        console.log(relay.log().split('\n').slice(-40).join('\n'));
        throw error;
      } finally {
        await browser.close();
        await relay.stop();
      }
    },
  );
}
