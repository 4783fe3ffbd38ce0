// The real program in a private X display with a window manager and a session bus.
const { test, expect } = require('@playwright/test');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { freePort, waitFor } = require('./webdriver');
const host = require('./host');

test.describe.configure({ mode: 'serial' });

test('the window opens full screen, titled duskvaneos, and a close request ends it with status 0', async () => {
  const profile = host.freshProfile();
  const program = host.launch(profile.env);
  const window = await host.waitForWindow(program.child.pid);
  const screen = host.screenSize();
  // Full screen by the window's real geometry, not by the toolkit's own flag.
  await expect.poll(() => host.geometry(window.id), { timeout: 10000 }).toEqual({ x: 0, y: 0, ...screen });
  host.requestClose(window.id);
  expect(await host.withTimeout(program.exited, 10000, 'the program did not end')).toBe(0);
});

test('the program opens the edition of the system language, and the one the player chose after that', async () => {
  const editions = [
    [{ LANG: 'zh_TW.UTF-8' }, 'zh-Hant'],
    [{ LANGUAGE: 'en_GB:zh_CN', LANG: 'zh_CN.UTF-8' }, 'en'],
    [{ LANG: 'C' }, 'en'],
    [{ LANG: 'zh_CN.UTF-8' }, 'zh-Hans'],
  ];
  const editionShown = (driver, edition) =>
    waitFor(
      () => driver.execute(`return document.readyState === 'complete' && GAME_SETTINGS.language === '${edition}'`),
      10000,
      'the edition ' + edition,
    );
  for (const [language, edition] of editions) {
    const profile = host.freshProfile(language);
    let program = await host.launchAutomated(profile);
    try {
      await editionShown(program.driver, edition);
      if (edition === 'zh-Hans') continue;
      // Once the player has chosen a language, a start on a system of another one keeps it.
      await program.driver.execute("switchLanguage('zh-Hans')");
      await editionShown(program.driver, 'zh-Hans');
      await program.close();
      program = await host.launchAutomated(profile);
      await editionShown(program.driver, 'zh-Hans');
    } finally {
      await program.close();
    }
  }
});

test('a second launch brings the running window to the front and ends', async () => {
  const profile = host.freshProfile();
  const first = host.launch(profile.env);
  const window = await host.waitForWindow(first.child.pid);
  // Another program has the focus when the player starts the game again.
  const other = await host.otherWindowInFront();
  try {
    const second = host.launch(profile.env);
    expect(await host.withTimeout(second.exited, 10000, 'the second launch did not end')).toBe(0);
    await expect.poll(() => host.activeWindow(), { timeout: 10000 }).toBe(parseInt(window.id, 16));
    expect(host.programWindows()).toEqual([window]);
    expect(first.child.exitCode).toBeNull();
  } finally {
    other.close();
  }
  host.requestClose(window.id);
  expect(await host.withTimeout(first.exited, 10000, 'the program did not end')).toBe(0);
});

test('a session bus that refuses the application name ends the start with the failure message', async () => {
  const profile = host.freshProfile();
  const bus = await host.busRefusing(profile.dir, 'com.duskvaneos.app');
  try {
    const program = host.launch({ ...profile.env, DBUS_SESSION_BUS_ADDRESS: bus.address });
    expect(await host.withTimeout(program.exited, 10000, 'the program did not end')).not.toBe(0);
    // The bus's own refusal follows the message.
    expect(program.stderr()).toMatch(/^failed to run app: .*com\.duskvaneos\.app/m);
    expect(host.programWindows()).toEqual([]);
  } finally {
    bus.stop();
  }
});

