// A small W3C WebDriver client for the host's end-to-end tests, talking to Debian's
// WebKitWebDriver, which starts our program with its inspector address set.
const { spawn } = require('node:child_process');
const net = require('node:net');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

class WebDriver {
  static async start(env) {
    const port = await freePort();
    const process = spawn('WebKitWebDriver', ['--port=' + port], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const driver = new WebDriver(process, 'http://127.0.0.1:' + port);
    await waitFor(async () => (await fetch(driver.base + '/status')).ok, 10000, 'WebKitWebDriver');
    return driver;
  }

  constructor(process, base) {
    this.process = process;
    this.base = base;
    this.session = null;
  }

  async command(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Starts the program (through `binary`) and attaches to its web view.
  async newSession(binary) {
    const value = await this.command('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
    });
    this.session = value.sessionId;
    return value;
  }

  sessionPath(path) {
    return '/session/' + this.session + path;
  }

  execute(script, args = []) {
    return this.command('POST', this.sessionPath('/execute/sync'), { script, args });
  }

  executeAsync(script, args = []) {
    return this.command('POST', this.sessionPath('/execute/async'), { script, args });
  }

  // Clicks the element matched by a CSS selector, as a player's pointer would.
  async click(selector) {
    const element = await this.command('POST', this.sessionPath('/element'), {
      using: 'css selector',
      value: selector,
    });
    const id = Object.values(element)[0];
    await this.command('POST', this.sessionPath('/element/' + id + '/click'), {});
  }

  // Clicks an element reference returned by a script.
  async clickElement(reference) {
    const id = Object.values(reference)[0];
    await this.command('POST', this.sessionPath('/element/' + id + '/click'), {});
  }

  // Rests the pointer on the element matched by a CSS selector.
  async hover(selector) {
    const element = await this.command('POST', this.sessionPath('/element'), {
      using: 'css selector',
      value: selector,
    });
    await this.command('POST', this.sessionPath('/actions'), {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: element, x: 0, y: 0 }],
        },
      ],
    });
  }

  // Types into the field matched by a CSS selector, after emptying it, as a player would.
  async type(selector, text) {
    const element = await this.command('POST', this.sessionPath('/element'), {
      using: 'css selector',
      value: selector,
    });
    const id = Object.values(element)[0];
    await this.command('POST', this.sessionPath('/element/' + id + '/clear'), {});
    await this.command('POST', this.sessionPath('/element/' + id + '/value'), { text });
  }

  // Waits until the script returns a truthy value.
  waitUntil(script, timeoutMs, what) {
    return waitFor(() => this.execute(script), timeoutMs, what);
  }

  // The page is ours once the start-up has registered its functions.
  async waitForPage() {
    return waitFor(
      () => this.execute('return document.readyState === "complete" && typeof getBooleanConfig === "function"'),
      20000,
      'the page',
    );
  }

  // Attaches a new session to the program already running with its inspector at
  // `address` (host:port), as after its page crashed, which ends the driver's session.
  async attach(address) {
    await this.endSession();
    const value = await this.command('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { targetAddress: address } } },
    });
    this.session = value.sessionId;
    return value;
  }

  // Ends the session; the program may already be gone.
  async endSession() {
    if (!this.session) return;
    await this.command('DELETE', '/session/' + this.session).catch(() => {});
    this.session = null;
  }

  stop() {
    this.process.kill('SIGTERM');
  }
}

module.exports = { WebDriver, freePort, waitFor };
