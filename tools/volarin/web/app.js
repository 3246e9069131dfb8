'use strict';

// The page of `volarin serve`. Every scanner call goes through the server's JSON API; the
// token lives in an HttpOnly cookie this script never sees.

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const MEMORY_PAGE = 256;
const AREA_SIZE = 7;

class ApiError extends Error {
  constructor(message, code, status) {
    super(message);
    this.code = code;
    this.status = status;
  }
}

// --- Talking to the server -------------------------------------------------------------

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  };
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    showConnection(false);
    throw new ApiError('the server does not answer', undefined, 0);
  }
  showConnection(true);
  const data = await response.json().catch(() => ({}));
  if (!response.ok) {
    const error = data.error || {};
    throw new ApiError(error.message || `the server answered ${response.status}`, error.code, response.status);
  }
  return data;
}

function showConnection(up) {
  const badge = $('connection');
  badge.textContent = up ? 'connected' : 'server not answering';
  badge.className = up ? 'badge ok' : 'badge bad';
}

function hex32(code) {
  return '0x' + (code >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

// Scanner failures and refusals stand at the top until the scanner answers again.
function showError(error) {
  const scanner = error.code !== undefined;
  $('error-title').textContent = scanner
    ? `Scanner error ${error.code} (${hex32(error.code)})`
    : error.status === 403 ? 'Access refused' : 'Error';
  $('error-message').textContent = error.message;
  $('error').hidden = false;
}

function clearError() {
  $('error').hidden = true;
}

// Runs a scanner action: errors go to the banner, success clears it.
async function act(action) {
  try {
    const result = await action();
    clearError();
    return result;
  } catch (error) {
    if (!(error instanceof ApiError)) {
      throw error;
    }
    if (error.status === 400) {
      note(error.message, true);
    } else {
      showError(error);
    }
    return undefined;
  }
}

function note(text, bad = false) {
  const element = $('memory-note');
  element.textContent = text;
  element.className = bad ? 'note bad' : 'note';
}

// --- The live picture ------------------------------------------------------------------

// Read by the measurement script and the browser tests.
const stats = { frames: 0, framesPerSecond: 0, delays: [], recent: [] };
window.volarinStats = stats;

function showLiveFault(text) {
  const fault = $('live-fault');
  fault.textContent = text;
  fault.hidden = false;
}

async function live() {
  const canvas = $('live');
  const context = canvas.getContext('2d');
  let after = 0;
  let faulty = false;
  for (;;) {
    let response;
    try {
      response = await fetch(`/api/frame?after=${after}`);
    } catch {
      showConnection(false);
      showLiveFault('the server does not answer');
      faulty = true;
      await sleep(1000);
      continue;
    }
    showConnection(true);
    after = Number(response.headers.get('X-Frame-Sequence') ?? after);
    if (response.status === 204) {
      continue;
    }
    if (!response.ok) {
      const error = (await response.json().catch(() => ({}))).error || {};
      const failure = new ApiError(error.message || `the server answered ${response.status}`, error.code, response.status);
      showLiveFault(failure.code !== undefined ? `error ${failure.code} (${hex32(failure.code)})` : failure.message);
      showError(failure);
      faulty = true;
      if (response.status !== 503) {
        await sleep(1000);
      }
      continue;
    }
    const bitmap = await createImageBitmap(await response.blob());
    if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
    }
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const now = Date.now();
    recordFrame(now, now - Number(response.headers.get('X-Frame-Captured-At')));
    const finger = response.headers.get('X-Frame-Finger') === '1';
    $('finger').textContent = finger ? 'present' : 'none';
    $('finger').className = finger ? 'pill on' : 'pill';
    if (faulty) {
      faulty = false;
      $('live-fault').hidden = true;
      clearError();
      refreshState();
    }
  }
}

function recordFrame(now, delay) {
  stats.frames += 1;
  stats.recent.push(now);
  while (stats.recent.length && now - stats.recent[0] > 1000) {
    stats.recent.shift();
  }
  stats.framesPerSecond = stats.recent.length;
  stats.delays.push(delay);
  if (stats.delays.length > 1000) {
    stats.delays.shift();
  }
  $('fps').textContent = `${stats.framesPerSecond} fps`;
  $('delay').textContent = `${delay} ms`;
}

// --- What the scanner is and how it is set ----------------------------------------------

function fact(table, name, value) {
  const row = table.insertRow();
  const head = document.createElement('th');
  head.textContent = name;
  row.appendChild(head);
  row.insertCell().textContent = value;
}

let memorySize = 0;

function showDiodes(diodes) {
  $('lamp-green').classList.toggle('lit', diodes.green);
  $('lamp-red').classList.toggle('lit', diodes.red);
}

function showOptions(options) {
  for (const [name, on] of Object.entries(options)) {
    const box = $(`opt-${name}`);
    if (box) {
      box.checked = on;
    }
  }
}

async function refreshState() {
  const state = await act(() => api('/api/state'));
  if (!state) {
    return;
  }
  const library = $('library');
  if (state.scanner_library) {
    library.textContent = state.scanner_library.simulated
      ? 'SIMULATED scanner' : `scanner library ${state.scanner_library.path}`;
    library.className = state.scanner_library.simulated ? 'badge sim' : 'badge';
    library.title = state.scanner_library.path;
  } else {
    library.hidden = true;
  }
  $('serial').textContent = `serial ${state.serial_number}`;
  const table = $('facts');
  table.replaceChildren();
  if (state.scanner_library) {
    fact(table, 'Scanner library', state.scanner_library.path + (state.scanner_library.simulated ? ' (simulator)' : ''));
  }
  fact(table, 'Serial number', state.serial_number);
  fact(table, 'API version', state.versions.api);
  fact(table, 'Hardware version', state.versions.hardware);
  fact(table, 'Firmware version', state.versions.firmware);
  fact(table, 'Compatibility', state.device_information.device_compatibility);
  fact(table, 'Image size', `${state.image_size.width} × ${state.image_size.height}`);
  fact(table, 'Extended memory', `${state.memory_size} bytes`);
  showOptions(state.options);
  showDiodes(state.diodes);
  memorySize = state.memory_size;
  $('memory-size').textContent = `(${state.memory_size} bytes)`;
}

function setUpSettings() {
  for (const box of document.querySelectorAll('.toggles input')) {
    box.addEventListener('change', async () => {
      const name = box.id.replace('opt-', '');
      const options = await act(() => api('/api/options', { [name]: box.checked }));
      if (options) {
        showOptions(options);
      } else {
        box.checked = !box.checked;
      }
    });
  }
  const chosen = { green: 'off', red: 'off' };
  for (const colour of ['green', 'red']) {
    for (const button of $(`diode-${colour}`).querySelectorAll('button')) {
      button.addEventListener('click', async () => {
        const wanted = { ...chosen, [colour]: button.value };
        const diodes = await act(() => api('/api/diodes', wanted));
        if (diodes) {
          Object.assign(chosen, wanted);
          for (const other of $(`diode-${colour}`).querySelectorAll('button')) {
            other.classList.toggle('chosen', other === button);
          }
          showDiodes(diodes);
        }
      });
    }
  }
}

// --- Capture -----------------------------------------------------------------------------

// The block scores as a heat overlay: red where the print is poor, green where it is good,
// clear where there is no finger.
async function drawQualityMap(source) {
  const image = new Image();
  image.src = source;
  await image.decode();
  const canvas = $('quality-map');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  const data = pixels.data;
  for (let i = 0; i < data.length; i += 4) {
    const score = data[i];
    data[i] = 255 - score;
    data[i + 1] = score;
    data[i + 2] = 40;
    data[i + 3] = score === 0 ? 0 : 110;
  }
  context.putImageData(pixels, 0, 0);
}

function showCapture(capture) {
  const base = `/api/captures/${capture.id}`;
  $('captured').src = `${base}.png`;
  $('download-png').href = `${base}.png?download=1`;
  $('download-pgm').href = `${base}.pgm?download=1`;
  $('download-wsq').href = `${base}.wsq?download=1`;
  $('download-iso').href = `${base}.iso?download=1`;
  const what = {
    image: `image, dose ${capture.dose}`,
    dark: 'dark image',
    frame: 'frame',
    auto: `auto-capture, dose ${capture.dose}, ${capture.attempts} attempt${capture.attempts === 1 ? '' : 's'}`,
  }[capture.kind];
  $('result-what').textContent = `${what}, ${capture.width} × ${capture.height}`;
  const quality = capture.quality;
  $('score').textContent = String(quality.score);
  $('score').parentElement.className = `score ${quality.accepted ? 'good' : 'poor'}`;
  let feedback = quality.feedback;
  if (capture.kind === 'auto') {
    feedback += capture.accepted ? '' : ` (below the minimum of ${capture.min_quality})`;
  }
  $('feedback').textContent = feedback;
  $('contact').textContent =
    `${Math.round(quality.contact_area_mm2)} mm² (${Math.round(quality.contact_area * 100)} % of the sensor), ${quality.minutiae} minutiae`;
  drawQualityMap(`${base}/map.png`).catch(() => { $('quality-map').hidden = true; });
  $('result').hidden = false;
}

function setUpCapture() {
  const dose = $('dose');
  const kind = $('capture-kind');
  const showDose = () => {
    $('dose-value').textContent = dose.value;
    dose.disabled = kind.value !== 'image';
  };
  dose.addEventListener('input', showDose);
  kind.addEventListener('change', showDose);
  $('show-map').addEventListener('change', () => { $('quality-map').hidden = !$('show-map').checked; });

  const run = async (request) => {
    for (const other of [$('capture'), $('auto-capture')]) {
      other.disabled = true;
    }
    const capture = await act(request);
    for (const other of [$('capture'), $('auto-capture')]) {
      other.disabled = false;
    }
    if (capture) {
      showCapture(capture);
    }
  };
  $('capture-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run(() => api('/api/capture', { kind: kind.value, dose: Number(dose.value) }));
  });
  $('auto-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run(() => api('/api/auto-capture', {
      min_quality: Number($('min-quality').value),
      attempts: Number($('attempts').value),
      dose: Number(dose.value),
    }));
  });
}

