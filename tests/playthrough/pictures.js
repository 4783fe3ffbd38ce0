// Reads the puzzle pictures the page shows: the picture's data address is decoded and handed
// to read_picture.py, which answers with the clue data the picture is drawn from.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function readPicture(kind, dataAddress) {
  const match = /^data:image\/png;base64,(.+)$/.exec(dataAddress || '');
  if (!match) throw new Error(`the ${kind} picture is not an inlined PNG: ${String(dataAddress).slice(0, 40)}`);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-picture-')), kind + '.png');
  fs.writeFileSync(file, Buffer.from(match[1], 'base64'));
  try {
    const out = execFileSync('/usr/bin/python3', [path.join(__dirname, 'read_picture.py'), kind, file], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    return JSON.parse(out);
  } catch (e) {
    throw new Error(`reading the ${kind} picture: ${(e.stderr || e.message).trim()}`);
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

module.exports = { readPicture };
