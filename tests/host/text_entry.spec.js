// Typing through an input method in the real program: the toolkit's own input method
// (GTK's, with its Ctrl+Shift+U character entry) composes on the test display's real
// keyboard, and the masked password keeps only what it commits.
const { test, expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const host = require('./host');

const { answers } = JSON.parse(fs.readFileSync(path.join(__dirname, '../../config/settings.json'), 'utf8'));

// Keys on the display's keyboard, to whichever window has the focus.
const keys = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
const typed = (text) => execFileSync('xdotool', ['type', '--delay', '30', text]);

// One character through the input method: Ctrl+Shift+U, its code in hexadecimal (shown
// as it is typed, a composition), Space to commit it.
function composeCharacter(character) {
  keys('ctrl+shift+u');
  typed(character.codePointAt(0).toString(16));
  keys('space');
}

test('the right password, partly composed by the input method, signs in', async () => {
  const profile = host.freshProfile();
  // GTK's own input method, whatever the machine's settings name.
  profile.env.GTK_IM_MODULE = 'gtk-im-context-simple';
  const program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await host.bootInstalled(driver);
    await driver.execute("openfolder('dvnm', 'mainoscontent')");
    await driver.click('#dvnm_login_usnm');
    typed(answers.messengerHandle);
    await driver.click('#dvnm_login_pswd');
    // The compositions the page sees, and what the field showed while they went on.
    await driver.execute(`
      window.seen = [];
      const field = document.getElementById('dvnm_login_pswd');
      for (const type of ['compositionstart', 'compositionend'])
        field.addEventListener(type, (e) => seen.push(type + ':' + e.data));
      field.addEventListener('compositionupdate', () =>
        seen.push('shown:' + field.value + ' ' + getComputedStyle(field).webkitTextSecurity),
      );
    `);
    const password = answers.messengerPassword;
    const digits = password.match(/^\d*/)[0];
    typed(digits);
    for (const character of password.slice(digits.length)) composeCharacter(character);
    await driver.waitUntil(`return getPassword().length >= ${password.length}`, 10000, 'the password');
    const state = await driver.execute(
      "return { password: getPassword(), shown: document.getElementById('dvnm_login_pswd').value, seen: seen }",
    );
    expect(state.password).toBe(password);
    expect(state.shown).toBe('*'.repeat(password.length));
    // Each letter was a composition of its own, shown behind discs while it went on, that
    // committed that letter (the engine also ends each with an empty composition first).
    const letters = [...password.slice(digits.length)];
    const ends = state.seen.filter((entry) => /^compositionend:./.test(entry));
    expect(ends).toEqual(letters.map((c) => 'compositionend:' + c));
    const shown = state.seen.filter((entry) => entry.startsWith('shown:'));
    expect(shown.length).toBeGreaterThanOrEqual(letters.length * 2);
    for (const entry of shown) expect(entry).toMatch(/^shown:\*+(u[0-9a-f]*)? disc$/);
    await driver.click('#dvos_login .dvos_button button');
    await driver.waitUntil(
      "return getComputedStyle(document.getElementById('dvnmafterlogin')).display !== 'none'",
      10000,
      'the signed-in messenger',
    );
  } finally {
    await program.close();
  }
});
