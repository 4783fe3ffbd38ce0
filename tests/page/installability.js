// What Chromium itself says of the page as an app: the page's tests at the relay's address
// and the nginx test through the site file both ask it here.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const chromiumOptions = require('./chromium');

// Resolves once the page is served by its worker, with the worker's address.
function controlled(page) {
  return page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller)
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
    return navigator.serviceWorker.controller.scriptURL;
  });
}

// Chromium installs nothing from a private window, which every test context is: this one
// runs on a profile of its own, as a player's browser does, with Chromium's further `args`.
// `close()` ends it and deletes the profile.
async function launchOwnProfile(args = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    ...chromiumOptions,
    args: [...chromiumOptions.args, ...args],
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// On the page loaded: its worker and the worker's scope, the manifest Chromium read with
// its errors, and what Chromium finds standing in the way of installing it.
async function installability(context, page) {
  const worker = await controlled(page);
  const scope = await page.evaluate(async () => (await navigator.serviceWorker.ready).scope);
  const cdp = await context.newCDPSession(page);
  const manifest = await cdp.send('Page.getAppManifest');
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  return { worker, scope, manifest: manifest.url, manifestErrors: manifest.errors, installabilityErrors };
}

module.exports = { controlled, launchOwnProfile, installability };
