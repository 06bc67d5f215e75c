'use strict';
// Drives the standalone application against the stand-in web service on 127.0.0.1:443 (see update-check.sh,
// which arranges the name and the trust): the first start asks for the newest version about 2 s after the
// page is up and shows the update bar; a restart with the same home within the day asks nothing and shows
// the bar again from the stored offer. Exit 77 when port 443 cannot be had.
//   node update-check.js <standalone> <key.pem> <cert.pem> <work dir>
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn, execFileSync } = require('node:child_process');
const { startService } = require('../browser/service.js');

const [app, keyFile, certFile, work] = process.argv.slice(2);
const SKIPPED = 77;
const OFFER = { boomwright: { version: '0.2.1', download_url: 'https://quillrock.com/boomwright/download', notes: 'Slides glide.' } };

const PANEL = [0x17, 0x1a, 0x20];
const ACCENT = [0xf0, 0xa4, 0x3a];

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function fail(message) {
  throw new Error(message);
}

// ---- Window pixels -------------------------------------------------------------------------------

function findWindow() {
  let tree = '';
  try {
    tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    return null;
  }
  // The largest window of that name: the application also keeps small unmapped ones.
  let best = null;
  for (const line of tree.split('\n')) {
    const m = /^\s*(0x[0-9a-f]+) "Boomwright":.*?\)\s+(\d+)x(\d+)/.exec(line);
    if (m && (!best || m[2] * m[3] > best.area)) best = { id: m[1], area: m[2] * m[3] };
  }
  return best && best.area > 10000 ? best.id : null;
}

// The window's pixels from xwd's dump (a 24- or 32-bit true-colour image) as { width, height, rgb(x, y) }.
function grab(window) {
  const d = execFileSync('xwd', ['-silent', '-id', window], { maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'ignore'] });
  const field = (i) => d.readUInt32BE(i * 4);
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const lsbFirst = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const ncolors = field(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) fail(`xwd gave ${bitsPerPixel} bits a pixel`);
  const bytes = bitsPerPixel / 8;
  const data = headerSize + ncolors * 12;
  const rgb = (x, y) => {
    const at = data + y * bytesPerLine + x * bytes;
    const v = lsbFirst ? d.readUIntLE(at, bytes) : d.readUIntBE(at, bytes);
    return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
  };
  return { width, height, rgb };
}

// An empty picture while the window is not mapped yet (xwd refuses then).
function grabMapped(window) {
  try {
    return grab(window);
  } catch (e) {
    return { width: 0, height: 0, rgb: () => [0, 0, 0] };
  }
}

const near = (a, b) => Math.abs(a[0] - b[0]) <= 6 && Math.abs(a[1] - b[1]) <= 6 && Math.abs(a[2] - b[2]) <= 6;

function share(image, colour) {
  let hits = 0;
  let all = 0;
  for (let y = 0; y < image.height; y += 8) {
    for (let x = 0; x < image.width; x += 8, all++) if (near(image.rgb(x, y), colour)) hits++;
  }
  return all ? hits / all : 0;
}

// The update bar's left edge: a column where 3 px of accent stand next to the bar's panel, for at least
// 24 rows in a row. Buttons in the accent colour are wider than 3 px, so they do not count.
function barEdge(image) {
  for (let x = 0; x + 3 < image.width; x++) {
    let run = 0;
    for (let y = 0; y < image.height; y++) {
      const edge = near(image.rgb(x, y), ACCENT) && near(image.rgb(x + 2, y), ACCENT)
        && !near(image.rgb(x + 3, y), ACCENT) && near(image.rgb(x + 4, y), PANEL)
        && (x === 0 || !near(image.rgb(x - 1, y), ACCENT));
      run = edge ? run + 1 : 0;
      if (run >= 24) return { x, y: y - run + 1 };
    }
  }
  return null;
}

function writePng(image, file) {
  const rows = [];
  for (let y = 0; y < image.height; y++) {
    const row = Buffer.alloc(1 + image.width * 3);
    for (let x = 0; x < image.width; x++) Buffer.from(image.rgb(x, y)).copy(row, 1 + x * 3);
    rows.push(row);
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type), body])));
    return Buffer.concat([head, Buffer.from(type), body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(image.width, 0);
  ihdr.writeUInt32BE(image.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]));
}

// ---- The application -----------------------------------------------------------------------------

