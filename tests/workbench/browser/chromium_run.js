// Runs a script's work in headless Chromium: a window 1,400 px wide in a profile of its own, removed
// afterwards; what the work returns is printed as JSON, and an error ends the process with status 1.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

function runInChromium(playwrightDir, chromiumPath, work) {
  const { chromium } = require(playwrightDir);
  (async () => {
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vz-chromium-'));
    const context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: chromiumPath,
      headless: true,
      viewport: { width: 1400, height: 1000 },
      args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    let result;
    try {
      result = await work(await context.newPage());
    } finally {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    }
    process.stdout.write(JSON.stringify(result));
  })().catch((error) => {
    process.stderr.write(String(error && error.stack || error));
    process.exit(1);
  });
}

module.exports = { runInChromium };
