'use strict';
// The assembled page, built for a stand-in web service on loopback: the daily check inside the plug-in, the
// suggestion with the host's name, and a plain browser that never checks. Nothing leaves loopback.
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const { startPage } = require('./page.js');
const { startService } = require('./service.js');
const { guardLoopback, waitFor, until } = require('./update-page.js');

const SHOTS = process.env.BW_SHOTS || path.join(os.tmpdir(), 'bw-shots');

let service;
let pages;
const refused = [];

test.before(async () => {
  service = await startService();
  pages = await startPage({ serviceHost: service.host });
});

test.after(async () => {
  await pages.close();
  await service.close();
});

// Opens the assembled page with the clock standing still; `origins` collects where its requests went.
async function open(options) {
  service.requests.length = 0;
  const origins = new Set();
  const opened = await pages.open(Object.assign({
    context: { ignoreHTTPSErrors: true },
    clock: true,
    before: (page) => {
      page.on('request', (r) => origins.add(new URL(r.url()).origin));
      return guardLoopback(page.context(), refused);
    },
  }, options));
  return Object.assign(opened, { origins });
}

async function suggest(page, idea) {
  await page.click('#suggestBtn');
  await page.fill('#sgText', idea);
  await page.click('#sgSend');
  await until(page, () => document.getElementById('sgMsg').textContent.startsWith('Thanks'), null, 'the thanks');
  return JSON.parse(service.posts().pop().body);
}

test('inside the plug-in the page checks the configured service once and sends suggestions with the host', async () => {
  service.latest = { body: { boomwright: { version: '0.3.0', download_url: `https://${service.host}/boomwright/`, notes: 'Two new styles.' } } };
  service.suggest = { body: { ok: true, ref: 'B-1' } };
  const { page, errors, close, origins } = await open({ bridge: { bwHostName: 'Bitwig Studio' } });
  try {
    // The page's clock stands still: the check waits for 2 s of page time after start-up has ended.
    await until(page, () => window.__bridge.log.some((e) => e.type === 'answer' && e.name === 'bwHostName'), null, 'start-up');
    await page.clock.runFor(1999);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(service.checks().length, 0, 'nothing asked before 2 s');
    await page.clock.runFor(1);
    await until(page, () => !document.getElementById('updBar').hidden, null, 'the update bar');
    assert.deepEqual(service.checks().map((r) => r.path), ['/chordmill/api/latest?p=boomwright&v=0.2.0']);
    assert.equal(await page.textContent('#updText'), 'Boomwright 0.3.0 is out.');
    assert.equal((await page.textContent('.upd-opt')).trim(), `Tell me when a new Boomwright is out (checks ${service.host} once a day)`);
    await page.screenshot({ path: path.join(SHOTS, 'page-update-bar.png'), clip: { x: 0, y: 0, width: 900, height: 260 } });

    await page.click('#updGet');
    await waitFor(() => page.evaluate(() => window.__bridge.calls().some((c) => c.name === 'bwOpenUrl')), 'bwOpenUrl');
    const open = await page.evaluate(() => window.__bridge.calls().filter((c) => c.name === 'bwOpenUrl').map((c) => c.params));
    assert.deepEqual(open, [[`https://${service.host}/boomwright`]]);

    const body = await suggest(page, 'A glide that follows the tempo');
    assert.deepEqual(body, { text: 'A glide that follows the tempo', email: '', source: 'boomwright', version: '0.2.0', host: 'Bitwig Studio', style: 'Trap', website: '' });
    assert.equal(await page.textContent('#sgMsg'), 'Thanks! Your idea is in (B-1).');
    assert.ok(!service.requests.some((r) => r.method === 'OPTIONS'), 'no preflight');
    assert.deepEqual([...origins].sort(), [new URL(pages.url).origin, service.origin].sort());
    assert.deepEqual(refused, []);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a plain browser never checks, and its suggestions carry no host', async () => {
  service.latest = { body: { boomwright: { version: '0.3.0', download_url: `https://${service.host}/boomwright/`, notes: '' } } };
  service.suggest = { body: { ok: true } };
  const { page, errors, close } = await open({});
  try {
    await page.clock.runFor(10000);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(service.checks().length, 0);
    assert.equal(await page.isHidden('#updBar'), true);
    const body = await suggest(page, 'Swing control');
    assert.deepEqual([body.host, body.style, body.version], ['', 'Trap', '0.2.0']);
    assert.deepEqual(refused, []);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
