'use strict';

// The page of `volarin serve` in Debian's chromium, driven by puppeteer-core, on the simulator.
// VOLARIN and VOLARIN_PNG_PROBE name the binaries; SCREENSHOTS the folder for the pictures of
// the main states.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const puppeteer = require('puppeteer-core');

const VOLARIN = process.env.VOLARIN;
const PNG_PROBE = process.env.VOLARIN_PNG_PROBE;
const SCREENSHOTS = process.env.SCREENSHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'volarin-shots-'));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'volarin-browser-'));
const servers = [];
let browser;

function simulatorEnvironment(state, simulator) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('VLXSIM_')));
  env.VOLARINHELPER_SCANNER_LIBRARY = 'simulator';
  env.VLXSIM_STATE = state;
  for (const [key, value] of Object.entries(simulator)) {
    env[`VLXSIM_${key}`] = value;
  }
  return env;
}

// One server on a free port with a state file of its own; resolves once it printed its URL.
function startServer(name, simulator = {}, args = []) {
  const state = path.join(folder, `${name}.state`);
  const child = spawn(VOLARIN, ['serve', '--port', '0', ...args], {
    env: simulatorEnvironment(state, simulator),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const server = { child, state, env: simulatorEnvironment(state, simulator), errors: () => errors };
  servers.push(server);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no URL from volarin serve: ${errors}`)), 20000);
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const match = /^http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)$/.exec(line);
      if (!match) {
        reject(new Error(`not a URL: ${line}`));
        return;
      }
      Object.assign(server, { url: line, port: Number(match[1]), token: match[2] });
      resolve(server);
    });
    child.once('exit', (code) => reject(new Error(`volarin serve ended with ${code}: ${errors}`)));
  });
}

// A GET from outside the browser, as the page would send it.
function getJson(server, route) {
  return new Promise((resolve, reject) => {
    const request = http.get({
      host: '127.0.0.1',
      port: server.port,
      path: route,
      headers: { Cookie: `volarin_token_${server.port}=${server.token}` },
    }, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve(JSON.parse(body)));
    });
    request.on('error', reject);
  });
}

async function openPage(server) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1360, height: 1000 });
  const failures = [];
  page.on('pageerror', (error) => failures.push(error.message));
  page.failures = failures;
  await page.goto(server.url, { waitUntil: 'load' });
  return page;
}

const frames = (page) => page.evaluate(() => window.volarinStats.frames);
// Polled by time: a page in the background gets no animation frames.
const waitForFrames = (page, count) =>
  page.waitForFunction((wanted) => window.volarinStats.frames >= wanted, { timeout: 15000, polling: 100 }, count);
const liveSnapshot = (page) => page.evaluate(() => document.getElementById('live').toDataURL());
const shoot = (page, name) => page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), fullPage: true });

before(async () => {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(folder, 'profile')}`];
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
});

after(async () => {
  await browser?.close();
  for (const server of servers) {
    server.child.kill('SIGINT');
  }
  fs.rmSync(folder, { recursive: true, force: true });
});

test('the page loads with the token and shows a live picture that changes, with its frame rate', async () => {
  const server = await startServer('live');
  const page = await openPage(server);
  assert.equal(new URL(page.url()).search, '', 'the token leaves the address bar');
  await waitForFrames(page, 5);
  const first = await liveSnapshot(page);
  const seen = await frames(page);
  await waitForFrames(page, seen + 5);
  assert.notEqual(await liveSnapshot(page), first, 'the live picture changes');
  assert.match(await page.$eval('#fps', (element) => element.textContent), /^[1-9]\d* fps$/);
  assert.equal(await page.$eval('#finger', (element) => element.textContent), 'present');
  assert.match(await page.$eval('#facts', (element) => element.textContent), /Serial number565853494d000000/);
  assert.equal(await page.$eval('#library', (element) => element.textContent), 'SIMULATED scanner');
  await shoot(page, 'live');
  assert.deepEqual(page.failures, []);
  await page.close();
});

test('a capture shows the image, and its download decodes as a PNG of the sensor\'s size', async () => {
  const server = await startServer('capture');
  const page = await openPage(server);
  await waitForFrames(page, 1);
  await page.click('#capture');
  await page.waitForFunction(() => {
    const image = document.getElementById('captured');
    return !document.getElementById('result').hidden && image.complete && image.naturalWidth > 0;
  }, { timeout: 15000 });
  assert.match(await page.$eval('#result-what', (element) => element.textContent), /image, dose 4, 320 × 480/);
  assert.match(await page.$eval('#score', (element) => element.textContent), /^\d{1,3}$/);
  assert.notEqual(await page.$eval('#feedback', (element) => element.textContent), '');
  await page.click('#show-map');
  assert.equal(await page.$eval('#quality-map', (element) => element.hidden), false);
  const download = await page.$eval('#download-png', async (link) => {
    const response = await fetch(link.href);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return { disposition: response.headers.get('Content-Disposition'), bytes: Array.from(bytes) };
  });
  assert.match(download.disposition, /^attachment; filename="capture-\d+\.png"$/);
  const file = path.join(folder, 'download.png');
  fs.writeFileSync(file, Buffer.from(download.bytes));
  assert.equal(execFileSync(PNG_PROBE, [file], { encoding: 'utf8' }).trim(), '320 480');
  await shoot(page, 'capture');
  await page.close();
});

