// Stored and served sizes of the assets (the page's five, and the web edition's manifest,
// icons and worker) and of the stripped program, against the
// stored budget (fonts embedded in the page).
//   node bench/size.js BUILD_DIR
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BUDGET = 1060000;
const build = process.argv[2];

// The stored (compressed) bytes of each asset, counted in the generated asset table.
const table = fs.readFileSync(path.join(build, 'generated/asset_data.cpp'), 'utf8');
const stored = {};
for (const [, name, bytes] of table.matchAll(/\/\/ (\/\S+)\nconst unsigned char kAsset\d+\[\] = \{([^}]*)\}/g))
  stored[name] = bytes.split(',').filter((b) => b.trim() !== '').length;

let storedTotal = 0;
let servedTotal = 0;
console.log('assets (stored compressed in the program / served):');
for (const [name, size] of Object.entries(stored)) {
  const served = fs.statSync(path.join(build, 'page', name)).size;
  storedTotal += size;
  servedTotal += served;
  console.log(`  ${name.padEnd(22)} ${String(size).padStart(9)} / ${String(served).padStart(9)} bytes`);
}
console.log(
  `  ${'all'.padEnd(22)} ${String(storedTotal).padStart(9)} / ${String(servedTotal).padStart(9)} bytes; ` +
    `budget ${BUDGET} stored: ${storedTotal <= BUDGET ? 'within' : 'OVER'} (${((storedTotal / BUDGET) * 100).toFixed(1)} %)`,
);
const stripped = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-size-')), 'duskvaneos');
execFileSync('strip', ['-o', stripped, path.join(build, 'host/duskvaneos')]);
console.log(`stripped program: ${fs.statSync(stripped).size} bytes`);
fs.rmSync(path.dirname(stripped), { recursive: true, force: true });
