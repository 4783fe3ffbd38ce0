// Page tests drive Debian's Chromium against the assembled page; host tests drive the real
// program under a private X display (see tests/host/run.sh).
const { defineConfig } = require('@playwright/test');
const chromium = require('./tests/page/chromium');

module.exports = defineConfig({
  reporter: [['list']],
  forbidOnly: !!process.env.CI,
  retries: 0,
  workers: 2,
  projects: [
    {
      name: 'page',
      testDir: 'tests/page',
      // Generous limits: a loaded two-core machine runs two browsers side by side.
      timeout: 60000,
      expect: { timeout: 10000 },
      use: {
        browserName: 'chromium',
        launchOptions: chromium,
        viewport: { width: 1280, height: 800 },
        // The player of these tests reads Simplified Chinese; tests of other languages say so.
        locale: 'zh-CN',
      },
    },
    {
      name: 'host',
      testDir: 'tests/host',
      timeout: 60000,
      workers: 1,
      fullyParallel: false,
    },
  ],
});