test('without a session bus the program still runs as one window', async () => {
  const profile = host.freshProfile();
  const program = host.launch({ ...profile.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' });
  const window = await host.waitForWindow(program.child.pid);
  host.requestClose(window.id);
  expect(await host.withTimeout(program.exited, 10000, 'the program did not end')).toBe(0);
});

test('without a display the program ends with the start-up failure message', async () => {
  const profile = host.freshProfile();
  const env = { ...profile.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const program = host.launch(env);
  expect(await host.withTimeout(program.exited, 10000, 'the program did not end')).not.toBe(0);
  expect(program.stderr()).toMatch(/^failed to run app: /m);
});

test('a normal run opens no inspector port, even when the variable is set', async () => {
  const profile = host.freshProfile();
  const port = await freePort();
  const program = host.launch({ ...profile.env, WEBKIT_INSPECTOR_SERVER: '127.0.0.1:' + port });
  const window = await host.waitForWindow(program.child.pid);
  await new Promise((r) => setTimeout(r, 1000));
  const listening = await new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
  expect(listening).toBe(false);
  host.requestClose(window.id);
  expect(await host.withTimeout(program.exited, 10000, 'the program did not end')).toBe(0);
});

test('unknown commands are rejected and the program keeps running', async () => {
  const profile = host.freshProfile();
  const program = await host.launchAutomated(profile);
  try {
    for (const name of ['Exit_app', 'exit_app ', 'EXIT_APP', '']) {
      const answer = await program.driver.executeAsync(
        'const done = arguments[1]; duskvaneHost.invoke(arguments[0]).then(() => done("resolved"), (e) => done("rejected: " + e.message));',
        [name],
      );
      expect(answer, JSON.stringify(name)).toBe('rejected: command ' + name + ' not found');
    }
    expect(await program.driver.execute('return document.getElementById("setup") !== null')).toBe(true);
  } finally {
    await program.close();
  }
});

test('the bridge is there before the first script of a new document and of its reload', async () => {
  const profile = host.freshProfile();
  const program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    // A document of the program's own origin whose first script, in its head, notes what it
    // finds, and how many times this tab has loaded it.
    await driver.execute(`
      const first = 'sessionStorage.loads = Number(sessionStorage.loads || 0) + 1;' +
        'window.seen = sessionStorage.loads + " " + typeof window.duskvaneHost + " " +' +
        ' typeof (window.duskvaneHost && window.duskvaneHost.invoke);';
      const html = '<!DOCTYPE html><html><head><script>' + first + '</scr' + 'ipt></head><body></body></html>';
      setTimeout(() => (location.href = URL.createObjectURL(new Blob([html], { type: 'text/html' }))));`);
    await driver.waitUntil('return window.seen', 10000, 'the new document');
    expect(await driver.execute('return window.seen')).toBe('1 object function');
    expect(await driver.execute('return location.href')).toMatch(/^blob:duskvaneos:\/\/app\//);
    await driver.execute('setTimeout(() => location.reload())');
    await driver.waitUntil('return window.seen && window.seen.startsWith("2 ")', 10000, 'the reload');
    expect(await driver.execute('return window.seen')).toBe('2 object function');
  } finally {
    await program.close();
  }
});

test('exit_app ends the program with status 0 while page timers are pending', async () => {
  const profile = host.freshProfile();
  let program = await host.launchAutomated(profile);
  await program.driver
    .execute('setTimeout(() => localStorage.setItem("late", "fired"), 1500); duskvaneHost.invoke("exit_app");')
    .catch(() => {});
  expect(await program.exitStatus()).toBe('0');
  await program.close();

  program = await host.launchAutomated(profile);
  try {
    expect(await program.driver.execute('return localStorage.getItem("late")')).toBeNull();
  } finally {
    await program.close();
  }
});

// Local storage is committed in batches; what the page wrote just before it ended must
// still be there on the next start, every time.
for (const [how, end] of [
  ['exit_app', (program) => program.driver.execute('duskvaneHost.invoke("exit_app")').catch(() => {})],
  ['a close request', async () => host.requestClose((await host.waitForWindow()).id)],
]) {
  test(`a write followed at once by ${how} survives the restart, over repeated runs`, async () => {
    const profile = host.freshProfile();
    let expected = null;
    for (let run = 0; run < 4; run++) {
      const program = await host.launchAutomated(profile);
      try {
        expect(await program.driver.execute('return localStorage.getItem("token")')).toBe(expected);
        expected = `run ${run} ${Date.now()}`;
        await program.driver.execute('localStorage.setItem("token", arguments[0])', [expected]);
        await end(program);
        expect(await program.exitStatus()).toBe('0');
      } finally {
        await program.close();
      }
    }
  });
}

test('the game-state record survives a reload and a restart', async () => {
  const profile = host.freshProfile();
  let program = await host.launchAutomated(profile);
  try {
    await program.driver.execute('updateBooleanConfig("bool2", true); location.reload();');
    await program.driver.waitForPage();
    expect(await program.driver.execute('return getBooleanConfig().bool2')).toBe(true);
    await program.driver.execute('close2()');
    expect(await program.exitStatus()).toBe('0');
  } finally {
    await program.close();
  }
  program = await host.launchAutomated(profile);
  try {
    expect(await program.driver.execute('return getBooleanConfig().bool2')).toBe(true);
  } finally {
    await program.close();
  }
});

test('the wizard installs the system in the real window, and the next start boots it', async () => {
  const profile = host.freshProfile();
  let program = await host.launchAutomated(profile);
  const shown = (id) => `return getComputedStyle(document.getElementById('${id}')).display !== 'none'`;
  try {
    const { driver } = program;
    await driver.waitUntil(shown('setup3'), 10000, 'the first wizard window');
    // Its first row of buttons chooses the language; "继续" is in the row below.
    await driver.click('#setup3 .button:not(.languagechoices) button');
    await driver.waitUntil(shown('setup4'), 2000, 'the preparation window');
    await driver.waitUntil(shown('setup5'), 8000, 'the licence');
    await driver.click('#setup5 .button button');
    await driver.waitUntil(shown('setup6'), 2000, 'the steps');
    await driver.click('#setup6 .button button');
    await driver.waitUntil(shown('setup8'), 2000, 'the slideshow');
    // The installation itself takes 157 s; skip to its end.
    await driver.execute("hideScreen('setup8'); showScreen('setup9', 'flex')");
    await driver.click('#setup9 .button button');
    await driver.waitUntil(shown('osmain'), 5000, 'the boot after the restart');
    expect(await driver.execute('return getBooleanConfig().bool1')).toBe(true);
    await driver.execute('close2()');
    expect(await program.exitStatus()).toBe('0');
  } finally {
    await program.close();
  }
  program = await host.launchAutomated(profile);
  try {
    await program.driver.waitUntil(shown('openos'), 5000, 'the boot screen');
    expect(await program.driver.execute(shown('setup'))).toBe(false);
  } finally {
    await program.close();
  }
});

test('both sounds play in the real window, with their lengths known', async () => {
  const profile = host.freshProfile();
  const program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await host.bootInstalled(driver);
    await driver.execute("openfolder('test', 'mainoscontent')");
    for (const [entry, button, duration, length] of [
      ['TESTSOUND.WAV', '#playPauseBtn2', '#duration2', '0:04'],
      ['TESTSONG.WAV', '#playPauseBtn', '#duration', '2:12'],
    ]) {
      await driver.execute(
        `openfolder('${entry === 'TESTSOUND.WAV' ? 'wav1' : 'wav2'}', 'test'); musicPlayer(${entry === 'TESTSOUND.WAV' ? 2 : 1})`,
      );
      await driver.waitUntil(
        `return document.querySelector('${duration}').textContent === '${length}'`,
        10000,
        entry + ' length',
      );
      await driver.click(button);
      await driver.waitUntil('return audioPlayer.currentTime > 0.5', 10000, entry + ' playing');
      expect(await driver.execute(`return document.querySelector('${button}').className`)).toBe('playpausebtn stop');
      await driver.execute("exitmusic(); openfolder('test', 'wav1'); hideScreen('wav2')");
      expect(await driver.execute('return audioPlayer.paused')).toBe(true);
    }
  } finally {
    await program.close();
  }
});

test('the messenger signs in, registers against the real relay with the mailed code, and opens a chat', async () => {
  const { answers } = JSON.parse(fs.readFileSync(path.join(__dirname, '../../config/settings.json'), 'utf8'));
  const profile = host.freshProfile();
  const data = path.join(profile.dir, 'relay');
  // A port of the test's own, whatever else listens on the built-in one; the program is
  // told where its relay is.
  const port = await freePort();
  const relay = spawn(path.join(__dirname, '../../build/relay/duskvaneos-relay'), [], {
    env: {
      ...process.env,
      DUSKVANE_RELAY_DATA_DIR: data,
      DUSKVANE_RELAY_PORT: String(port),
      DUSKVANE_RELAY_ANNOUNCE: '0',
    },
    stdio: 'ignore',
  });
  profile.env.DUSKVANEOS_RELAY_URL = `http://127.0.0.1:${port}`;
  const outbox = path.join(data, 'outbox');
  const mails = () => (fs.existsSync(outbox) ? fs.readdirSync(outbox).sort() : []);
  const mailText = (name) => {
    const raw = fs.readFileSync(path.join(outbox, name), 'utf8');
    return { raw, body: Buffer.from(raw.split('\r\n\r\n')[1], 'base64').toString('utf8') };
  };
  const shown = (id) => `return document.getElementById('${id}').getBoundingClientRect().height > 0`;
  const warning = "return document.getElementById('dvnm_warn_content').textContent";
  const program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await host.bootInstalled(driver);
    await driver.execute("openfolder('exe', 'mainoscontent')");
    await driver.click('#exe .dvos_icon:nth-child(1)');
    await driver.waitUntil(shown('dvos_login'), 5000, 'the sign-in');
    // Keys typed into the real engine: the password field shows asterisks only.
    await driver.type('#dvnm_login_usnm', answers.messengerHandle);
    await driver.type('#dvnm_login_pswd', answers.messengerPassword);
    expect(await driver.execute("return document.getElementById('dvnm_login_pswd').value")).toBe(
      '*'.repeat(answers.messengerPassword.length),
    );
    await driver.click('#dvos_login .dvos_button button');
    await driver.waitUntil(shown('dvnmafterlogin'), 5000, 'the signed-in messenger');
    await driver.click('#friend-david');
    await driver.waitUntil(shown('chat-david'), 5000, "David's chat");

    // Registration: the code comes back only by mail, through the relay's outbox.
    await driver.click('#dvnmafterlogin > .close');
    await driver.click('#exe .dvos_icon:nth-child(1)');
    await driver.click('.dvos_link .link:nth-child(2)');
    await driver.waitUntil(shown('dvos_register'), 5000, 'the registration');
    await driver.type('#dvnm_reg_usnm', 'wanderer42');
    await driver.type('#dvnm_reg_pswd', 'almondwater');
    await driver.type('#dvnm_reg_email', 'player@example.org');
    await driver.click('#sendCodeBtn');
    expect(await driver.execute(warning)).toBe('验证码发送成功，请注意在邮箱中查收。');
    await driver.click('#dvnm_reg_close');
    await expect.poll(() => mails().length, { timeout: 10000 }).toBe(1);
    const codeMail = mailText(mails()[0]);
    expect(codeMail.raw).toContain('To: <player@example.org>');
    const code = codeMail.body.match(/验证码为：\s+(\S+)/)[1];
    await driver.type('#dvnm_reg_regcode', code);
    await driver.click('#dvnm_reg_verifybutton');
    await driver.waitUntil(`${warning} === '注册失败，请联系网站管理员。'`, 10000, 'the registration to end');
    expect(await driver.execute("return localStorage.getItem('isReg')")).toBe('true');
    await expect.poll(() => mails().length, { timeout: 10000 }).toBe(2);
    expect(mailText(mails()[1]).body).toContain(answers.calculatorExpression);
  } finally {
    await program.close();
    relay.kill('SIGTERM');
  }
});

test('the browser opens from its icon, loads a typed address, and keeps a favourite over a restart', async () => {
  const profile = host.freshProfile();
  // A page has appeared once it takes room on the screen.
  const displayed = (id) => `return document.getElementById('${id}').getBoundingClientRect().height > 0`;
  // Boots the installed desktop and opens the browser from the software folder.
  const openBrowser = async (driver) => {
    await host.waitForDesktop(driver);
    await driver.execute("openfolder('exe', 'mainoscontent')");
    await driver.click('#exe .dvos_icon:nth-child(2)');
    await driver.waitUntil(displayed('brw-duskvane-dusk'), 5000, 'the company page');
  };
  let program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await host.bootInstalled(driver);
    await openBrowser(driver);
    expect(await driver.execute("return document.getElementById('browserAddress').value")).toBe(
      'http://brw.duskvane.dusk',
    );
    await driver.execute("document.getElementById('browsermaincontents').scrollTop = 200");
    await driver.type('#browserAddress', 'brw.dogintroduce.dusk');
    await driver.click('#browserSearch');
    // The engine keeps a new page out of sight and out of the layout while it "loads", so it
    // appears at its top.
    expect(
      await driver.execute(
        "const p = document.getElementById('brw-dogintroduce-dusk'); return [p.className, p.getBoundingClientRect().height]",
      ),
    ).toEqual(['visible', 0]);
    await driver.waitUntil(displayed('brw-dogintroduce-dusk'), 5000, 'the typed address');
    expect(
      await driver.execute(
        "return [document.getElementById('browserAddress').value, document.getElementById('browsermaincontents').scrollTop]",
      ),
    ).toEqual(['http://brw.dogintroduce.dusk', 0]);

    await driver.click('#explorerFavoritePage');
    await driver.waitUntil(displayed('favorite'), 5000, 'the favourites');
    await driver.click('#favorite .addbutton');
    await driver.type('#favoritename', '杏运者');
    await driver.type('#favoriteurl', 'http://brw.luckymondrestaurant.dusk');
    await driver.click('#addfavorite button');
    expect(await driver.execute("return document.querySelectorAll('#favoritepages .name').length")).toBe(3);
    await driver.execute('close2()');
    expect(await program.exitStatus()).toBe('0');
  } finally {
    await program.close();
  }
  program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await openBrowser(driver);
    await driver.click('#explorerFavoritePage');
    await driver.waitUntil(displayed('favorite'), 5000, 'the favourites');
    expect(
      await driver.execute("return [...document.querySelectorAll('#favoritepages .name')].map((n) => n.textContent)"),
    ).toEqual(['Duskvane 主页', '随机有趣网站', '杏运者']);
    await driver.click('#favoritepages .favoritepage:nth-child(3)');
    await driver.waitUntil(displayed('brw-luckymondrestaurant-dusk'), 5000, 'the favourite page');
  } finally {
    await program.close();
  }
});

