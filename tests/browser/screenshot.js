'use strict';

// Makes the pictures of the page in docs/, from an installed `volarin serve` on the simulator:
// serve.png after an auto-capture, with the quality map shown and the green diode on; enrol.png,
// the recognition panel after an enrolment in which the person put another finger down once,
// and an identification. Run by scripts/serve-screenshot.
//
//   NODE_PATH=build/browser/node_modules VOLARIN=/usr/local/bin/volarin node tests/browser/screenshot.js DOCS

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const puppeteer = require('puppeteer-core');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'volarin-screenshot-'));
const servers = [];

function simulator(name, settings) {
  return { ...process.env, VLXSIM_STATE: path.join(folder, `${name}.state`), ...settings };
}

async function startServer(name, args = [], settings = {}) {
  const server = spawn(process.env.VOLARIN, ['--simulator', 'serve', '--port', '0', ...args],
    { cwd: folder, env: simulator(name, settings), stdio: ['ignore', 'pipe', 'inherit'] });
  servers.push(server);
  return new Promise((resolve) => readline.createInterface({ input: server.stdout }).once('line', resolve));
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function shootServe(browser, output) {
  const url = await startServer('serve');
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
  await pause(1500);
  await page.screenshot({ path: output });
  await page.close();
}

const pictureShown = (id) => {
  const image = document.getElementById(id);
  return !image.hidden && image.complete && image.naturalWidth > 0;
};

async function shootEnrol(browser, output) {
  // Relative to the servers' folder, as a person would name it.
  const gallery = 'people';
  const lift = { VLXSIM_FINGER: 'lift:200:300' };
  // Bob is enrolled from the command line beforehand, so that the gallery holds two names.
  execFileSync(process.env.VOLARIN, ['--simulator', 'enrol', 'bob', '--gallery', gallery],
    { cwd: folder, env: simulator('bob', { ...lift, VLXSIM_FINGER_ID: '2' }), stdio: 'ignore' });
  const url = await startServer('enrol', ['--gallery', gallery], { ...lift, VLXSIM_FINGER_ID: '1,2,1,1' });
  const page = await browser.newPage();
  await page.setViewport({ width: 1440, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('#recognition-body:not([hidden])');
  await page.type('#enrol-name', 'ann');
  await page.click('#enrol-start');
  await page.waitForFunction(() => /^Enrolled/.test(document.getElementById('enrol-status').textContent),
    { timeout: 60000, polling: 100 });
  await page.click('#identify');
  await page.waitForFunction(pictureShown, { timeout: 30000, polling: 100 }, 'match-picture');
  await page.waitForFunction(() => [...document.querySelectorAll('#enrol-thumbs img, #enrol-picture')]
    .every((image) => image.complete && image.naturalWidth > 0), { timeout: 15000, polling: 100 });
  const card = await page.$('#recognition');
  await card.screenshot({ path: output });
  await page.close();
}

async function main() {
  const docs = process.argv[2];
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${path.join(folder, 'profile')}`];
  if (process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    await shootServe(browser, path.join(docs, 'serve.png'));
    await shootEnrol(browser, path.join(docs, 'enrol.png'));
  } finally {
    await browser.close();
    for (const server of servers) {
      server.kill('SIGINT');
    }
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
