// The real mail relay: in its local default, every mail written to the outbox as an .eml
// file; or, as a public server runs it, sending over SMTP to the tests' mail server. Either
// way each mail is read back here as a player's mail program would show it.
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { waitFor } = require('../host/webdriver');

const binary = path.resolve(__dirname, '../../build/relay/duskvaneos-relay');
const smtpSink = path.resolve(__dirname, '../relay/smtp-sink.js');

// Decodes "=?UTF-8?B?…?=" words, as mail programs show a subject.
function decodeHeader(value) {
  return value
    .replace(/\r\n\s+/g, '')
    .replace(/=\?UTF-8\?B\?([^?]*)\?=/gi, (_, b64) => Buffer.from(b64, 'base64').toString('utf8'));
}

function parseMail(raw) {
  const split = raw.indexOf('\r\n\r\n');
  const head = raw.slice(0, split);
  const header = (name) => {
    const match = new RegExp('^' + name + ':(.*(?:\\r\\n\\s.*)*)', 'mi').exec(head);
    return match ? decodeHeader(match[1].trim()) : '';
  };
  return {
    raw,
    to: header('To'),
    subject: header('Subject'),
    // The language the relay wrote the mail in, as it names it.
    language: header('Content-Language'),
    body: Buffer.from(raw.slice(split + 4), 'base64').toString('utf8'),
  };
}

// The notices the desktop's notification server (dunst) has shown: those on screen are
// closed first, so that its history holds them all.
function desktopNotices() {
  execFileSync('dunstctl', ['close-all']);
  const history = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8' }));
  return history.data[0].map((notice) => ({ summary: notice.summary.data, body: notice.body.data }));
}

// The tests' SMTP server (tests/relay/smtp-sink.js) on `port`, writing each mail it takes
// into `dir`.
async function startSmtpSink(port, dir) {
  const child = spawn(process.execPath, [smtpSink, String(port), dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('exit', (code) => reject(new Error('the SMTP server ended at start with ' + code)));
  });
  return child;
}

// Starts the relay on `port` with a fresh data folder; `origins` are the page origins it
// answers besides its default. With `announce`, it announces each mail on the test's
// desktop, whose notification server must be running; otherwise it stays off any desktop.
// With `smtpPort`, it sends its mails over SMTP to the tests' mail server on that port.
async function startRelay({ port, origins = [], announce = false, smtpPort = 0 }) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-relay-'));
  const env = {
    ...process.env,
    DUSKVANE_RELAY_DATA_DIR: dataDir,
    DUSKVANE_RELAY_PORT: String(port),
    DUSKVANE_RELAY_ANNOUNCE: announce ? '1' : '0',
  };
  if (origins.length) env.DUSKVANE_RELAY_ALLOWED_ORIGINS = ['duskvaneos://app', ...origins].join(',');
  const received = path.join(dataDir, 'received');
  const sink = smtpPort ? await startSmtpSink(smtpPort, received) : null;
  if (sink) {
    env.DUSKVANE_RELAY_SMTP_URL = `smtp://127.0.0.1:${smtpPort}`;
    env.DUSKVANE_RELAY_SMTP_REQUIRE_TLS = '0';
  }
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  const ended = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error('the relay ended at start: ' + log);
      await fetch(`http://127.0.0.1:${port}/send-email`, { method: 'OPTIONS' });
      return true;
    },
    10000,
    'the relay to listen',
  );
  const outbox = path.join(dataDir, 'outbox');
  // The mails come so far, oldest first: the outbox's files are named time-number.eml, the
  // SMTP server's time-number.json.
  const folder = sink ? received : outbox;
  const names = () =>
    (fs.existsSync(folder) ? fs.readdirSync(folder) : [])
      .filter((n) => /^\d+(-\d+)?-\d+\.(eml|json)$/.test(n))
      .sort((a, b) => {
        const key = (n) => n.match(/^(\d+(?:-\d+)?)-(\d+)\./);
        const [, ta, ia] = key(a);
        const [, tb, ib] = key(b);
        return ta.localeCompare(tb) || Number(ia) - Number(ib);
      });
  const read = (name) => {
    const text = fs.readFileSync(path.join(folder, name), 'utf8');
    if (!sink) return parseMail(text);
    const taken = JSON.parse(text);
    return { ...parseMail(taken.data), envelope: { from: taken.from, to: taken.to } };
  };
  return {
    port,
    outbox,
    log: () => log,
    mailCount: () => names().length,
    // Waits for the `n`-th mail (counting from 1) and returns it decoded; where the relay
    // announces mails, also for the desktop's notice of it, naming its subject.
    async mail(n) {
      await waitFor(async () => names().length >= n, 15000, `mail ${n} (log: ${log})`);
      const mail = read(names()[n - 1]);
      if (announce)
        await waitFor(
          async () => desktopNotices().some((notice) => notice.summary === mail.subject),
          10000,
          `the desktop's notice of mail ${n}, "${mail.subject}" (log: ${log})`,
        );
      return mail;
    },
    async stop() {
      child.kill('SIGTERM');
      await ended;
      if (sink) {
        sink.kill('SIGTERM');
        await new Promise((resolve) => (sink.exitCode !== null ? resolve() : sink.once('exit', resolve)));
      }
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

module.exports = { startRelay, parseMail, binary };
