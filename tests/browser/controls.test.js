'use strict';
// Every control of the screen inside the plug-in: what it changes, what it says and what it sends.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage, started, callsFrom, logLength, statusLine } = require('./page.js');
const BWCore = require('../../web/corebw.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

const PLAY_SLIDES = /^(Trap|Drill) 808, (\d+) notes(, (\d+) slides?)?\.$/;

// Each case: with or without a pattern on screen, an action, then (after the 40 ms push has fired) the status
// line, the calls the plug-in got, and a check of the screen.
const CASES = [
  {
    name: 'style button with a pattern', pattern: true,
    act: (page) => page.click('#styles button:nth-child(2)'),
    status: 'Drill picked.', sent: ['bwSetPattern', 'bwSetState'],
    check: (s) => assert.equal(s.pattern.style, 'drill'),
  },
  {
    name: 'style button without a pattern', pattern: false,
    act: (page) => page.click('#styles button:nth-child(5)'),
    status: 'Boom Bap picked.', sent: ['bwSetState'],
    check: (s) => assert.deepEqual([s.pattern, s.ui.style, s.bpm], [null, 'boombap', '90']),
  },
  {
    name: 'chord list', pattern: false,
    act: (page) => page.selectOption('#barsCols .barcol:nth-child(2) select', 'bVI'),
    status: 'Bar 2 plays bVI. Bar locks cleared.', sent: ['bwSetPattern', 'bwSetState'],
    check: (s) => assert.deepEqual([s.ui.chords, s.pattern.bars], [['i', 'bVI'], 2]),
  },
  {
    name: 'lock a bar', pattern: true,
    act: (page) => page.click('#barsCols .barcol:nth-child(2) button'),
    status: 'Bar 2 locked. Try another keeps it.', sent: ['bwSetState'],
    check: (s) => assert.deepEqual([s.ui.locked, s.locks], [[1], ['Lock bar', 'Locked']]),
  },
  {
    name: 'unlock a bar', pattern: true,
    act: async (page) => {
      await page.click('#barsCols .barcol:nth-child(1) button');
      await page.click('#barsCols .barcol:nth-child(1) button');
    },
    status: 'Bar 1 unlocked.', sent: ['bwSetState', 'bwSetState'],
    check: (s) => assert.deepEqual([s.ui.locked, s.locks], [[], ['Lock bar', 'Lock bar']]),
  },
  {
    name: 'key with a locked bar', pattern: true,
    act: async (page) => {
      await page.click('#barsCols .barcol:nth-child(1) button');
      await page.selectOption('#key', '0');
    },
    status: 'Key is C minor. Bar locks cleared.', sent: ['bwSetState', 'bwSetPattern', 'bwSetState'],
    check: (s) => assert.deepEqual([s.ui.key, s.ui.locked, s.pattern.key, s.locks], [0, [], 0, ['Lock bar', 'Lock bar']]),
  },
  {
    name: 'scale without a pattern', pattern: false,
    act: (page) => page.selectOption('#mode', 'major'),
    status: 'Key is A major. Bar locks cleared.', sent: ['bwSetState'],
    check: (s) => assert.deepEqual([s.ui.mode, s.ui.chords, s.chordLists], ['major', ['I', 'I'], ['I', 'I']]),
  },
  {
    name: 'length with no pattern makes one', pattern: false,
    act: (page) => page.click('#bars button:nth-child(3)'),
    status: '', sent: ['bwSetPattern', 'bwSetState'],
    check: (s) => assert.deepEqual([s.pattern.bars, s.ui.chords.length, s.chordLists.length], [4, 4, 4]),
  },
  {
    name: 'the length already chosen does nothing', pattern: true,
    act: (page) => page.click('#bars button:nth-child(2)'),
    status: null, sent: [],
    check: (s, before) => assert.deepEqual(s.pattern, before.pattern),
  },
  {
    name: 'Bounce without a pattern only sends the ui state', pattern: false,
    act: (page) => page.fill('#bounce', '70'),
    status: '', sent: ['bwSetState'],
    check: (s) => assert.deepEqual([s.ui.bounce, s.bounceV, s.pattern], [0.7, '70%', null]),
  },
  {
    name: 'tempo box', pattern: true,
    act: (page) => page.fill('#bpm', '95').then(() => page.press('#bpm', 'Enter')),
    status: null, sent: ['bwSetPattern', 'bwSetState'],
    check: (s) => {
      assert.deepEqual([s.ui.bpm, s.bpm, s.sentBpm, s.where], [95, '95', 95, 'Trap, A minor, 95 BPM. Stopped']);
    },
  },
  {
    name: 'an emptied tempo box returns to the style tempo', pattern: false,
    act: async (page) => {
      await page.fill('#bpm', '120');
      await page.press('#bpm', 'Enter');
      await page.fill('#bpm', '');
      await page.press('#bpm', 'Enter');
    },
    status: '', sent: ['bwSetState', 'bwSetState'],
    check: (s) => assert.deepEqual([s.ui.bpm, s.bpm], [null, '140']),
  },
  {
    name: 'a tempo outside 40 to 300 returns to the style tempo', pattern: false,
    act: (page) => page.fill('#bpm', '301').then(() => page.press('#bpm', 'Enter')),
    status: '', sent: ['bwSetState'],
    check: (s) => assert.deepEqual([s.ui.bpm, s.bpm], [null, '140']),
  },
  {
    name: 'sound slider', pattern: false,
    act: (page) => page.fill('#p_tune', '2.5'),
    status: '', sent: ['bwSetParam'],
    check: (s) => assert.deepEqual([s.lastParams, s.tuneV], [['tune', 2.5], '+2.5 st']),
  },
  {
    name: 'built-in sound off', pattern: false,
    act: (page) => page.click('#soundOn'),
    status: 'Built-in sound off. Route the MIDI to your own 808 to hear the pattern.', sent: ['bwSetParam'],
    check: (s) => assert.deepEqual([s.lastParams, s.sound],
      [['sound', 0], ['Built-in sound: Off', 'false', 'Off: Boomwright is silent and only sends the notes out as MIDI.']]),
  },
  {
    name: 'built-in sound on again', pattern: false,
    act: async (page) => {
      await page.click('#soundOn');
      await page.click('#soundOn');
    },
    status: 'Built-in sound on.', sent: ['bwSetParam', 'bwSetParam'],
    check: (s) => assert.deepEqual([s.lastParams, s.sound],
      [['sound', 1], ['Built-in sound: On', 'true', 'Using your own 808? Turn this off so you only hear yours.']]),
  },
  {
    name: 'Make 808', pattern: false,
    act: (page) => page.click('#make'),
    status: PLAY_SLIDES, sent: ['bwSetPattern', 'bwSetState'],
    check: (s) => {
      const m = PLAY_SLIDES.exec(s.status.text);
      const slides = s.pattern.notes.filter((n) => n.slide).length;
      assert.deepEqual([Number(m[2]), Number(m[4] || 0)], [s.pattern.notes.length, slides]);
      assert.equal(s.sentMessage, BWCore.patternMessage(s.pattern, { bpm: 140 }));
      assert.equal(s.sentState, BWCore.stateJson(s.ui));
    },
  },
  {
    name: 'Try another keeps a locked bar and draws a new seed', pattern: true,
    act: async (page) => {
      await page.click('#barsCols .barcol:nth-child(1) button');
      await page.click('#another');
    },
    status: PLAY_SLIDES, sent: ['bwSetState', 'bwSetPattern', 'bwSetState'],
    check: (s, before) => {
      assert.notEqual(s.ui.seed, before.ui.seed);
      assert.deepEqual(s.ui.locked, [0]);
      const bar1 = (p) => p.notes.filter((n) => n.t < 1920).map((n) => [n.t, n.n]);
      assert.deepEqual(bar1(s.pattern), bar1(before.pattern));
      assert.equal(s.undoDisabled, true);
    },
  },
  {
    name: 'Drag MIDI clicked', pattern: true,
    act: (page) => page.click('#drag'),
    status: 'Hold the mouse button down on Drag MIDI and pull it onto a track.', sent: [],
  },
  {
    name: 'Drag MIDI dragged', pattern: true,
    act: (page) => page.dispatchEvent('#drag', 'dragstart'),
    status: 'Drop it on the track that has your 808 sound, at bar 1.', sent: ['bwStartDrag'],
    check: (s) => {
      const file = BWCore.midiFile(s.pattern, 140);
      assert.deepEqual(s.lastParams, [file.name, Buffer.from(file.bytes).toString('base64')]);
    },
  },
  {
    name: 'Save MIDI file saved', pattern: true, answers: { bwSaveFile: 'C:\\Music\\bass.mid' },
    act: (page) => page.click('#save'),
    status: 'Saved: C:\\Music\\bass.mid', sent: ['bwSaveFile'],
    check: (s) => assert.equal(s.lastParams[0], BWCore.midiFile(s.pattern, 140).name),
  },
  {
    name: 'Save MIDI file cancelled', pattern: true,
    act: (page) => page.click('#save'),
    status: 'Not saved.', bad: true, sent: ['bwSaveFile'],
  },
];

async function screenState(page) {
  return page.evaluate(() => {
    const calls = window.__bridge.calls();
    const last = calls[calls.length - 1];
    const lastOf = (name) => calls.filter((c) => c.name === name).map((c) => c.params[0]).pop();
    const message = lastOf('bwSetPattern');
    return {
      pattern: window.__BW.pattern,
      ui: window.__BW.ui,
      bpm: document.getElementById('bpm').value,
      where: document.getElementById('where').textContent,
      bounceV: document.getElementById('bounceV').textContent,
      tuneV: document.getElementById('tuneV').textContent,
      locks: [...document.querySelectorAll('#barsCols button')].map((b) => b.textContent),
      chordLists: [...document.querySelectorAll('#barsCols select')].map((l) => l.value),
      sound: [document.getElementById('soundOn').textContent, document.getElementById('soundOn').getAttribute('aria-pressed'),
        document.getElementById('soundInfo').textContent],
      lastParams: last && last.params,
      sentMessage: message,
      sentState: lastOf('bwSetState'),
      sentBpm: message && JSON.parse(message).bpm,
      undoDisabled: document.getElementById('edUndo').disabled,
      status: { text: document.getElementById('status').textContent },
    };
  });
}

test('each control changes the state, says so and sends what it must', async () => {
  await pages.each(CASES, { bridge: true, clock: true }, async ({ page, errors }, c) => {
    try {
      await started(page);
      if (c.answers) await page.evaluate((a) => Object.assign(window.__bridge.answers, a), c.answers);
      if (c.pattern) {
        await page.click('#make');
        await page.clock.runFor(50);
        await page.evaluate(() => document.getElementById('status').replaceChildren());
      }
      const before = await screenState(page);
      const from = await logLength(page);
      await c.act(page);
      await page.clock.runFor(50);
      const s = await screenState(page);
      s.status = await statusLine(page);
      if (c.status instanceof RegExp) assert.match(s.status.text, c.status);
      else if (c.status !== null) assert.equal(s.status.text, c.status);
      if (c.status !== null) assert.equal(s.status.bad, !!c.bad, 'bad flag');
      assert.deepEqual((await callsFrom(page, from)).map((x) => x.name), c.sent, 'sent');
      if (c.check) c.check(s, before);
      assert.deepEqual(errors, []);
    } catch (e) {
      e.message = c.name + ': ' + e.message;
      throw e;
    }
  });
});

test('a preset change moves the seven sliders once the plug-in has answered', async () => {
  const HARD = { tune: 0, glide: 60, decay: 0.8999999761581421, punch: 80, drive: 35, tone: 6000, sub: 25, preset: 1, sound: 1 };
  const { page, errors, close } = await pages.open({ bridge: true });
  try {
    await started(page);
    await page.evaluate((p) => { window.__bridge.answers.bwGetParams = p; window.__bridge.held = ['bwSetParam']; }, HARD);
    const from = await logLength(page);
    await page.selectOption('#preset', '1');
    const outputs = () => page.evaluate(() => ['tune', 'glide', 'decay', 'punch', 'drive', 'tone', 'sub']
      .map((id) => document.getElementById(id + 'V').textContent));
    const waiting = await outputs();
    assert.deepEqual((await callsFrom(page, from)), [{ name: 'bwSetParam', params: ['preset', 1] }]);
    assert.deepEqual(waiting, ['0.0 st', '80 ms', '1.20 s', '35 %', '0 %', '8000 Hz', '15 %']);

    await page.evaluate(() => window.__bridge.release('bwSetParam'));
    await page.waitForFunction(() => window.__bridge.log.filter((e) => e.name === 'bwGetParams').length === 4);
    assert.deepEqual((await callsFrom(page, from)).map((c) => c.name), ['bwSetParam', 'bwGetParams']);
    assert.deepEqual(await outputs(), ['0.0 st', '60 ms', '0.90 s', '80 %', '35 %', '6000 Hz', '25 %']);
    assert.equal(await page.inputValue('#p_tone'), '6000');
    assert.equal(await page.inputValue('#preset'), '1');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a bwParams event moves the sound controls and the built-in sound button', async () => {
  const { page, errors, close } = await pages.open({ bridge: true });
  try {
    await started(page);
    await page.evaluate(() => window.__bridge.emit('bwParams', { tune: -3.25, tone: 333, preset: 5, sound: 0 }));
    const got = await page.evaluate(() => ({
      tune: [document.getElementById('p_tune').value, document.getElementById('tuneV').textContent],
      tone: [document.getElementById('p_tone').value, document.getElementById('toneV').textContent],
      glide: document.getElementById('glideV').textContent,
      preset: document.getElementById('preset').value,
      sound: document.getElementById('soundOn').textContent,
    }));
    // The sliders hold the values to their own steps.
    assert.deepEqual(got, {
      tune: ['-3.2', '-3.2 st'], tone: ['350', '350 Hz'], glide: '80 ms', preset: '5', sound: 'Built-in sound: Off',
    });
    await page.evaluate(() => window.__bridge.emit('bwParams', 'not an object'));
    assert.equal(await page.textContent('#soundOn'), 'Built-in sound: Off');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
