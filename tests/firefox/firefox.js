// How the Firefox tests start Debian's Firefox ESR: through puppeteer-core over WebDriver
// BiDi, headless, on a throwaway profile, and quiet: nothing but the page's own origin is
// ever asked for. Never a downloaded browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { installGameClock } = require('./game_clock');

const FIREFOX = process.env.DUSKVANE_FIREFOX || '/usr/bin/firefox-esr';
const VIEWPORT = { width: 1280, height: 800 };

// On top of what puppeteer-core already sets for a test profile: no update, telemetry,
// studies, captive-portal or connectivity probes, remote settings, safe-browsing lists,
// plugin downloads, push, DNS-over-HTTPS, prefetching or proxy.
const QUIET_PREFS = {
  'app.normandy.enabled': false,
  'app.shield.optoutstudies.enabled': false,
  'app.update.auto': false,
  'app.update.checkInstallTime': false,
  'app.update.disabledForTesting': true,
  'browser.aboutwelcome.enabled': false,
  'browser.discovery.enabled': false,
  'browser.newtabpage.activity-stream.feeds.section.topstories': false,
  'browser.newtabpage.activity-stream.feeds.telemetry': false,
  'browser.newtabpage.activity-stream.telemetry': false,
  'browser.ping-centre.telemetry': false,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false,
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.safebrowsing.provider.google.updateURL': '',
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'browser.search.geoip.url': '',
  'browser.search.suggest.enabled': false,
  'browser.search.update': false,
  'browser.topsites.contile.enabled': false,
  'browser.translations.enable': false,
  'browser.urlbar.quicksuggest.enabled': false,
  'captivedetect.canonicalURL': '',
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'dom.push.connection.enabled': false,
  'dom.push.enabled': false,
  'dom.push.serverURL': '',
  'extensions.blocklist.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.systemAddon.update.enabled': false,
  'extensions.systemAddon.update.url': '',
  'extensions.update.enabled': false,
  'geo.provider.network.url': '',
  'identity.fxaccounts.enabled': false,
  'media.gmp-gmpopenh264.enabled': false,
  'media.gmp-manager.updateEnabled': false,
  'media.gmp-manager.url': '',
  'media.gmp-widevinecdm.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.predictor.enabled': false,
  'network.prefetch-next': false,
  'network.proxy.type': 0,
  'network.trr.mode': 5,
  'security.remote_settings.crlite_filters.enabled': false,
  'security.remote_settings.intermediates.enabled': false,
  // Firefox's own harness points remote settings at a data: address for the same reason.
  'services.settings.server': 'data:,#remote-settings-dummy/v1',
  'toolkit.telemetry.archive.enabled': false,
  'toolkit.telemetry.bhrPing.enabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.firstShutdownPing.enabled': false,
  'toolkit.telemetry.newProfilePing.enabled': false,
  'toolkit.telemetry.server': '',
  'toolkit.telemetry.shutdownPingSender.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.updatePing.enabled': false,
};

// Starts Firefox on a fresh profile; closing the browser also deletes the profile. The
// player reads Simplified Chinese unless `languages` (the browser's accepted languages,
// as Firefox's preference writes them) says otherwise.
async function launchFirefox({ languages = 'zh-CN' } = {}) {
  if (!fs.existsSync(FIREFOX)) throw new Error(`no Firefox at ${FIREFOX}: install Debian's firefox-esr`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duskvaneos-firefox-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: FIREFOX,
      headless: true,
      userDataDir: profile,
      extraPrefsFirefox: { ...QUIET_PREFS, 'intl.accept_languages': languages },
      defaultViewport: VIEWPORT,
      // Firefox takes the remote settings address from its preference only with this set.
      env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1', MOZ_REMOTE_SETTINGS_DEVTOOLS: '1' },
      // A loaded two-core machine can take a while to bring Firefox up.
      timeout: 90000,
    });
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}

// Collects, in every document of the page, the Content-Security-Policy violations it
// meets, and hands each to the test through `report`.
function watchPolicyViolations() {
  document.addEventListener(
    'securitypolicyviolation',
    (event) =>
      window.reportPolicyViolation({
        directive: event.violatedDirective,
        blocked: event.blockedURI,
        source: event.sourceFile ? `${event.sourceFile}:${event.lineNumber}` : '',
        sample: event.sample,
      }),
    true,
  );
}

// Opens the game at `url` in a new tab of `browser`, in a browser context of its own (so
// with empty storage, as on a player's first visit), with the game clock installed and its
// problems recorded: console errors, uncaught errors and policy violations. `storage` presets
// local storage before the page's first script runs, as a previous run would have left it.
// Closing the page also closes its context.
async function openGame(browser, url, { storage } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const closePage = page.close.bind(page);
  page.close = async () => {
    await closePage();
    await context.close();
  };
  // A tab left behind by an earlier test must not keep this one in the background, where
  // style animations stand still.
  await page.bringToFront();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  await page.exposeFunction('reportPolicyViolation', (violation) =>
    problems.push(`policy violation: ${JSON.stringify(violation)}`),
  );
  await page.evaluateOnNewDocument(watchPolicyViolations);
  await page.evaluateOnNewDocument(installGameClock);
  if (storage)
    // Only the first document gets the preset; later ones keep what the game stored.
    await page.evaluateOnNewDocument((entries) => {
      if (sessionStorage.getItem('storagePreset')) return;
      sessionStorage.setItem('storagePreset', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}

// Moves the page's game clock on by `ms` at once.
function advance(page, ms) {
  return page.evaluate((ms) => window.testGameClock.advance(ms), ms);
}

module.exports = { launchFirefox, openGame, advance, VIEWPORT, FIREFOX };
