// Chromium's own installability check of the game's page at ORIGIN, as a player's browser
// meets it there: on a profile of its own (nothing installs from a private window), with the
// site's certificate CERT trusted as if an authority had signed it, and NAME resolved to
// ADDRESS. The page must come under its service worker and its manifest be read without
// an error; prints what Chromium found, and exits 1 when anything stands in the way.
//   node tests/relay/installable.js ORIGIN CERT NAME ADDRESS
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('../page/chromium');

async function main([origin, certFile, name, address]) {
  // Chromium trusts a certificate by the SHA-256 of its public key.
  const certificate = new crypto.X509Certificate(fs.readFileSync(certFile));
  const spki = crypto
    .createHash('sha256')
    .update(certificate.publicKey.export({ type: 'spki', format: 'der' }))
    .digest('base64');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...chromiumOptions,
    args: [
      ...chromiumOptions.args,
      `--host-resolver-rules=MAP ${name} ${address}`,
      `--ignore-certificate-errors-spki-list=${spki}`,
    ],
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(origin + '/');
    const worker = await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
      return navigator.serviceWorker.controller.scriptURL;
    });
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    const found = { worker, manifest: manifest.url, manifestErrors: manifest.errors, installabilityErrors };
    console.log(JSON.stringify(found));
    return (
      worker === origin + '/service-worker.js' &&
      manifest.url === origin + '/app.webmanifest' &&
      manifest.errors.length === 0 &&
      installabilityErrors.length === 0
    );
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main(process.argv.slice(2)).then(
  (installable) => process.exit(installable ? 0 : 1),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
