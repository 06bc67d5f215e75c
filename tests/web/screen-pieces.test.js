'use strict';
// A screen piece on its own: web/screen/transport.js evaluated under Node with a small fake screen, fake page
// elements and a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const Boomwright = require('../../web/enginebw.js');
const BWCore = require('../../web/corebw.js');

function fakeElement() {
  const attrs = {};
  const listeners = {};
  return {
    textContent: '', value: '', disabled: false, attrs,
    setAttribute: (k, v) => { attrs[k] = String(v); },
    getAttribute: (k) => attrs[k],
    addEventListener: (type, fn) => { listeners[type] = fn; },
    fire: (type) => listeners[type]({ type }),
  };
}

// The transport's factory with a fake screen; the clock moves only by advance(ms).
function loadTransport(withBridge) {
  const elements = {};
  const $ = (id) => (elements[id] = elements[id] || fakeElement());
  let now = 0;
  let interval = null;
  const sent = [];
  const sandbox = {
    BWCore,
    performance: { now: () => now },
    setInterval: (fn, ms) => { interval = { fn, ms, next: now + ms }; return 1; },
    clearInterval: () => { interval = null; },
    document: { activeElement: null },
  };
  vm.createContext(sandbox);
  vm.runInContext(fs.readFileSync(path.join(__dirname, '../../web/screen/transport.js'), 'utf8'), sandbox);
  const state = { pattern: null, playing: false, hostPlaying: false, hostBpm: 0, playTick: 0, draws: 0 };
  const screen = Object.assign(state, {
    PLUG: withBridge ? {} : null,
    $,
    send: (...args) => sent.push(args),
    draw: () => { state.draws++; },
    styleName: (id) => Boomwright.STYLES[id].name,
    shownBpm: () => (state.hostBpm > 0 ? state.hostBpm : 140),
  });
  const ops = sandbox.createTransport(screen);
  const advance = (ms) => {
    const end = now + ms;
    while (interval && interval.next <= end) {
      now = interval.next;
      interval.next += interval.ms;
      interval.fn();
    }
    now = end;
  };
  return { ops, screen, $, sent, advance };
}

const PATTERN = { style: 'trap', key: 9, mode: 'minor', bars: 2, notes: [] };

test('the position line reads the pattern, the tempo and where the playhead is', () => {
  const { ops, screen, $ } = loadTransport(true);
  const cases = [
    { pattern: null, pos: { tick: 2880, playing: true }, line: 'Press Make 808 to start.' },
    { pattern: PATTERN, pos: { tick: 0 }, line: 'Trap, A minor, 140 BPM. Stopped' },
    { pattern: PATTERN, pos: { tick: 2880, host: true, bpm: 120 },
      line: 'Trap, A minor, 120 BPM. Playing with your music program. Bar 2, beat 3' },
    { pattern: PATTERN, pos: { tick: 3840 + 480, playing: true, bpm: 'x' }, line: 'Trap, A minor, 140 BPM. Bar 1, beat 2' },
    { pattern: Object.assign({}, PATTERN, { style: 'boombap', key: 0, mode: 'major', bars: 4 }),
      pos: { tick: 7679, playing: true }, line: 'Boom Bap, C major, 140 BPM. Bar 4, beat 4' },
  ];
  for (const c of cases) {
    screen.pattern = c.pattern;
    ops.onPos(c.pos);
    assert.equal($('where').textContent, c.line, JSON.stringify(c.pos));
  }
  assert.equal($('play').disabled, false);
  ops.onPos({ host: true });
  assert.deepEqual([$('play').disabled, $('playTxt').textContent, $('playIcon').attrs.d], [true, 'Play', 'M3 1.5v11l9-5.5z']);
});

test('in a plain browser the local playhead runs 1120 ticks a second at 140 BPM and Stop puts it back', () => {
  const { screen, $, sent, advance } = loadTransport(false);
  screen.pattern = PATTERN;
  $('play').fire('click');
  assert.deepEqual([$('playTxt').textContent, $('playIcon').attrs.d], ['Stop', 'M2.5 2.5h9v9h-9z']);
  advance(990); // 30 runs of the 33 ms timer
  assert.ok(Math.abs(screen.playTick - 1108.8) < 1e-6, String(screen.playTick));
  advance(1600);
  assert.equal($('where').textContent, 'Trap, A minor, 140 BPM. Bar 2, beat 3');
  $('play').fire('click');
  assert.deepEqual([screen.playing, screen.playTick, $('where').textContent], [false, 0, 'Trap, A minor, 140 BPM. Stopped']);
  const draws = screen.draws;
  advance(1000);
  assert.equal(screen.draws, draws, 'no timer runs once stopped');
  assert.deepEqual(sent, [['bwTransport', true], ['bwTransport', false]]);
});
