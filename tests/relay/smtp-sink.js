// A real SMTP server for the relay's delivery tests: accepts mail and writes it, with its
// envelope, as one JSON file per mail into a folder.
//   node smtp-sink.js PORT OUT_DIR [--tls KEY CERT] [--auth USER:PASSWORD]
// With --tls the server offers STARTTLS and takes mail only over it; with --auth it takes
// mail only from that user.
const fs = require('node:fs');
const path = require('node:path');
const { SMTPServer } = require('smtp-server');

const [port, outDir, ...options] = process.argv.slice(2);
const option = (name, count) => {
  const at = options.indexOf(name);
  return at < 0 ? null : options.slice(at + 1, at + 1 + count);
};
const tls = option('--tls', 2);
const auth = option('--auth', 1);
fs.mkdirSync(outDir, { recursive: true });
let received = 0;

const disabled = [];
if (!tls) disabled.push('STARTTLS');
if (!auth) disabled.push('AUTH');
const server = new SMTPServer({
  authOptional: !auth,
  allowInsecureAuth: !tls,
  disabledCommands: disabled,
  key: tls ? fs.readFileSync(tls[0]) : undefined,
  cert: tls ? fs.readFileSync(tls[1]) : undefined,
  logger: false,
  onAuth(credentials, session, callback) {
    const [user, password] = auth[0].split(':');
    if (credentials.username === user && credentials.password === password) return callback(null, { user });
    callback(new Error('invalid user name or password'));
  },
  onMailFrom(address, session, callback) {
    if (tls && !session.secure) return callback(new Error('STARTTLS first'));
    callback();
  },
  onData(stream, session, callback) {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => {
      const mail = {
        from: session.envelope.mailFrom.address,
        to: session.envelope.rcptTo.map((r) => r.address),
        secure: session.secure,
        user: session.user || null,
        data: Buffer.concat(chunks).toString('utf8'),
      };
      const file = path.join(outDir, `${Date.now()}-${++received}.json`);
      fs.writeFileSync(file + '.part', JSON.stringify(mail));
      fs.renameSync(file + '.part', file);
      callback();
    });
  },
});
server.listen(Number(port), '127.0.0.1', () => console.log('listening'));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
