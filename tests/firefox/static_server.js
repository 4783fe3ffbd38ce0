// Serves the assembled page (build/page, or DUSKVANE_PAGE_DIR) on a free loopback port,
// as a plain web server would: the files as they are, with their types, and 404 for
// anything else. `headers` go with every answer (a Content-Security-Policy, say).
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const PAGE_DIR = path.resolve(process.env.DUSKVANE_PAGE_DIR || path.join(__dirname, '../../build/page'));
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mp3': 'audio/mpeg',
  '.wav': 'audio/wav',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

async function servePage({ dir = PAGE_DIR, headers = {} } = {}) {
  if (!fs.existsSync(path.join(dir, 'index.html')))
    throw new Error(`no page in ${dir}: build it first (cmake --build BUILD_DIR --target page)`);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://page').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, name);
    const type = TYPES[path.extname(name)];
    if (request.method !== 'GET' || !type || path.dirname(file) !== dir || !fs.existsSync(file)) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    response.writeHead(200, { 'Content-Type': type, ...headers });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: origin + '/',
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

module.exports = { servePage, PAGE_DIR };
