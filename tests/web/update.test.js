'use strict';
// CMUpdate: versions, the answer's link and notes, when a check is due, the request and one whole run.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadUpdate } = require('./update-load.js');

const HOST = 'quillrock.com';
const CMUpdate = loadUpdate(HOST);
const LINK = 'https://quillrock.com/boomwright/download';
const NOW = Date.UTC(2026, 5, 1, 12);
const HOUR = 3600000;

const answerOf = (version, extra = {}) => ({ boomwright: Object.assign({ version, download_url: LINK, notes: 'New' }, extra) });
const text = (value) => JSON.stringify(value);

// A fetch that answers every request with `reply` (a text, a Response, a rejection or a never-settling
// promise) and records what it was asked.
function fakeFetch(reply) {
  const calls = [];
  const fetch = (url, init) => {
    calls.push({ url, init });
    if (typeof reply === 'function') return reply(url, init);
    return Promise.resolve(typeof reply === 'string' ? new Response(reply, { status: 200 }) : reply);
  };
  return { fetch, calls };
}

const never = () => new Promise(() => {});
const offline = () => Promise.reject(new TypeError('Failed to fetch'));

test('the module loads as it stands in the sources and with the host written in', () => {
  const raw = require('../../web/update.js');
  const members = ['parse', 'compare', 'isNewer', 'safeUrl', 'cleanNotes', 'pick', 'due', 'shouldShow',
    'fetchLatest', 'fromSaved', 'run', 'LATEST_URL', 'SITE_HOST', 'DAY_MS', 'TIMEOUT_MS'];
  assert.deepEqual(Object.keys(raw).sort(), members.sort());
  assert.deepEqual(Object.keys(CMUpdate).sort(), members.sort());
  // Without a host written in, no link can ever be on the service's host.
  assert.equal(raw.safeUrl(LINK), null);
  assert.equal(CMUpdate.SITE_HOST, HOST);
  assert.equal(CMUpdate.LATEST_URL, 'https://quillrock.com/chordmill/api/latest');
  assert.equal(CMUpdate.DAY_MS, 86400000);
  assert.equal(CMUpdate.TIMEOUT_MS, 8000);
});

test('parse reads X.Y.Z with an optional lower-case v, parts 0 to 9999 without leading zeros', () => {
  const cases = [
    ['1.6.0', [1, 6, 0]], ['v1.6.0', [1, 6, 0]], ['  1.6.0\n', [1, 6, 0]], ['0.0.0', [0, 0, 0]],
    ['9999.10.0', [9999, 10, 0]],
    ['V1.6.0', null], ['1.6', null], ['1.6.0.1', null], ['01.6.0', null], ['1.06.0', null], ['10000.0.0', null],
    ['1.6.0-beta', null], ['1..6', null], ['v 1.6.0', null], ['１.6.0', null],
    [160, null], [null, null], [['1.6.0'], null], [{}, null],
  ];
  for (const [input, expected] of cases) assert.deepEqual(CMUpdate.parse(input), expected, JSON.stringify(input));
});

test('compare and isNewer go part by part and refuse what is not a version', () => {
  const cases = [
    ['0.2.1', '0.2.0', 1], ['0.2.0', '0.2.1', -1], ['0.2.0', 'v0.2.0', 0], ['0.10.0', '0.9.9', 1],
    ['1.0.0', '0.99.99', 1], ['0.2.0', '0.2.0', 0], ['0.2', '0.2.0', null], ['0.2.0', 'x', null],
    [null, '0.2.0', null],
  ];
  for (const [a, b, expected] of cases) {
    assert.equal(CMUpdate.compare(a, b), expected, `${a} vs ${b}`);
    assert.equal(CMUpdate.isNewer(a, b), expected === 1, `${a} newer than ${b}`);
  }
});

