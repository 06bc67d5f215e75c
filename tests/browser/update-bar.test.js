'use strict';
// The update bar in headless Chromium against a stand-in web service on loopback: when the check runs,
// what the bar shows, its buttons and option, and answers that must show nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { usePieces, waitFor, until } = require('./update-page.js');

const T0 = Date.UTC(2026, 5, 1, 9);
const DAY = 86400000;
const KEY = 'boomwright-update';
const SHOTS = process.env.BW_SHOTS || path.join(require('node:os').tmpdir(), 'bw-shots');

let service;
let pieces;

usePieces((started, startedPieces) => {
  service = started;
  pieces = startedPieces;
});

function offer(version, extra = {}) {
  return { body: { boomwright: Object.assign({ version, download_url: `https://${service.host}/boomwright/get`, notes: 'Faster.\nLouder.' }, extra) } };
}

const barState = () => {
  const $ = (id) => document.getElementById(id);
  return {
    shown: !$('updBar').hidden,
    text: $('updText').textContent,
    notes: $('updNotes').hidden ? null : $('updNotes').innerText,
    what: $('updWhat').hidden ? null : $('updWhat').getAttribute('aria-expanded'),
    auto: $('updAuto').checked,
  };
};
const saved = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), KEY);
const click = (page, id) => page.click('#' + id);

// Opens the page inside the plug-in (or in a plain browser) and lets `ms` of page time pass after start.
async function start({ plugin = true, ms = 2000 } = {}) {
  service.requests.length = 0;
  const p = await pieces.open({ bridge: plugin ? { bwOpenUrl: true } : null, time: T0 });
  if (ms) await p.page.clock.runFor(ms);
  return p;
}

async function restart(p, { after = 0 } = {}) {
  const now = await p.page.evaluate(() => Date.now());
  await p.page.clock.pauseAt(now + after + 1);
  await p.page.reload();
  await p.page.clock.runFor(2000);
}

// The requests of the page's current load, once each has settled. The page logs a request when it makes it,
// so once the check's time has passed the count is known.
async function asked(p) {
  await until(p.page, () => window.fetchLog.every((e) => e.done), null, 'the requests to settle');
  return p.page.evaluate(() => window.fetchLog.map((e) => e.url));
}

test('inside the plug-in the check runs 2 s after start and the bar offers the new version', async () => {
  service.latest = offer('0.2.1');
  const p = await start({ ms: 1999 });
  assert.deepEqual(await asked(p), [], 'nothing asked before 2 s');
  await p.page.clock.runFor(1);
  await until(p.page, () => !document.getElementById('updBar').hidden, null, 'the bar');

  const [check] = service.checks();
  assert.equal(check.path, '/chordmill/api/latest?p=boomwright&v=0.2.0');
  assert.deepEqual(await p.page.evaluate(barState), { shown: true, text: 'Boomwright 0.2.1 is out.', notes: null, what: 'false', auto: true });
  assert.deepEqual(await saved(p.page), {
    updateLastCheck: T0 + 2000,
    updateLatest: { version: '0.2.1', url: `https://${service.host}/boomwright/get`, notes: 'Faster.\nLouder.' },
  });

  await click(p.page, 'updWhat');
  assert.deepEqual(await p.page.evaluate(barState), { shown: true, text: 'Boomwright 0.2.1 is out.', notes: 'Faster.\nLouder.', what: 'true', auto: true });
  await p.page.locator('#updBar').screenshot({ path: path.join(SHOTS, 'update-bar.png') });
  await click(p.page, 'updWhat');
  assert.equal((await p.page.evaluate(barState)).notes, null);

  // Download opens the fixed product page through the plug-in, never the link of the answer.
  await click(p.page, 'updGet');
  await until(p.page, () => window.bridgeCalls.length > 0);
  assert.deepEqual(await p.page.evaluate(() => window.bridgeCalls), [{ name: 'bwOpenUrl', params: [`https://${service.host}/boomwright`] }]);
  assert.deepEqual(p.errors(), []);
});

test('the service is asked at most once a day; the saved offer shows in between', async () => {
  service.latest = offer('0.2.1', { notes: '' });
  const p = await start();
  await until(p.page, () => !document.getElementById('updBar').hidden, null, 'the bar');
  assert.equal((await p.page.evaluate(barState)).what, null, 'no notes: no What\'s new');

  await restart(p, { after: DAY - 3000 });
  await until(p.page, () => !document.getElementById('updBar').hidden, null, 'the bar from the saved offer');
  assert.deepEqual(await asked(p), [], 'not asked again within the day');

  service.latest = offer('0.2.0');
  await restart(p, { after: 1000 });
  await until(p.page, (key) => JSON.parse(localStorage.getItem(key)).updateLatest === null, KEY, 'nothing newer stored');
  assert.equal(service.checks().length, 2);
  assert.equal((await p.page.evaluate(barState)).shown, false);
});