test('under the mouse the hover looks show in the real window: a menu opens, a key inverts', async () => {
  const profile = host.freshProfile();
  const program = await host.launchAutomated(profile);
  try {
    const { driver } = program;
    await host.bootInstalled(driver);
    const menu = "getComputedStyle(document.querySelector('#topbar1 > .content')).display";
    expect(await driver.execute(`return ${menu}`)).toBe('none');
    await driver.hover('#topbar1 > .title');
    await driver.waitUntil(`return ${menu} === 'flex'`, 5000, 'the menu under the pointer');
    // Choosing an entry with the mouse leaves the menu open while the pointer is on it.
    await driver.click('#topbar1 .content > span:nth-of-type(2)');
    expect(await driver.execute(`return [getComputedStyle(calculator).display, ${menu}]`)).toEqual(['flex', 'flex']);
    // The "+" key, clear of the open list.
    const plus = '#calculator .calculatorrow:last-child > button:last-child';
    const look = `const s = getComputedStyle(document.querySelector('${plus}')); return [s.backgroundColor, s.color]`;
    expect(await driver.execute(look)).toEqual(['rgb(22, 254, 253)', 'rgb(0, 0, 0)']);
    await driver.hover(plus);
    await driver.waitUntil(`return ${menu} === 'none'`, 5000, 'the menu to close as the pointer left');
    expect(await driver.execute(look)).toEqual(['rgb(0, 0, 0)', 'rgb(255, 255, 255)']);
  } finally {
    await program.close();
  }
});
