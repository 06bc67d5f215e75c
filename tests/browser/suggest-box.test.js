'use strict';
// The suggestion dialog in headless Chromium against a stand-in web service on loopback: the request it
// sends, the checks before sending, every answer's message, and opening and closing.
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const { refusedOrigin } = require('./service.js');
const { usePieces, waitFor, until } = require('./update-page.js');

const T0 = Date.UTC(2026, 5, 1, 9);
const SHOTS = process.env.BW_SHOTS || path.join(os.tmpdir(), 'bw-shots');
const MSG = {
  noIdea: 'Type your idea first.',
  badEmail: "That email address doesn't look right. Fix it, or leave it empty.",
  failed: "That didn't go through. Please try again in a minute.",
  offline: "Couldn't reach the internet. Your idea is still here; try again in a moment.",
};

let service;
let pieces;

usePieces((started, startedPieces) => {
  service = started;
  pieces = startedPieces;
});

const dialog = () => {
  const $ = (id) => document.getElementById(id);
  return {
    open: !$('suggestBack').hidden,
    msg: $('sgMsg').textContent,
    bad: $('sgMsg').classList.contains('bad'),
    idea: $('sgText').value,
    sending: $('sgSend').disabled,
    focus: document.activeElement && document.activeElement.id,
  };
};

// Opens the page (clock paused, so nothing closes by itself) and the dialog.
async function openDialog(options = {}) {
  service.requests.length = 0;
  const p = await pieces.open(Object.assign({ time: T0 }, options));
  await p.page.click('#suggestBtn');
  return p;
}

// Types the idea and address and presses Send; resolves to the dialog once the send is over.
async function sendAndRead(page, idea, email = '') {
  if (!(await page.evaluate(dialog)).open) await page.click('#suggestBtn');
  await page.fill('#sgText', idea);
  await page.fill('#sgEmail', email);
  await page.click('#sgSend');
  await until(page, () => document.getElementById('sgMsg').textContent !== 'Sending...', null, 'the send');
  return page.evaluate(dialog);
}

test('Send posts the idea as compact JSON text, keys in order, without a preflight, and closes on thanks', async () => {
  service.suggest = { body: { ok: true, ref: 'S-12' } };
  const p = await openDialog({ bridge: {}, screen: { ui: { style: 'boombap' }, hostDesc: 'Bitwig Studio' } });
  assert.deepEqual(await p.page.evaluate(dialog), { open: true, msg: '', bad: false, idea: '', sending: false, focus: 'sgText' });
  await p.page.fill('#sgText', '  Add a tape stop\nat bar 4  ');
  await p.page.fill('#sgEmail', 'me@studio.fm');
  await p.page.screenshot({ path: path.join(SHOTS, 'suggest-dialog.png') });

  await p.page.click('#sgSend');
  await until(p.page, () => document.getElementById('sgMsg').textContent.startsWith('Thanks'));
  assert.deepEqual(await p.page.evaluate(dialog),
    { open: true, msg: 'Thanks! Your idea is in (S-12).', bad: false, idea: '', sending: false, focus: 'sgSend' });

  const [post] = service.posts();
  assert.equal(post.body, '{"text":"Add a tape stop\\nat bar 4","email":"me@studio.fm","source":"boomwright",' +
    '"version":"0.2.0","host":"Bitwig Studio","style":"Boom Bap","website":""}');
  assert.equal(post.headers['content-type'], 'text/plain;charset=UTF-8');
  assert.deepEqual(service.requests.map((r) => r.method), ['POST'], 'no OPTIONS before the POST');
  assert.deepEqual(await p.page.evaluate(() => window.bridgeCalls), [], 'no native call');

  await p.page.clock.runFor(2499);
  assert.equal((await p.page.evaluate(dialog)).open, true);
  await p.page.clock.runFor(1);
  assert.deepEqual(await p.page.evaluate(dialog), { open: false, msg: 'Thanks! Your idea is in (S-12).', bad: false, idea: '', sending: false, focus: 'suggestBtn' });
  assert.deepEqual(p.errors(), []);
});

test('the idea and the e-mail address are checked before anything is sent', async () => {
  service.suggest = { body: { ok: true } };
  const p = await openDialog({ screen: { ui: { style: 'nonsense' }, hostDesc: '' } });
  const refused = [
    ['ab  ', '', MSG.noIdea, 'sgText'],
    ['   ', 'a@b.co', MSG.noIdea, 'sgText'],
    ['abc', 'a@b.c', MSG.badEmail, 'sgSend'],
    ['abc', 'a b@c.co', MSG.badEmail, 'sgSend'],
    ['abc', 'a@b@c.co', MSG.badEmail, 'sgSend'],
    ['abc', '@b.co', MSG.badEmail, 'sgSend'],
    ['abc', 'a@.co', MSG.badEmail, 'sgSend'],
    ['abc', 'a@bco', MSG.badEmail, 'sgSend'],
  ];
  for (const [idea, email, msg, focus] of refused) {
    const seen = await sendAndRead(p.page, idea, email);
    assert.deepEqual([seen.msg, seen.bad, seen.focus, seen.idea], [msg, true, focus, idea], `${idea} / ${email}`);
  }
  assert.equal(service.posts().length, 0, 'nothing sent');

  const sent = [['  a b ', '', 'a b', ''], ['abc', ' a@b.co ', 'abc', 'a@b.co']];
  for (const [idea, email, text, address] of sent) {
    await sendAndRead(p.page, idea, email);
    const body = JSON.parse(service.posts().pop().body);
    assert.deepEqual([body.text, body.email, body.style, body.host], [text, address, '', ''], `${idea} / ${email}`);
  }

  // The fields hold at most 3000 and 254 characters; a filled trap field goes out as it is.
  await p.page.fill('#sgText', 'x'.repeat(3100));
  await p.page.fill('#sgEmail', 'a'.repeat(300));
  assert.deepEqual(await p.page.evaluate(() => [sgText.value.length, sgEmail.value.length]), [3000, 254]);
  await p.page.evaluate(() => { document.getElementById('sgWebsite').value = ' http://spam.example '; });
  await sendAndRead(p.page, 'Buy now', '');
  assert.equal(JSON.parse(service.posts().pop().body).website, ' http://spam.example ');
});