// --- Recognition -------------------------------------------------------------------------

// Names come from people: every one of them reaches the page through textContent or a
// property, never through markup.

const picture = (id) => `/api/pictures/${id}.png`;
const decimal = (value) => Number(value).toPrecision(3);

function status(element, text, tone = '') {
  element.textContent = text;
  element.className = `status ${tone}`;
}

let recognising = false;

function setRecognising(busy, enrolling = false) {
  recognising = busy;
  for (const id of ['enrol-start', 'verify', 'identify']) {
    $(id).disabled = busy;
  }
  $('enrol-stop').disabled = !enrolling;
}

async function refreshGallery() {
  let gallery;
  try {
    gallery = await api('/api/gallery');
  } catch (error) {
    if (error.status === 409) {
      $('recognition-off').hidden = false;
      $('recognition-body').hidden = true;
    } else {
      status($('match-status'), error.message, 'bad');
    }
    return;
  }
  $('recognition-off').hidden = true;
  $('recognition-body').hidden = false;
  $('gallery-folder').textContent = `gallery ${gallery.folder}`;
  $('gallery-count').textContent = `(${gallery.names.length} name${gallery.names.length === 1 ? '' : 's'})`;
  const table = $('gallery-names');
  table.replaceChildren();
  const select = $('verify-name');
  const chosen = select.value;
  select.replaceChildren();
  for (const entry of gallery.names) {
    fact(table, entry.name, `${entry.views} view${entry.views === 1 ? '' : 's'}`);
    const option = document.createElement('option');
    option.value = entry.name;
    option.textContent = entry.name;
    select.appendChild(option);
  }
  if (gallery.names.some((entry) => entry.name === chosen)) {
    select.value = chosen;
  }
  if (!recognising) {
    $('verify').disabled = gallery.names.length === 0;
    $('identify').disabled = gallery.names.length === 0;
  }
}

