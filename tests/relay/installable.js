// Chromium's own installability check of the game's page at ORIGIN, as a player's browser
// meets it there: on a profile of its own, with the site's certificate CERT trusted as if an
// authority had signed it, and NAME resolved to ADDRESS. The page must come under its
// service worker and its manifest be read without an error; prints what Chromium found, and
// exits 1 when anything stands in the way.
//   node tests/relay/installable.js ORIGIN CERT NAME ADDRESS
const crypto = require('node:crypto');
const fs = require('node:fs');
const { launchOwnProfile, installability } = require('../page/installability');

async function main([origin, certFile, name, address]) {
  // Chromium trusts a certificate by the SHA-256 of its public key.
  const certificate = new crypto.X509Certificate(fs.readFileSync(certFile));
  const spki = crypto
    .createHash('sha256')
    .update(certificate.publicKey.export({ type: 'spki', format: 'der' }))
    .digest('base64');
  const browser = await launchOwnProfile([
    `--host-resolver-rules=MAP ${name} ${address}`,
    `--ignore-certificate-errors-spki-list=${spki}`,
  ]);
  try {
    await browser.page.goto(origin + '/');
    const found = await installability(browser.context, browser.page);
    console.log(JSON.stringify(found));
    return (
      found.worker === origin + '/service-worker.js' &&
      found.manifest === origin + '/app.webmanifest' &&
      found.manifestErrors.length === 0 &&
      found.installabilityErrors.length === 0
    );
  } finally {
    await browser.close();
  }
}

main(process.argv.slice(2)).then(
  (installable) => process.exit(installable ? 0 : 1),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
