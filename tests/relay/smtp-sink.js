// A real SMTP server for the relay's delivery tests: accepts every mail and writes it, with
// its envelope, as one JSON file per mail into a folder.
//   node smtp-sink.js PORT OUT_DIR
const fs = require('node:fs');
const path = require('node:path');
const { SMTPServer } = require('smtp-server');

const [port, outDir] = process.argv.slice(2);
fs.mkdirSync(outDir, { recursive: true });
let received = 0;

const server = new SMTPServer({
  authOptional: true,
  disabledCommands: ['STARTTLS', 'AUTH'],
  logger: false,
  onData(stream, session, callback) {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => {
      const mail = {
        from: session.envelope.mailFrom.address,
        to: session.envelope.rcptTo.map((r) => r.address),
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