test('every answer of the service has its message; a failure keeps the idea', async () => {
  const markup = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>';
  const cases = [
    ['ok with a ref', { body: { ok: true, ref: 'A7' } }, 'Thanks! Your idea is in (A7).', false],
    ['ok without a ref', { body: { ok: true } }, 'Thanks! Your idea is in.', false],
    ['ok with an empty ref', { body: { ok: 1, ref: '' } }, 'Thanks! Your idea is in.', false],
    ['refused with a text', { body: { ok: false, error: 'Too many ideas today.' } }, 'Too many ideas today.', true],
    ['error status with a text', { status: 429, body: { error: 'Slow down.' } }, 'Slow down.', true],
    ['error status, not JSON', { status: 500, body: '<html>Bad gateway</html>' }, MSG.failed, true],
    ['error status with ok', { status: 503, body: { ok: true } }, MSG.failed, true],
    ['not ok, no text', { body: { ok: false, error: 42 } }, MSG.failed, true],
    ['JSON that is no object', { body: 'null', type: 'application/json' }, MSG.failed, true],
    ['a text carrying markup', { status: 400, body: { error: markup } }, markup, true],
    ['connection dropped', 'drop', MSG.offline, true],
  ];
  const p = await openDialog();
  for (const [name, reply, msg, bad] of cases) {
    service.suggest = reply;
    const seen = await sendAndRead(p.page, 'Sidechain the 808', '');
    assert.deepEqual(seen, { open: true, msg, bad, idea: bad ? 'Sidechain the 808' : '', sending: false, focus: 'sgSend' }, name);
  }
  const injected = await p.page.evaluate(() => [document.querySelectorAll('#suggestBack img, #suggestBack script').length, window.pwned]);
  assert.deepEqual(injected, [0, undefined], 'markup shown as text');

  // No answer within 15 s. (Counted from here: the browser may resend a dropped request on a new connection.)
  service.suggest = 'hang';
  await p.page.fill('#sgText', 'Sidechain the 808');
  const postsBefore = service.posts().length;
  await p.page.click('#sgSend');
  await waitFor(() => service.posts().length > postsBefore, 'the hanging request');
  const during = await p.page.evaluate(dialog);
  assert.deepEqual([during.msg, during.bad, during.sending], ['Sending...', false, true], 'in flight');
  await p.page.clock.runFor(14999);
  assert.equal((await p.page.evaluate(dialog)).msg, 'Sending...');
  await p.page.clock.runFor(1);
  await until(p.page, () => !document.getElementById('sgSend').disabled);
  assert.deepEqual(await p.page.evaluate(dialog), { open: true, msg: MSG.offline, bad: true, idea: 'Sidechain the 808', sending: false, focus: 'sgSend' });
  assert.deepEqual(p.errors(), []);
});

test('a refused connection to the configured address reports no internet', async () => {
  const refused = await refusedOrigin();
  const p = await openDialog({ config: { suggestUrl: refused + '/ideas' } });
  const seen = await sendAndRead(p.page, 'More cowbell', '');
  assert.deepEqual([seen.msg, seen.bad, seen.idea], [MSG.offline, true, 'More cowbell']);
  assert.equal(service.requests.length, 0);
});

test('one send at a time; closing keeps the idea and a send in flight, reopening clears the message', async () => {
  service.suggest = { body: { error: 'Nope.' }, status: 400, delayMs: 300 };
  const p = await openDialog();
  await p.page.fill('#sgText', 'Longer slides');
  await p.page.evaluate(() => { sgSend.click(); sgSend.click(); sgSend.dispatchEvent(new MouseEvent('click')); });
  await until(p.page, () => sgMsg.textContent === 'Nope.');
  assert.equal(service.posts().length, 1, 'one request for three presses');

  // Escape anywhere, a click on the backdrop itself and Close hide it; a click in the dialog does not.
  await p.page.keyboard.press('Escape');
  assert.equal((await p.page.evaluate(dialog)).open, false);
  await p.page.click('#suggestBtn');
  assert.deepEqual(await p.page.evaluate(dialog), { open: true, msg: '', bad: false, idea: 'Longer slides', sending: false, focus: 'sgText' });
  await p.page.click('#suggestTitle');
  assert.equal((await p.page.evaluate(dialog)).open, true);
  await p.page.mouse.click(4, 4);
  assert.equal((await p.page.evaluate(dialog)).open, false);
  await p.page.click('#suggestBtn');
  await p.page.click('#sgClose');
  assert.equal((await p.page.evaluate(dialog)).open, false);

  // A send whose dialog was closed still lands: a success empties the idea.
  service.suggest = { body: { ok: true }, delayMs: 300 };
  await p.page.click('#suggestBtn');
  await p.page.click('#sgSend');
  await p.page.keyboard.press('Escape');
  await until(p.page, () => sgMsg.textContent.startsWith('Thanks'));
  assert.deepEqual(await p.page.evaluate(dialog), { open: false, msg: 'Thanks! Your idea is in.', bad: false, idea: '', sending: false, focus: 'suggestBtn' });
});