test('switching a diode on the page reaches the simulated scanner', async () => {
  const server = await startServer('diodes');
  const page = await openPage(server);
  await page.waitForFunction(() => document.getElementById('facts').rows.length > 0);
  await page.click('#diode-green button[value="on"]');
  await page.waitForSelector('#lamp-green.lit');
  // Another process on the same simulator state sees the diode lit.
  const readBack = JSON.parse(execFileSync(VOLARIN, ['diodes', '--json'], { env: server.env, encoding: 'utf8' }));
  assert.deepEqual(readBack.diodes, { green: true, red: false });
  await page.click('#diode-green button[value="off"]');
  await page.waitForSelector('#lamp-green:not(.lit)');
  await page.close();
});

test('a scripted failure shows its code on the page, and the page recovers', async () => {
  const server = await startServer('failure', { FAIL: 'vlxScanGetFrame:31:10' });
  const page = await openPage(server);
  await page.waitForSelector('#error:not([hidden])', { timeout: 15000 });
  const banner = await page.$eval('#error', (element) => element.textContent);
  assert.match(banner, /Scanner error 31 \(0x0000001F\)/);
  assert.match(await page.$eval('#live-fault', (element) => element.textContent), /error 31/);
  await shoot(page, 'failure');
  await waitForFrames(page, 3);
  await page.waitForSelector('#error[hidden]');
  assert.equal(await page.$eval('#live-fault', (element) => element.hidden), true);
  await page.close();
});

test('two pages at once both stream, and closing them stops the capture', async () => {
  const server = await startServer('tabs');
  const pages = [await openPage(server), await openPage(server)];
  const counts = await Promise.all(pages.map(frames));
  await Promise.all(pages.map((page, index) => waitForFrames(page, counts[index] + 10)));
  assert.equal((await getJson(server, '/api/status')).live, true);
  await Promise.all(pages.map((page) => page.close()));
  // Nobody asks any more: the server stops capturing within its patience of two seconds.
  let status;
  for (let tries = 0; tries < 40; tries++) {
    status = await getJson(server, '/api/status');
    if (!status.live) {
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.equal(status.live, false);
  const stopped = status.frames;
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal((await getJson(server, '/api/status')).frames, stopped);
});

test('an enrolment shows its stages with each capture, then verify and identify find the name, shown literally', async () => {
  // A hostile name, which must show as text everywhere; the person puts another finger down at
  // the second touch, which is refused, and the finger lifts by itself between captures.
  const name = '<img src=x onerror=alert(1)>';
  const server = await startServer('enrol', { FINGER: 'lift:200:300', FINGER_ID: '1,2,1,1' },
    ['--gallery', path.join(folder, 'gallery')]);
  const page = await openPage(server);
  const dialogs = [];
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
  await page.waitForSelector('#recognition-body:not([hidden])');
  await page.type('#enrol-name', name);
  await page.click('#enrol-start');
  assert.equal(await page.$eval('#enrol-stop', (button) => button.disabled), false, 'a running enrolment can be stopped');
  await page.waitForFunction(() => /^Enrolled/.test(document.getElementById('enrol-status').textContent),
    { timeout: 60000, polling: 100 });
  const stages = await page.$$eval('#enrol-log li', (items) => items.map((item) => item.className));
  assert.deepEqual(stages.filter((stage) => stage !== 'quality'), ['capture', 'accepted', 'lift', 'capture', 'refused',
    'lift', 'capture', 'accepted', 'lift', 'capture', 'accepted']);
  assert.ok(stages.includes('quality'));
  assert.deepEqual(await page.$$eval('#enrol-thumbs li', (items) => items.map((item) => item.className)),
    ['accepted', 'refused', 'accepted', 'accepted']);
  assert.equal(await page.$eval('#enrol-picture', (image) => image.naturalWidth), 320);
  assert.equal(await page.$eval('#gallery-names th', (cell) => cell.textContent), name);

  await page.select('#verify-name', name);
  await page.click('#verify');
  await page.waitForFunction(() => !document.getElementById('match-result').hidden && !document.getElementById('verify').disabled,
    { timeout: 30000, polling: 100 });
  assert.equal(await page.$eval('#decision', (element) => element.textContent), `Match: ${name}`);
  assert.ok(Number(await page.$eval('#match-score', (element) => element.textContent))
    >= Number(await page.$eval('#match-threshold', (element) => element.textContent)));

  await page.click('#identify');
  await page.waitForFunction(() => !document.getElementById('candidates').hidden && !document.getElementById('identify').disabled,
    { timeout: 30000, polling: 100 });
  assert.equal(await page.$eval('#decision', (element) => element.textContent), `Identified: ${name}`);
  assert.deepEqual(await page.$$eval('#candidates tbody td:nth-child(2)', (cells) => cells.map((cell) => cell.textContent)), [name]);
  await page.waitForFunction(() => document.getElementById('match-picture').naturalWidth > 0, { timeout: 15000 });
  await shoot(page, 'recognition');
  assert.equal(await page.$$eval('img[src="x"]', (images) => images.length), 0, 'the name made no element');
  assert.deepEqual(dialogs, []);
  assert.deepEqual(page.failures, []);
  await page.close();
});