test('safeUrl takes only https links on the service host, without port or login, under the product paths', () => {
  const long = (n) => 'https://quillrock.com/boomwright/' + 'a'.repeat(n - 'https://quillrock.com/boomwright/'.length);
  const accepted = [
    [LINK, LINK],
    ['https://quillrock.com/boomwright', 'https://quillrock.com/boomwright'],
    ['https://quillrock.com/chordmill/dl?x=1#a', 'https://quillrock.com/chordmill/dl?x=1#a'],
    ['https://quillrock.com:443/boomwright/', 'https://quillrock.com/boomwright/'],
    ['HTTPS://QuillRock.COM/boomwright/x', 'https://quillrock.com/boomwright/x'],
    ['https://quillrock.com/chordmill/../boomwright/x', 'https://quillrock.com/boomwright/x'],
    ['https://quillrock.com/boomwright/a b', 'https://quillrock.com/boomwright/a%20b'],
    [long(300), long(300)],
  ];
  for (const [input, expected] of accepted) assert.equal(CMUpdate.safeUrl(input), expected, input);
  const refused = [
    'http://quillrock.com/boomwright/', 'https://quillrock.com:8443/boomwright/', 'https://evil.com/boomwright/',
    'https://www.quillrock.com/boomwright/', 'https://quillrock.com.evil.com/boomwright/',
    'https://user:pw@quillrock.com/boomwright/', 'https://user@quillrock.com/boomwright/',
    'https://quillrock.com/chordmill', 'https://quillrock.com/boomwrightx', 'https://quillrock.com/',
    'https://quillrock.com/boomwright/../admin', 'https://quillrock.com/Boomwright/',
    'javascript:alert(1)//quillrock.com/boomwright/', 'data:text/html,<b>quillrock.com/boomwright/</b>',
    '/boomwright/download', 'not a link', long(301), 42, null, undefined, { href: LINK },
  ];
  for (const input of refused) assert.equal(CMUpdate.safeUrl(input), null, String(input));
});

test('cleanNotes keeps LF, drops other control characters, cuts at 500 and trims', () => {
  const cases = [
    ['Faster\r\nLouder\tnow', 'Faster\nLoudernow'],
    ['  \n Line one\rLine two \n\n', 'Line oneLine two'],
    ['a\u0000b\u001Fc\u007Fd\u0085e', 'abcd\u0085e'],
    ['x'.repeat(600), 'x'.repeat(500)],
    ['x'.repeat(499) + '\r\ny', 'x'.repeat(499)],
    ['<b>bold</b>', '<b>bold</b>'],
    [42, ''], [null, ''], [['a'], ''],
  ];
  for (const [input, expected] of cases) assert.equal(CMUpdate.cleanNotes(input), expected, JSON.stringify(input));
});

test('pick finds a newer offer with an acceptable link and ignores everything else', () => {
  const found = (version, notes = 'New') => ({ version, url: LINK, notes });
  const cases = [
    ['newer', answerOf('0.2.1'), found('0.2.1')],
    ['leading v, extra keys', Object.assign({ chordmill: {} }, answerOf('v0.3.0', { size: 9 })), found('0.3.0')],
    ['equal', answerOf('0.2.0'), null],
    ['older', answerOf('0.1.9'), null],
    ['bad version', answerOf('0.3'), null],
    ['other host', answerOf('0.2.1', { download_url: 'https://evil.com/boomwright/' }), null],
    ['port', answerOf('0.2.1', { download_url: 'https://quillrock.com:8443/boomwright/' }), null],
    ['plain http', answerOf('0.2.1', { download_url: 'http://quillrock.com/boomwright/' }), null],
    ['path without slash', answerOf('0.2.1', { download_url: 'https://quillrock.com/chordmill' }), null],
    ['no link', answerOf('0.2.1', { download_url: undefined }), null],
    ['notes not text', answerOf('0.2.1', { notes: ['x'] }), found('0.2.1', '')],
    ['entry missing', { chordmill: answerOf('9.0.0').boomwright }, null],
    ['entry a list', { boomwright: ['0.2.1'] }, null],
    ['answer a list', [answerOf('0.2.1')], null],
    ['answer null', null, null],
    ['inherited entry only', Object.create(answerOf('0.2.1')), null],
  ];
  for (const [name, data, expected] of cases) assert.deepEqual(CMUpdate.pick(data, 'boomwright', '0.2.0'), expected, name);

  assert.equal(CMUpdate.pick(answerOf('0.2.1'), 'boomwright', 'dev'), null, 'running version not a version');
  const hostile = { boomwright: { get version() { throw new Error('boom'); } } };
  assert.equal(CMUpdate.pick(hostile, 'boomwright', '0.2.0'), null, 'a throwing entry');
  const given = answerOf('0.2.1');
  Object.freeze(given.boomwright);
  assert.deepEqual(CMUpdate.pick(given, 'boomwright', '0.2.0'), found('0.2.1'));
});

test('fromSaved checks a saved offer again against the running version', () => {
  const saved = { version: '0.2.1', url: LINK, notes: 'New' };
  assert.deepEqual(CMUpdate.fromSaved(saved, 'boomwright', '0.2.0'), saved);
  assert.equal(CMUpdate.fromSaved(saved, 'boomwright', '0.2.1'), null, 'updated since');
  assert.equal(CMUpdate.fromSaved(Object.assign({}, saved, { url: 'https://evil.com/boomwright/' }), 'boomwright', '0.2.0'), null);
  for (const bad of [null, 'x', 5, undefined]) assert.equal(CMUpdate.fromSaved(bad, 'boomwright', '0.2.0'), null);
});

