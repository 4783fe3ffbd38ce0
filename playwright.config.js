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
      timeout: 30000,
      use: {
        browserName: 'chromium',
        launchOptions: chromium,
        viewport: { width: 1280, height: 800 },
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