function showStage(event) {
  for (const item of $('enrol-stages').children) {
    item.classList.toggle('current', item.dataset.stage === event.stage);
  }
  // The server's words, as `volarin enrol` prints them.
  const text = event.line;
  status($('enrol-status'), text.trim(), event.stage === 'refused' ? 'bad' : event.stage === 'accepted' ? 'good' : '');
  const line = document.createElement('li');
  line.textContent = text;
  line.className = event.stage;
  const log = $('enrol-log');
  log.appendChild(line);
  log.scrollTop = log.scrollHeight;
  if (event.picture !== undefined) {
    $('enrol-picture').src = picture(event.picture);
    $('enrol-picture').hidden = false;
  }
  if (event.stage === 'accepted' || (event.stage === 'refused' && event.picture !== undefined)) {
    const thumb = document.createElement('li');
    thumb.className = event.stage;
    const image = document.createElement('img');
    image.src = picture(event.picture);
    image.alt = `capture ${event.capture}, ${event.stage}`;
    const caption = document.createElement('span');
    caption.textContent = `${event.capture}: ${event.stage}`;
    thumb.append(image, caption);
    $('enrol-thumbs').appendChild(thumb);
  }
}

function clearEnrolment(text) {
  $('enrol-log').replaceChildren();
  $('enrol-thumbs').replaceChildren();
  $('enrol-picture').hidden = true;
  status($('enrol-status'), text);
}

