'use strict';
// Play, the position line and the playhead: from the plug-in's position updates, and the page's own in a plain
// browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage, started, callsFrom, logLength } = require('./page.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

function shown(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      where: $('where').textContent, label: $('playTxt').textContent, icon: $('playIcon').getAttribute('d'),
      playDisabled: $('play').disabled, bpm: $('bpm').value, bpmDisabled: $('bpm').disabled,
    };
  });
}

// The canvas pixel column where the playhead of tick t stands, and whether a bright line is drawn there.
function playheadAt(page, tick) {
  return page.evaluate((t) => {
    const canvas = document.getElementById('roll');
    const w = canvas.clientWidth;
    const total = window.__BW.pattern.bars * 1920;
    const x = Math.round((t % total) / total * w);
    const ctx = canvas.getContext('2d');
    const bright = (px) => {
      const d = ctx.getImageData(px, 2, 1, 1).data; // top row: above every note
      return d[0] > 200 && d[1] > 200 && d[2] > 200;
    };
    return { at: bright(x), left: bright(x - 3), right: bright(x + 3) };
  }, tick);
}

const STOP = 'M2.5 2.5h9v9h-9z';
const PLAY = 'M3 1.5v11l9-5.5z';

test('position updates move the position line, the tempo box, the Play button and the playhead', async () => {
  const { page, errors, close } = await pages.open({ bridge: true });
  try {
    await started(page);
    const emit = (p) => page.evaluate((q) => window.__bridge.emit('bwPos', q), p);

    await emit({ tick: 100, playing: true, host: false, bpm: 0 });
    assert.deepEqual(await shown(page), {
      where: 'Press Make 808 to start.', label: 'Stop', icon: STOP, playDisabled: true, bpm: '140', bpmDisabled: false,
    });
    await emit({ tick: 0, playing: false, host: false, bpm: 0 });
    await page.click('#make');

    const cases = [
      { pos: { tick: 2880, playing: true, host: true, bpm: 120 },
        want: { where: 'Trap, A minor, 120 BPM. Playing with your music program. Bar 2, beat 3', label: 'Play',
          icon: PLAY, playDisabled: true, bpm: '120', bpmDisabled: true } },
      { pos: { tick: 4000, playing: true, host: false, bpm: 97.25 },
        want: { where: 'Trap, A minor, 97 BPM. Bar 1, beat 1', label: 'Stop', icon: STOP, playDisabled: false,
          bpm: '97', bpmDisabled: true } },
      { pos: { tick: 'soon', playing: 0, host: false, bpm: -5 },
        want: { where: 'Trap, A minor, 140 BPM. Stopped', label: 'Play', icon: PLAY, playDisabled: false, bpm: '140',
          bpmDisabled: false } },
    ];
    for (const c of cases) {
      await emit(c.pos);
      assert.deepEqual(await shown(page), c.want, JSON.stringify(c.pos));
    }

    // The playhead: drawn while something plays, at the loop position; gone when stopped.
    await emit({ tick: 960 + 3840, playing: true, host: false, bpm: 0 });
    assert.deepEqual(await playheadAt(page, 960), { at: true, left: false, right: false });
    await emit({ tick: 960, playing: false, host: false, bpm: 0 });
    assert.equal((await playheadAt(page, 960)).at, false);

    // The tempo box keeps what the user is typing.
    await page.focus('#bpm');
    await page.fill('#bpm', '13');
    await emit({ tick: 480, playing: true, host: false, bpm: 0 });
    assert.equal(await page.inputValue('#bpm'), '13');
    await emit('not an object');
    assert.equal((await shown(page)).where, 'Trap, A minor, 140 BPM. Bar 1, beat 2');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('Play inside the plug-in starts and stops its own transport and waits for its position', async () => {
  const { page, errors, close } = await pages.open({ bridge: true });
  try {
    await started(page);
    await page.click('#make');
    const from = await logLength(page);
    await page.click('#play');
    assert.deepEqual(await shown(page), {
      where: 'Trap, A minor, 140 BPM. Bar 1, beat 1', label: 'Stop', icon: STOP, playDisabled: false, bpm: '140',
      bpmDisabled: false,
    });
    await page.waitForTimeout(100);
    assert.equal((await shown(page)).where, 'Trap, A minor, 140 BPM. Bar 1, beat 1', 'no local playhead runs');
    await page.click('#play');
    assert.equal((await shown(page)).where, 'Trap, A minor, 140 BPM. Stopped');
    const sent = (await callsFrom(page, from)).filter((c) => c.name !== 'bwSetPattern' && c.name !== 'bwSetState');
    assert.deepEqual(sent, [{ name: 'bwTransport', params: [true] }, { name: 'bwTransport', params: [false] }]);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a plain browser runs its own playhead at the shown tempo', async () => {
  const { page, errors, close } = await pages.open({ clock: true });
  try {
    await page.click('#make');
    await page.click('#play');
    // 140 BPM is 1120 ticks a second: tick 2880 lies 2.571 s in, in bar 2, beat 3.
    await page.clock.runFor(2580);
    assert.equal((await shown(page)).where, 'Trap, A minor, 140 BPM. Bar 2, beat 3');
    // The 33 ms timer last ran at 2574 ms.
    assert.deepEqual(await playheadAt(page, 2574 * 1.12), { at: true, left: false, right: false });
    // A tempo change applies at once: 70 BPM for 1.5 s adds 840 ticks (one bar is 1920).
    await page.fill('#bpm', '70');
    await page.press('#bpm', 'Enter');
    await page.clock.runFor(1500);
    assert.equal((await shown(page)).where, 'Trap, A minor, 70 BPM. Bar 2, beat 4');
    await page.click('#play');
    assert.deepEqual(await shown(page), {
      where: 'Trap, A minor, 70 BPM. Stopped', label: 'Play', icon: PLAY, playDisabled: false, bpm: '70',
      bpmDisabled: false,
    });
    await page.clock.runFor(500);
    assert.equal((await shown(page)).where, 'Trap, A minor, 70 BPM. Stopped');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
