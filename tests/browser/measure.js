'use strict';

// Measures `volarin serve` on the simulator in Debian's chromium: the frame rate a page sees, the
// delay from the scanner's capture to the picture drawn on the page, and the server's memory
// over a soak with several pages streaming. A measurement, not a test: it prints what it saw.
//
//   NODE_PATH=build/browser/node_modules VOLARIN=build/tools/volarin/volarin \
//     node tests/browser/measure.js [SOAK_SECONDS [PAGES]]

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const puppeteer = require('puppeteer-core');

const soakSeconds = Number(process.argv[2] || 300);
const pageCount = Number(process.argv[3] || 2);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'volarin-measure-'));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function residentKilobytes(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

async function main() {
  const env = { ...process.env, VOLARINHELPER_SCANNER_LIBRARY: 'simulator', VLXSIM_STATE: path.join(folder, 'state') };
  const server = spawn(process.env.VOLARIN, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => readline.createInterface({ input: server.stdout }).once('line', resolve));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(folder, 'profile')}`];
  if (process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const pages = [];
    for (let i = 0; i < pageCount; i++) {
      const page = await browser.newPage();
      await page.goto(url, { waitUntil: 'load' });
      pages.push(page);
    }
    await sleep(3000); // warm up
    const counts = await Promise.all(pages.map((page) => page.evaluate(() => window.volarinStats.frames)));
    const started = Date.now();
    const memory = [];
    let delays = [];
    while (Date.now() - started < soakSeconds * 1000) {
      await sleep(Math.min(10000, soakSeconds * 1000));
      memory.push({ seconds: Math.round((Date.now() - started) / 1000), kilobytes: residentKilobytes(server.pid) });
    }
    const elapsed = (Date.now() - started) / 1000;
    const rates = [];
    for (const [index, page] of pages.entries()) {
      const stats = await page.evaluate(() => ({ frames: window.volarinStats.frames, delays: window.volarinStats.delays }));
      rates.push((stats.frames - counts[index]) / elapsed);
      delays = delays.concat(stats.delays);
    }
    console.log(`pages: ${pageCount}, soak: ${elapsed.toFixed(0)} s`);
    console.log(`frames per second per page: ${rates.map((rate) => rate.toFixed(1)).join(', ')}`);
    console.log(`delay capture -> drawn, ms: median ${quantile(delays, 0.5)}, 95th ${quantile(delays, 0.95)}, ` +
      `max ${Math.max(...delays)} (last ${delays.length} frames)`);
    console.log(`server resident memory, kB: ${memory.map((m) => `${m.seconds}s ${m.kilobytes}`).join(', ')}`);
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