function endEnrolment() {
  for (const item of $('enrol-stages').children) {
    item.classList.remove('current');
  }
  setRecognising(false);
}

// Shows the enrolment's stages after event `after`, as frames are asked for: until `answered()`
// tells that this page's own request has had its answer, or, given none, until the enrolment
// (begun before this page was loaded) no longer runs.
async function followEnrolment(after, answered) {
  for (;;) {
    const last = answered ? answered() : false;
    const update = await api(`/api/enrol/progress?after=${after}`).catch(() => null);
    if (update) {
      update.events.forEach(showStage);
      after = update.sequence;
    }
    if (last || (!answered && update && !update.running)) {
      return;
    }
    if (!update || !update.running) {
      // Not begun yet, or just ended: its answer is on the way.
      await sleep(100);
    }
  }
}

// The enrolment answers once it has ended; meanwhile its stages are followed.
async function enrol(name, captures) {
  setRecognising(true, true);
  clearEnrolment('Starting…');
  const after = (await api('/api/enrol/progress').catch(() => ({ sequence: 0 }))).sequence;
  let settled = false;
  const outcome = api('/api/enrol', { name, captures }).then(
    (result) => ({ result }), (error) => ({ error })).finally(() => { settled = true; });
  await followEnrolment(after, () => settled);
  const { result, error } = await outcome;
  endEnrolment();
  if (result) {
    status($('enrol-status'),
      `Enrolled ${result.name}: ${result.captures} capture${result.captures === 1 ? '' : 's'}, `
      + `${result.refused} refused`, 'good');
    $('enrol-name').value = '';
  } else {
    status($('enrol-status'), error.message, error.status === 409 ? '' : 'bad');
  }
  await refreshGallery();
  if (result) {
    $('verify-name').value = result.name;
  }
}

// An enrolment that runs as the page loads (begun before a reload, or in another tab) is shown,
// and can be stopped, here too.
async function joinEnrolment() {
  const progress = await api('/api/enrol/progress').catch(() => null);
  if (!progress || !progress.running) {
    return;
  }
  setRecognising(true, true);
  clearEnrolment('');
  progress.events.forEach(showStage);
  await followEnrolment(progress.sequence, null);
  endEnrolment();
  status($('enrol-status'), 'The enrolment has ended; the gallery shows whether it was saved');
  await refreshGallery();
}