test('due after a day, when never checked, when the clock went back or the saved time is unreadable', () => {
  const cases = [
    [undefined, true], [0, true], ['junk', true], [{}, true], [null, true], [Infinity, true],
    [NOW - 23 * HOUR, false], [NOW - 24 * HOUR, true], [NOW - 24 * HOUR + 1, false], [NOW, false],
    [NOW + 1, true], [String(NOW - HOUR), false],
  ];
  for (const [last, expected] of cases) assert.equal(CMUpdate.due(last, NOW), expected, String(last));
});

test('shouldShow needs a found version other than the dismissed one', () => {
  const found = { version: '0.2.1', url: LINK, notes: '' };
  const cases = [
    [found, undefined, true], [found, '0.2.0', true], [found, '0.2.1', false], [null, undefined, false],
    [{ version: '' }, undefined, false], [{ version: 1 }, undefined, false], ['0.2.1', undefined, false],
  ];
  for (const [f, dismissed, expected] of cases) assert.equal(CMUpdate.shouldShow(f, dismissed), expected, `${JSON.stringify(f)} ${dismissed}`);
});

test('fetchLatest gives the parsed answer or null, never a rejection', async () => {
  const exactly = (n) => JSON.stringify('a'.repeat(n - 2));
  const cases = [
    ['JSON', text(answerOf('0.2.1')), answerOf('0.2.1')],
    ['20,000 code units', exactly(20000), 'a'.repeat(19998)],
    ['20,001 code units', exactly(20001), null],
    ['not JSON', '<html>Bad gateway</html>', null],
    ['empty body', '', null],
    ['JSON null', 'null', null],
    ['server error', new Response(text(answerOf('0.2.1')), { status: 500 }), null],
    ['not found', new Response('{}', { status: 404 }), null],
    ['no response', undefined, null],
    ['offline', offline, null],
    ['fetch throws', () => { throw new Error('no fetch'); }, null],
    ['body fails', { status: 200, text: () => Promise.reject(new Error('cut')) }, null],
  ];
  for (const [name, reply, expected] of cases) {
    const { fetch, calls } = fakeFetch(reply);
    assert.deepEqual(await CMUpdate.fetchLatest(fetch, { url: 'https://quillrock.com/chordmill/api/latest?p=x' }), expected, name);
    assert.equal(calls[0].url, 'https://quillrock.com/chordmill/api/latest?p=x');
    assert.equal(calls[0].init.method, 'GET');
    assert.equal(calls[0].init.cache, 'no-store');
    assert.ok(calls[0].init.signal instanceof AbortSignal);
  }
  assert.equal(await CMUpdate.fetchLatest(undefined, { url: 'x' }), null, 'no fetch function');
});

test('fetchLatest gives up after 8 s and aborts the request', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let signal;
  let settled = false;
  const late = (url, init) => {
    signal = init.signal;
    return new Promise((resolve) => setTimeout(() => resolve(new Response(text(answerOf('0.2.1')))), 9000));
  };
  const result = CMUpdate.fetchLatest(late, { url: 'u' }).then((v) => { settled = true; return v; });
  await new Promise(setImmediate);
  t.mock.timers.tick(7999);
  await new Promise(setImmediate);
  assert.equal(settled, false);
  assert.equal(signal.aborted, false);
  t.mock.timers.tick(1);
  assert.equal(await result, null);
  assert.equal(signal.aborted, true);
  t.mock.timers.tick(2000); // the late answer changes nothing
  assert.equal(await result, null);
});

