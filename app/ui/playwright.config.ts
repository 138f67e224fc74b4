import { defineConfig } from '@playwright/test';

// Debian's Chromium, never a downloaded browser; Playwright gives each run a fresh profile.
const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export default defineConfig({
  testDir: 'tests/browser',
  globalSetup: './tests/browser/server.ts',
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 30_000,
  outputDir: process.env.KESTLE_TEST_ARTIFACTS ?? 'test-results',
  reporter: [['list'], ['json', { outputFile: process.env.KESTLE_PLAYWRIGHT_REPORT ?? 'test-results/report.json' }]],
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: process.env.KESTLE_CHROMIUM ?? '/usr/bin/chromium',
      args: chromiumArgs,
    },
  },
});