function showMatch(result, identified) {
  $('match-picture').src = picture(result.picture);
  $('match-score').textContent = identified
    ? (result.candidates.length ? decimal(result.candidates[0].score) : '–')
    : decimal(result.score);
  $('match-threshold').textContent = decimal(result.threshold);
  $('match-minutiae').textContent = String(result.minutiae);
  const decision = $('decision');
  const found = identified ? result.candidates.length > 0 : result.match;
  decision.className = `decision ${found ? 'good' : 'poor'}`;
  decision.textContent = identified
    ? (found ? `Identified: ${result.candidates[0].name}` : `No name of the ${result.searched} matches`)
    : (found ? `Match: ${result.name}` : `No match: not ${result.name}`);
  const table = $('candidates');
  const body = table.tBodies[0];
  body.replaceChildren();
  if (identified) {
    result.candidates.forEach((candidate, index) => {
      const row = body.insertRow();
      row.insertCell().textContent = String(index + 1);
      row.insertCell().textContent = candidate.name;
      row.insertCell().textContent = decimal(candidate.score);
    });
  }
  table.hidden = !identified || result.candidates.length === 0;
  $('match-result').hidden = false;
}

async function recognise(path, body, identified) {
  setRecognising(true);
  status($('match-status'), 'Place the finger on the scanner');
  try {
    const result = await api(path, body);
    showMatch(result, identified);
    status($('match-status'), '');
  } catch (error) {
    status($('match-status'), error.message, 'bad');
  }
  setRecognising(false);
  await refreshGallery();
}

function setUpRecognition() {
  $('enrol-form').addEventListener('submit', (event) => {
    event.preventDefault();
    enrol($('enrol-name').value, Number($('enrol-captures').value));
  });
  $('enrol-stop').addEventListener('click', async () => {
    $('enrol-stop').disabled = true;
    await api('/api/enrol/stop', {}).catch((error) => status($('enrol-status'), error.message, 'bad'));
  });
  $('verify-form').addEventListener('submit', (event) => {
    event.preventDefault();
    recognise('/api/verify', { name: $('verify-name').value }, false);
  });
  $('identify').addEventListener('click', () => recognise('/api/identify', {}, true));
}

// --- Memory ------------------------------------------------------------------------------

function parseNumber(text) {
  const trimmed = text.trim();
  if (/^0x[0-9a-f]+$/i.test(trimmed)) {
    return parseInt(trimmed.slice(2), 16);
  }
  return /^\d+$/.test(trimmed) ? Number(trimmed) : NaN;
}

function parseHex(text) {
  const digits = text.replace(/\s+/g, '');
  if (!/^([0-9a-f]{2})+$/i.test(digits)) {
    return null;
  }
  return digits.toLowerCase();
}