// Starts the standalone with the given home in a process group of its own.
function start(home, log) {
  const out = fs.openSync(log, 'a');
  const child = spawn(app, [], { env: Object.assign({}, process.env, { HOME: home }), detached: true, stdio: ['ignore', out, out] });
  fs.closeSync(out);
  child.exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  return child;
}

function endGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch (e) { /* already gone */ }
}

async function quit(child) {
  child.kill('SIGINT');
  const result = await Promise.race([child.exited, sleep(10000).then(() => null)]);
  endGroup(child);
  if (!result) fail('the application did not quit on SIGINT');
  if (result.code !== 0) fail(`the application quit with ${JSON.stringify(result)}`);
}

// Waits for the window and then for the page to be drawn in it; gives the window and the time then.
async function pageUp(child) {
  let last = null;
  for (let i = 0; i < 300; i++) {
    if (child.exitCode !== null) fail('the application ended before its page was up');
    const window = findWindow();
    last = window ? grabMapped(window) : null;
    // The placeholder shown while the page loads is plain background; the page's panels tell it is up.
    if (last && share(last, PANEL) > 0.05) return { window, at: Date.now() };
    await sleep(100);
  }
  if (last && last.width) writePng(last, path.join(work, 'no-page.png'));
  return fail('the page did not come up within 30 s');
}

async function waitFor(test, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (test()) return true;
    await sleep(50);
  }
  return test();
}

// ---- The two starts -------------------------------------------------------------------------------

async function firstStart(service, home, log) {
  const child = start(home, log);
  try {
    const { window, at } = await pageUp(child);
    const before = grab(window);
    writePng(before, path.join(work, 'first-before.png'));
    if (service.checks().length) fail('the check was made before the page was up');
    if (barEdge(before)) fail('the update bar shows before any check');

    if (!(await waitFor(() => service.checks().length > 0, 8000))) fail('no check reached the service within 8 s of the page');
    const check = service.checks()[0];
    const delay = check.at - at;
    console.log(`check ${check.path} ${delay} ms after the page was up, from origin ${check.headers.origin}`);
    if (delay < 1000 || delay > 3500) fail(`the check came ${delay} ms after the page was up, not about 2 s`);
    if (check.path !== '/chordmill/api/latest?p=boomwright&v=0.2.0') fail(`unexpected request ${check.path}`);
    if (!check.headers.origin || check.headers.origin.includes('quillrock.com')) fail('the check was not a cross-origin request');

    let shot = null;
    await waitFor(() => barEdge(shot = grab(window)) !== null, 3000);
    writePng(shot, path.join(work, 'first-after.png'));
    const edge = barEdge(shot);
    if (!edge) fail('the update bar did not appear after the answer');
    console.log(`update bar edge at ${edge.x},${edge.y}`);
    await sleep(300);
    await quit(child);
  } finally {
    endGroup(child);
  }
}

async function restart(service, home, log) {
  const child = start(home, log);
  try {
    const { window } = await pageUp(child);
    await sleep(4000);
    if (service.checks().length !== 1) fail(`the restart asked again within the day (${service.checks().length} checks)`);
    const shot = grab(window);
    writePng(shot, path.join(work, 'restart.png'));
    if (!barEdge(shot)) fail('the restart did not show the stored offer');
    console.log('restart: no second check, the stored offer is shown');
    await quit(child);
  } finally {
    endGroup(child);
  }
}

async function main() {
  let service;
  try {
    service = await startService({ port: 443, certificate: { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) } });
  } catch (e) {
    console.log(`update-check: skipped, cannot listen on 127.0.0.1:443 (${e.code || e.message})`);
    return SKIPPED;
  }
  const stamp = (reply) => (request) => {
    request.at = Date.now();
    return reply;
  };
  service.latest = stamp({ status: 200, body: OFFER });
  const home = path.join(work, 'home');
  const log = path.join(work, 'app.log');
  fs.mkdirSync(home);
  try {
    await firstStart(service, home, log);
    await restart(service, home, log);
    const other = service.requests.filter((r) => r.path.split('?')[0] !== '/chordmill/api/latest');
    if (other.length) fail(`unexpected requests: ${other.map((r) => r.method + ' ' + r.path).join(', ')}`);
    console.log('update-check: passed');
    return 0;
  } finally {
    await service.close();
  }
}

main().then((code) => process.exit(code), (e) => {
  console.error(`update-check: ${e.message}`);
  process.exit(1);
});
