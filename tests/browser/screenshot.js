'use strict';

// Makes docs/serve.png: the page of an installed `volarin serve` on the simulator after an
// auto-capture, with the quality map shown and the green diode on. Run by scripts/serve-screenshot.
//
//   NODE_PATH=build/browser/node_modules VOLARIN=/usr/local/bin/volarin node tests/browser/screenshot.js OUT.png

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const puppeteer = require('puppeteer-core');

async function main() {
  const output = process.argv[2];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'volarin-screenshot-'));
  const env = { ...process.env, VLXSIM_STATE: path.join(folder, 'state') };
  const server = spawn(process.env.VOLARIN, ['--simulator', 'serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => readline.createInterface({ input: server.stdout }).once('line', resolve));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${path.join(folder, 'profile')}`];
  if (process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1440, height: 900 });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.volarinStats.frames >= 30, { timeout: 15000, polling: 100 });
    await page.click('#auto-capture');
    await page.waitForFunction(() => {
      const image = document.getElementById('captured');
      return !document.getElementById('result').hidden && image.complete && image.naturalWidth > 0;
    }, { timeout: 30000 });
    await page.click('#show-map');
    await page.click('#diode-green button[value="on"]');
    await page.waitForFunction(() => document.getElementById('lamp-green').classList.contains('lit'), { timeout: 15000 });
    // A second of live picture after the clicks, so that the frame rate shown is a steady one.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await page.screenshot({ path: output });
  } finally {
    await browser.close();
    server.kill('SIGINT');
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