test('run asks when due, saves what the service answered and falls back on the saved offer', async () => {
  const offer = { version: '0.2.1', url: LINK, notes: 'New' };
  const newerOffer = { version: '0.2.2', url: LINK, notes: 'New' };
  const answer = text(answerOf('0.2.1'));
  const cases = [
    { name: 'first check finds an offer', settings: {}, reply: answer, asked: true,
      result: { found: offer, show: true, reached: true, patch: { updateLastCheck: NOW, updateLatest: offer } } },
    { name: 'nothing newer stores null', settings: { updateLatest: offer }, reply: text(answerOf('0.2.0')), asked: true,
      result: { found: null, show: false, reached: true, patch: { updateLastCheck: NOW, updateLatest: null } } },
    { name: 'a link on another host stores null', settings: {},
      reply: text(answerOf('0.2.1', { download_url: 'https://evil.com/boomwright/' })), asked: true,
      result: { found: null, show: false, reached: true, patch: { updateLastCheck: NOW, updateLatest: null } } },
    { name: 'a list answer is reached but finds nothing', settings: {}, reply: '[]', asked: true,
      result: { found: null, show: false, reached: true, patch: { updateLastCheck: NOW, updateLatest: null } } },
    { name: 'offline shows the saved offer and saves nothing', settings: { updateLatest: offer }, reply: offline, asked: true,
      result: { found: offer, show: true, reached: false, patch: null } },
    { name: 'a falsy JSON answer counts as none', settings: { updateLatest: offer }, reply: '0', asked: true,
      result: { found: offer, show: true, reached: false, patch: null } },
    { name: 'not JSON', settings: {}, reply: 'oops', asked: true,
      result: { found: null, show: false, reached: false, patch: null } },
    { name: '23 hours after: saved offer, no request', settings: { updateLastCheck: NOW - 23 * HOUR, updateLatest: offer },
      reply: answer, asked: false, result: { found: offer, show: true, reached: false, patch: null } },
    { name: '23 hours after, dismissed', reply: answer, asked: false,
      settings: { updateLastCheck: NOW - 23 * HOUR, updateLatest: offer, updateDismissed: '0.2.1' },
      result: { found: offer, show: false, reached: false, patch: null } },
    { name: '24 hours after: a new request', settings: { updateLastCheck: NOW - 24 * HOUR, updateDismissed: '0.2.1' },
      reply: text(answerOf('0.2.2')), asked: true,
      result: { found: newerOffer, show: true, reached: true, patch: { updateLastCheck: NOW, updateLatest: newerOffer } } },
    { name: 'a last check in the future: a new request', settings: { updateLastCheck: NOW + HOUR }, reply: answer,
      asked: true, result: { found: offer, show: true, reached: true, patch: { updateLastCheck: NOW, updateLatest: offer } } },
    { name: 'turned off: nothing, even when due', settings: { updateCheck: false, updateLatest: offer }, reply: answer,
      asked: false, result: { found: null, show: false, reached: false, patch: null } },
    { name: 'a saved offer that is not newer any more', current: '0.2.1', reply: answer, asked: false,
      settings: { updateLastCheck: NOW - HOUR, updateLatest: offer },
      result: { found: null, show: false, reached: false, patch: null } },
    { name: 'settings not an object', settings: ['x'], reply: answer, asked: true,
      result: { found: offer, show: true, reached: true, patch: { updateLastCheck: NOW, updateLatest: offer } } },
    { name: 'a saved offer that is junk', settings: { updateLastCheck: NOW - HOUR, updateLatest: '0.2.1' }, reply: answer,
      asked: false, result: { found: null, show: false, reached: false, patch: null } },
  ];
  for (const c of cases) {
    const { fetch, calls } = fakeFetch(c.reply);
    const before = JSON.stringify(c.settings);
    const result = await CMUpdate.run({ fetch, settings: c.settings, product: 'boomwright', current: c.current || '0.2.0', now: NOW, url: 'https://quillrock.com/chordmill/api/latest?p=boomwright&v=0.2.0' });
    assert.deepEqual(result, c.result, c.name);
    assert.equal(calls.length, c.asked ? 1 : 0, c.name + ': request made');
    if (c.asked) assert.equal(calls[0].url, 'https://quillrock.com/chordmill/api/latest?p=boomwright&v=0.2.0');
    assert.equal(JSON.stringify(c.settings), before, c.name + ': settings left as given');
  }
});

test('run never rejects', async (t) => {
  const nothing = { found: null, show: false, reached: false, patch: null };
  const throwing = { get settings() { throw new Error('boom'); } };
  for (const args of [undefined, null, 'x', {}, throwing, { fetch: 'not a function', settings: {}, now: NOW }]) {
    assert.deepEqual(await CMUpdate.run(args), nothing, String(args));
  }

  t.mock.timers.enable({ apis: ['setTimeout'] });
  const offer = { version: '0.2.1', url: LINK, notes: '' };
  const pending = CMUpdate.run({ fetch: never, settings: { updateLatest: offer }, product: 'boomwright', current: '0.2.0', now: NOW, url: 'u' });
  await new Promise(setImmediate);
  t.mock.timers.tick(8000);
  assert.deepEqual(await pending, { found: offer, show: true, reached: false, patch: null }, 'a time-out shows the saved offer');
});