test('Not now hides the bar for that version only', async () => {
  service.latest = offer('0.2.1');
  const p = await start();
  await until(p.page, () => !document.getElementById('updBar').hidden);
  await click(p.page, 'updLater');
  assert.equal((await p.page.evaluate(barState)).shown, false);
  assert.equal((await saved(p.page)).updateDismissed, '0.2.1');

  await restart(p, { after: 1000 });
  assert.deepEqual(await asked(p), []);
  assert.equal((await p.page.evaluate(barState)).shown, false, 'the dismissed version stays hidden');

  service.latest = offer('0.2.2');
  await restart(p, { after: DAY });
  await until(p.page, () => !document.getElementById('updBar').hidden, null, 'the newer version');
  assert.equal((await p.page.evaluate(barState)).text, 'Boomwright 0.2.2 is out.');
});

test('the option turns the check off, hides the bar and is kept', async () => {
  service.latest = offer('0.2.1');
  const p = await start();
  await until(p.page, () => !document.getElementById('updBar').hidden);
  await click(p.page, 'updAuto');
  const off = (state) => ({ shown: state.shown, auto: state.auto });
  assert.deepEqual(off(await p.page.evaluate(barState)), { shown: false, auto: false });
  assert.equal((await saved(p.page)).updateCheck, false);

  await restart(p, { after: 2 * DAY });
  assert.deepEqual(await asked(p), [], 'not asked although due');
  assert.deepEqual(off(await p.page.evaluate(barState)), { shown: false, auto: false }, 'still off after a restart');
});

test('a plain browser never checks', async () => {
  service.latest = offer('0.2.1');
  const p = await start({ plugin: false, ms: 20000 });
  assert.deepEqual(await asked(p), []);
  assert.equal(service.requests.length, 0);
  assert.equal((await p.page.evaluate(barState)).shown, false);
  assert.deepEqual(p.requests, [p.origin + '/index.html']);
});

test('answers that must not show a bar leave the settings as they were or store nothing newer', async () => {
  const cases = [
    ['server error', { status: 500, body: offer('0.2.1').body }, false],
    ['not JSON', { body: '<html>down</html>', type: 'text/html' }, false],
    ['too long', { body: JSON.stringify(offer('0.2.1', { notes: 'x'.repeat(20000) }).body) }, false],
    ['no answer in 8 s', 'hang', false],
    ['connection dropped', 'drop', false],
    ['bad version', offer('0.2.1-beta'), true],
    ['link on another host', offer('0.2.1', { download_url: 'https://example.com/boomwright/get' }), true],
    ['link in another scheme', offer('0.2.1', { download_url: `http://${service.host}/boomwright/get` }), true],
    ['link over 300 characters', offer('0.2.1', { download_url: `https://${service.host}/boomwright/${'a'.repeat(300)}` }), true],
  ];
  for (const [name, reply, reached] of cases) {
    service.latest = reply;
    const p = await start();
    await waitFor(() => service.checks().length >= 1, name + ': the request'); // a dropped one may be resent
    if (reply === 'hang') await p.page.clock.runFor(8000);
    assert.equal((await asked(p)).length, 1, name);
    if (reached) await until(p.page, (key) => localStorage.getItem(key) !== null, KEY, name + ': the settings');
    else await new Promise((r) => setTimeout(r, 100));
    assert.equal((await p.page.evaluate(barState)).shown, false, name);
    const stored = await saved(p.page);
    if (reached) assert.deepEqual(stored, { updateLastCheck: T0 + 2000, updateLatest: null }, name);
    else assert.equal(stored, null, name + ': nothing saved, so the next start asks again');
    assert.deepEqual(p.errors(), [], name);
    await pieces.closePages();
  }
});

test('release notes carrying markup are shown as text', async () => {
  const notes = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script><b>bold</b>';
  service.latest = offer('0.2.1', { notes });
  const p = await start();
  await until(p.page, () => !document.getElementById('updBar').hidden);
  await click(p.page, 'updWhat');
  const seen = await p.page.evaluate(() => ({
    notes: document.getElementById('updNotes').textContent,
    elements: document.querySelectorAll('#updBar img, #updBar script, #updBar b').length,
    pwned: window.pwned,
  }));
  assert.deepEqual(seen, { notes, elements: 0, pwned: undefined });
});