function hexdump(offset, hex) {
  const lines = [];
  for (let at = 0; at < hex.length / 2; at += 16) {
    const bytes = [];
    for (let i = at; i < Math.min(at + 16, hex.length / 2); i++) {
      bytes.push(parseInt(hex.substr(i * 2, 2), 16));
    }
    const cells = bytes.map((b) => b.toString(16).padStart(2, '0'));
    const left = cells.slice(0, 8).join(' ').padEnd(23);
    const right = cells.slice(8).join(' ').padEnd(23);
    const text = bytes.map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${(offset + at).toString(16).padStart(8, '0')}  ${left}  ${right}  |${text}|`);
  }
  return lines.join('\n');
}

let pageOffset = 0;

async function readPage(offset) {
  if (!(offset >= 0) || (memorySize && offset >= memorySize)) {
    note(`the offset must be 0 to ${memorySize - 1}`, true);
    return;
  }
  const count = Math.min(MEMORY_PAGE, (memorySize || MEMORY_PAGE) - offset);
  const page = await act(() => api(`/api/memory?offset=${offset}&count=${count}`));
  if (page) {
    pageOffset = offset;
    memorySize = page.size;
    $('page-offset').value = String(offset);
    $('hexdump').textContent = hexdump(offset, page.data);
  }
}

function requireHex(input, bytes) {
  const hex = parseHex(input.value);
  const ok = hex !== null && (bytes === undefined || hex.length === bytes * 2);
  input.classList.toggle('invalid', !ok);
  return ok ? hex : null;
}

function setUpMemory() {
  $('page-prev').addEventListener('click', () => readPage(Math.max(0, pageOffset - MEMORY_PAGE)));
  $('page-next').addEventListener('click', () => {
    if (pageOffset + MEMORY_PAGE < memorySize) {
      readPage(pageOffset + MEMORY_PAGE);
    }
  });
  $('page-reload').addEventListener('click', () => readPage(parseNumber($('page-offset').value)));
  $('memory-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const offset = parseNumber($('write-offset').value);
    const hex = requireHex($('write-data'));
    if (hex === null) {
      note('the bytes must be pairs of hex digits', true);
      return;
    }
    if (!(offset >= 0) || offset + hex.length / 2 > memorySize) {
      note(`offset ${$('write-offset').value} and ${hex.length / 2} bytes reach past the end of the memory of ${memorySize} bytes`, true);
      return;
    }
    const written = await act(() => api('/api/memory', { offset, data: hex }));
    if (written) {
      note(`wrote ${written.written} bytes at offset ${written.offset}`);
      readPage(offset - (offset % MEMORY_PAGE));
    }
  });

  $('bytes-read').addEventListener('click', async () => {
    const area = await act(() => api('/api/bytes'));
    if (area) {
      $('bytes-data').value = area.data;
      note('read the plain area');
    }
  });
  $('bytes-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const hex = requireHex($('bytes-data'), AREA_SIZE);
    if (hex === null) {
      note('the plain area takes exactly 7 bytes: 14 hex digits', true);
      return;
    }
    if (await act(() => api('/api/bytes', { data: hex }))) {
      note('wrote the plain area');
    }
  });

  // The codes go in the request body and are cleared from the form once sent.
  const code = () => requireHex($('secret-code'), AREA_SIZE);
  const clearCodes = () => {
    $('secret-code').value = '';
    $('secret-new-code').value = '';
  };
  const secretAction = async (build, done) => {
    const current = code();
    if (current === null) {
      note('the authorization code is exactly 7 bytes: 14 hex digits', true);
      return;
    }
    const body = build(current);
    if (body === null) {
      return;
    }
    const result = await act(() => api(body.path, body.data));
    clearCodes();
    if (result) {
      done(result);
    }
  };
  $('secret-read').addEventListener('click', () => secretAction(
    (current) => ({ path: '/api/secret/read', data: { code: current } }),
    (result) => {
      $('secret-data').value = result.data;
      note('read the protected area');
    }));
  $('secret-write').addEventListener('click', () => secretAction(
    (current) => {
      const data = requireHex($('secret-data'), AREA_SIZE);
      if (data === null) {
        note('the protected area takes exactly 7 bytes: 14 hex digits', true);
        return null;
      }
      return { path: '/api/secret/write', data: { code: current, data } };
    },
    () => note('wrote the protected area')));
  $('secret-set-code').addEventListener('click', () => secretAction(
    (current) => {
      const wanted = requireHex($('secret-new-code'), AREA_SIZE);
      if (wanted === null) {
        note('the new code is exactly 7 bytes: 14 hex digits', true);
        return null;
      }
      return { path: '/api/secret/code', data: { code: current, new_code: wanted } };
    },
    () => note('changed the authorization code')));
}

async function start() {
  setUpSettings();
  setUpCapture();
  setUpMemory();
  setUpRecognition();
  // The gallery needs no scanner, whose requests wait while an enrolment runs: it comes first,
  // so that a running enrolment shows, and can be stopped, at once.
  refreshGallery().then(() => {
    if (!$('recognition-body').hidden) {
      joinEnrolment();
    }
  });
  await refreshState();
  readPage(0);
  live();
}

start();
