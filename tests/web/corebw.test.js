'use strict';
// BWCore: tables, small helpers, pattern message, MIDI file and the ui state text.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const BWCore = require('../../web/corebw.js');
const Boomwright = require('../../web/enginebw.js');

const REFERENCE_1 = { style: 'trap', key: 9, mode: 'minor', bars: 2, seed: 1, chords: ['i', 'i'], bounce: 0.5, slides: 0.5, space: 0.5 };

const DEFAULT_TEXT = '{"v":1,"style":"trap","mode":"minor","bars":2,"locked":[],"key":9,"seed":1,' +
  '"bounce":0.5,"slides":0.5,"space":0.5,"chords":["i","i"],"bpm":null,"follow":null}';

const UI_KEYS = ['style', 'mode', 'bars', 'locked', 'key', 'seed', 'bounce', 'slides', 'space', 'chords', 'bpm', 'follow'];

function deepFreeze(value) {
  if (value !== null && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

const hex = (text) => Uint8Array.from(text.trim().split(/\s+/).map((h) => parseInt(h, 16)));
const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0).toString(16)).join(' ');

test('module loads under Node with every member', () => {
  const members = ['NOTE_NAMES', 'CHORDS', 'PARAMS', 'PRESETS', 'DEFAULT_UI', 'keyLabel', 'fmtParam', 'b64',
    'cleanChords', 'patternMessage', 'stateJson', 'parseState', 'midiFile', 'FOLLOW_MAX_STEPS', 'cleanFollow',
    'followSteps', 'followLabel', 'parseDrumMidi', 'EDIT_LO', 'EDIT_HI', 'viewRange', 'tidyNotes', 'addNote',
    'moveNote', 'resizeNote', 'removeNote', 'slideNote'];
  assert.deepEqual(Object.keys(BWCore).sort(), members.sort());
  assert.equal(BWCore.NOTE_NAMES.join(' '), 'C C# D D# E F F# G G# A A# B');
  assert.deepEqual(BWCore.CHORDS.minor, ['i', 'bIII', 'iv', 'v', 'bVI', 'bVII']);
  assert.deepEqual(BWCore.CHORDS.major, ['I', 'ii', 'iii', 'IV', 'V', 'vi']);
  assert.deepEqual(BWCore.PARAMS.map((p) => p.id), ['tune', 'glide', 'decay', 'punch', 'drive', 'tone', 'sub']);
  assert.deepEqual(BWCore.PRESETS, ['Clean', 'Hard', 'Distorted', 'Long', 'Short', 'Detroit']);
  assert.equal(BWCore.FOLLOW_MAX_STEPS, 1024);
  assert.deepEqual([BWCore.EDIT_LO, BWCore.EDIT_HI], [24, 60]);
});

test('keyLabel wraps the key and reads only "major" as major', () => {
  const cases = [
    [9, 'minor', 'A minor'],
    [0, 'major', 'C major'],
    [-1, 'major', 'B major'],
    [13, 'minor', 'C# minor'],
    [6, 'Major', 'F# minor'],
    [2, undefined, 'D minor'],
  ];
  for (const [key, mode, label] of cases) assert.equal(BWCore.keyLabel(key, mode), label, `${key} ${mode}`);
});

test('fmtParam writes the unit, decimals and the sign of a tune', () => {
  const param = (id) => BWCore.PARAMS.find((p) => p.id === id);
  const cases = [
    ['tune', 2, '+2.0 st'],
    ['tune', -1.5, '-1.5 st'],
    ['tune', 0, '0.0 st'],
    ['tune', -0.25, '-0.3 st'], // a tie rounds away from zero
    ['tune', '2', '+2.0 st'], // slider values arrive as texts
    ['decay', 1.2, '1.20 s'],
    ['decay', 0.125, '0.13 s'],
    ['glide', 80, '80 ms'],
    ['glide', 80.5, '81 ms'],
    ['punch', 35, '35 %'],
    ['tone', 8000, '8000 Hz'],
  ];
  for (const [id, value, text] of cases) assert.equal(BWCore.fmtParam(param(id), value), text, `${id} ${value}`);
});

test('b64 matches standard Base64 on every size around its 32768-byte pieces', () => {
  const sizes = [0, 1, 2, 3, 32767, 32768, 32769, 65536 + 5, 1 << 20];
  for (const size of sizes) {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 131 + (i >> 8)) & 255);
    assert.equal(BWCore.b64(bytes), Buffer.from(bytes).toString('base64'), `size ${size}`);
  }
  assert.equal(BWCore.b64([77, 84, 104, 100]), 'TVRoZA==');
  fc.assert(fc.property(fc.uint8Array({ maxLength: 300 }), (bytes) =>
    BWCore.b64(bytes) === Buffer.from(bytes).toString('base64')));
});

test('cleanChords keeps allowed numerals per bar and fills the tonic', () => {
  const cases = [
    [['i', 'I', 'bVII', 'v'], 2, 'minor', ['i', 'i']],
    [['bVI', 'iv'], 4, 'minor', ['bVI', 'iv', 'i', 'i']],
    [[], 2, 'major', ['I', 'I']],
    [['IV', 'vi'], 2, 'Major', ['i', 'i']],
    [['IV', 'vi'], 2, 'major', ['IV', 'vi']],
    ['iv', 1, 'minor', ['i']],
    [null, 1, 'major', ['I']],
    [['bIII'], 0, 'minor', []],
  ];
  for (const [chords, bars, mode, want] of cases) {
    assert.deepEqual(BWCore.cleanChords(chords, bars, mode), want, JSON.stringify([chords, bars, mode]));
  }
});

test('patternMessage writes the rows and picks the tempo', () => {
  const oneBar = {
    style: 'trap', bars: 1, bpm: undefined,
    notes: [{ t: 0, d: 233, n: 33, v: 112, slide: false }, { t: 360, d: 557, n: 45, v: 96, slide: false }],
  };
  assert.equal(BWCore.patternMessage(oneBar),
    '{"v":1,"bars":1,"len":1920,"bpm":140,"style":"trap","notes":[[0,233,33,112,0],[360,557,45,96,0]]}');

  const bpmOf = (pattern, opts) => JSON.parse(BWCore.patternMessage(Object.assign({ bars: 2, notes: [] }, pattern), opts)).bpm;
  const cases = [
    [{ style: 'drill', bpm: 150 }, { bpm: 97.5 }, 97.5],
    [{ style: 'drill', bpm: 150 }, { bpm: 0 }, 40],
    [{ style: 'drill', bpm: 150 }, { bpm: 999 }, 300],
    [{ style: 'drill', bpm: 150 }, { bpm: 'fast' }, 140], // not a number: 140, not the next candidate
    [{ style: 'drill', bpm: 150 }, { bpm: Infinity }, 140],
    [{ style: 'drill', bpm: 150 }, { bpm: null }, 150],
    [{ style: 'drill', bpm: 150 }, {}, 150],
    [{ style: 'drill' }, undefined, 142],
    [{ style: 'drill', bpm: null }, { bpm: undefined }, 142],
    [{ style: 'constructor' }, undefined, 140],
    [{ style: 'nope' }, undefined, 140],
    [{ style: 'rage' }, { bpm: '120' }, 120],
  ];
  for (const [pattern, opts, want] of cases) assert.equal(bpmOf(pattern, opts), want, JSON.stringify([pattern, opts]));

  const odd = deepFreeze({
    style: 'rage', bars: 4, bpm: 160,
    notes: [{ t: 0, d: 0, n: 36, v: 112, slide: 'yes' }, { t: 120, d: -5, n: 40, v: 90 }, { t: 240, d: 200, n: 40, v: 90, slide: 0 }],
  });
  const msg = JSON.parse(BWCore.patternMessage(odd, deepFreeze({ bpm: 160 })));
  assert.deepEqual(msg, { v: 1, bars: 4, len: 7680, bpm: 160, style: 'rage', notes: [[0, 1, 36, 112, 1], [120, 1, 40, 90, 0], [240, 200, 40, 90, 0]] });
});

test('midiFile names the file and writes the reference bytes', () => {
  const pattern = deepFreeze(Boomwright.generate(REFERENCE_1));
  const file = BWCore.midiFile(pattern, 140);
  assert.equal(file.name, 'Boomwright - Trap A minor 2 bars.mid');
  const want = hex(`4D 54 68 64 00 00 00 06 00 01 00 02 01 E0
    4D 54 72 6B 00 00 00 2B 00 FF 03 0A ${ascii('Boomwright')} 00 FF 51 03 06 8A 1B 00 FF 58 04 04 02 18 08
    00 FF 06 05 ${ascii('Verse')} 9E 00 FF 2F 00
    4D 54 72 6B 00 00 00 4E 00 FF 03 03 ${ascii('808')} 00 90 21 70 81 69 80 21 00 7F 90 2D 60 84 2D 80 2D 00
    82 1B 90 21 60 82 3A 80 21 00 81 26 90 21 60 81 18 80 21 00 58 90 21 70 85 50 90 2D 64 32 80 21 00
    82 08 80 2D 00 81 26 90 21 60 83 5C 80 21 00 81 74 FF 2F 00`);
  assert.equal(want.length, 151);
  assert.deepEqual(Array.from(file.bytes), Array.from(want));

  const tempoBytes = (bytes) => {
    const at = Buffer.from(bytes).indexOf(Buffer.from([0xff, 0x51, 0x03]));
    return Array.from(bytes.slice(at + 3, at + 6));
  };
  const cases = [
    [{ style: 'boombap', key: 1, mode: 'major', bars: 1 }, undefined, 'Boomwright - Boom Bap C# major 1 bar.mid', [0x0a, 0x2c, 0x2b]],
    [{ style: 'drill', key: 6, mode: 'minor', bars: 4 }, 0, 'Boomwright - Drill F# minor 4 bars.mid', [0x06, 0x72, 0x87]],
    [{ style: 'detroit', key: 11, mode: 'major', bars: 2 }, null, 'Boomwright - Detroit B major 2 bars.mid', [0x09, 0x27, 0xc0]],
    [{ style: 'trap', key: 0, bars: 2 }, 123.4, 'Boomwright - Trap C minor 2 bars.mid', [0x07, 0x6b, 0x50]],
    [{ style: 'plugg', key: 4, bars: 1 }, '300', 'Boomwright - Plugg E minor 1 bar.mid', [0x03, 0x0d, 0x40]],
  ];
  for (const [opts, bpm, name, tempo] of cases) {
    const f = BWCore.midiFile(Boomwright.generate(opts), bpm);
    assert.equal(f.name, name);
    assert.deepEqual(tempoBytes(f.bytes), tempo, name);
  }
});

test('parseState of anything unreadable gives the defaults and the default text', () => {
  for (const input of ['not json', '[1,2]', 'null', '"text"', '42', undefined, null, 7, true, [1, 2], '{"style":']) {
    assert.deepEqual(BWCore.parseState(input), JSON.parse(DEFAULT_TEXT.replace('"v":1,', '')), String(input));
    assert.equal(BWCore.stateJson(input), DEFAULT_TEXT, String(input));
  }
});

test('parseState cleans each key by its rule', () => {
  // [given keys, expected keys of the result]
  const cases = [
    [{ bars: 3, locked: [0, 1, 2, 2, '1'] }, { bars: 2, locked: [0, 1] }],
    [{ bars: '4', locked: [3, 0.5, -1, 'x', 3, '1e400', '2'] }, { bars: 4, locked: [2, 3], chords: ['i', 'i', 'i', 'i'] }],
    [{ bars: 1, locked: [1] }, { bars: 1, locked: [], chords: ['i'] }],
    [{ bars: 2, locked: '0' }, { locked: [] }],
    [{ chords: ['i', 'I', 'bVII', 'v'] }, { chords: ['i', 'i'] }],
    [{ mode: 'Major', chords: ['IV', 'V'] }, { mode: 'minor', chords: ['i', 'i'] }],
    [{ mode: 'major', bars: 4, chords: ['IV', 'V'] }, { mode: 'major', bars: 4, chords: ['IV', 'V', 'I', 'I'] }],
    [{ key: 12 }, { key: 11 }],
    [{ key: null }, { key: 0 }],
    [{ key: -3 }, { key: 0 }],
    [{ key: 4.8 }, { key: 4 }],
    [{ key: '0x0A' }, { key: 10 }],
    [{ key: '1e400' }, { key: 9 }],
    [{ key: {} }, { key: 9 }],
    [{ seed: -5 }, { seed: 0 }],
    [{ seed: 3.7 }, { seed: 3 }],
    [{ seed: 2 ** 32 }, { seed: 2147483647 }],
    [{ seed: 'abc' }, { seed: 1 }],
    [{ bounce: '0.25', slides: 2, space: null }, { bounce: 0.25, slides: 1, space: 0 }],
    [{ bounce: [], slides: {}, space: '-Infinity' }, { bounce: 0, slides: 0.5, space: 0.5 }],
    [{ bpm: null }, { bpm: null }],
    [{ bpm: 20 }, { bpm: 40 }],
    [{ bpm: 20.5 }, { bpm: 40 }],
    [{ bpm: 123.4 }, { bpm: 123.4 }],
    [{ bpm: 400 }, { bpm: 300 }],
    [{ style: 'rage', bpm: 'fast' }, { style: 'rage', bpm: 160 }],
    [{ style: 'Trap' }, { style: 'trap' }],
    [{ style: 'constructor' }, { style: 'trap' }],
    [{ style: 5 }, { style: 'trap' }],
    [{ style: 'boombap' }, { style: 'boombap' }],
    [{ follow: { kick: [], snare: [] } }, { follow: null }],
    [{ follow: { name: 'beat!.mid', kick: [16, 0, 16], snare: ['4'] } }, { follow: { name: 'beat.mid', kick: [0, 16], snare: [4] } }],
  ];
  const defaults = BWCore.parseState(null);
  for (const [given, changed] of cases) {
    const want = Object.assign({}, defaults, changed);
    assert.deepEqual(BWCore.parseState(deepFreeze(given)), want, JSON.stringify(given));
    assert.deepEqual(BWCore.parseState(JSON.stringify(given)), want, 'as text: ' + JSON.stringify(given));
  }
});

test('stateJson writes v first and the twelve keys in order, compactly', () => {
  const ui = {
    follow: { snare: [4, 12], kick: [0, 8], name: 'Drums MIDI.mid' }, bpm: 97.5, chords: ['bVI', 'iv', 'i', 'v'],
    space: 0.25, slides: 1, bounce: 0, seed: 263, key: 0, locked: [3, 1], bars: 4, mode: 'minor', style: 'drill', extra: 1, v: 7,
  };
  assert.equal(BWCore.stateJson(deepFreeze(ui)),
    '{"v":1,"style":"drill","mode":"minor","bars":4,"locked":[1,3],"key":0,"seed":263,"bounce":0,"slides":1,' +
    '"space":0.25,"chords":["bVI","iv","i","v"],"bpm":97.5,' +
    '"follow":{"name":"Drums MIDI.mid","kick":[0,8],"snare":[4,12]}}');

  const all = Array.from({ length: 1024 }, (_, i) => i);
  const longest = BWCore.stateJson({ follow: { name: 'x'.repeat(80), kick: all, snare: all }, bpm: 123.456789 });
  assert.ok(longest.length < 9000, `longest text ${longest.length}`);
});

test('parseState turns any value into a valid state and reads its own text back unchanged', () => {
  const styles = Object.keys(Boomwright.STYLES);
  const loose = fc.oneof(fc.constantFrom(null, true, false, '', ' 7 ', '0x10', '-0', 'Infinity', 1e400, -0, [], [3]),
    fc.double(), fc.integer({ min: -5, max: 2 ** 32 }), fc.string(), fc.array(fc.integer({ min: -2, max: 1100 }), { maxLength: 6 }));
  const uiLike = fc.record({
    style: fc.oneof(fc.constantFrom(...styles), loose), mode: fc.oneof(fc.constantFrom('minor', 'major'), loose),
    bars: fc.oneof(fc.constantFrom(1, 2, 4, '4'), loose), locked: loose, key: loose, seed: loose,
    bounce: loose, slides: loose, space: loose, bpm: loose,
    chords: fc.oneof(fc.array(fc.constantFrom('i', 'bVI', 'I', 'IV', 'x', 3), { maxLength: 5 }), loose),
    follow: fc.oneof(fc.record({ name: loose, kick: loose, snare: loose }, { requiredKeys: [] }), loose),
  }, { requiredKeys: [] });
  fc.assert(fc.property(fc.oneof(uiLike, fc.anything()), (input) => {
    const ui = BWCore.parseState(input);
    assert.deepEqual(Object.keys(ui), UI_KEYS);
    assert.ok(styles.includes(ui.style));
    assert.ok(ui.mode === 'minor' || ui.mode === 'major');
    assert.ok([1, 2, 4].includes(ui.bars));
    assert.ok(ui.locked.every((b, i) => Number.isInteger(b) && b >= 0 && b < ui.bars && (i === 0 || b > ui.locked[i - 1])));
    assert.ok(Number.isInteger(ui.key) && ui.key >= 0 && ui.key <= 11);
    assert.ok(Number.isInteger(ui.seed) && ui.seed >= 0 && ui.seed <= 2147483647);
    for (const k of ['bounce', 'slides', 'space']) assert.ok(ui[k] >= 0 && ui[k] <= 1, k);
    assert.equal(ui.chords.length, ui.bars);
    assert.ok(ui.chords.every((c) => BWCore.CHORDS[ui.mode].includes(c)));
    assert.ok(ui.bpm === null || (ui.bpm >= 40 && ui.bpm <= 300));
    const text = BWCore.stateJson(ui);
    assert.equal(BWCore.stateJson(text), text);
    assert.deepEqual(BWCore.parseState(text), ui);
  }), { numRuns: 500 });
});

test('parseState never changes what it is given', () => {
  const given = { bars: 3, locked: [2, 0, 0], chords: ['x'], follow: { name: 'a!', kick: [5, 1], snare: [] } };
  const copy = structuredClone(given);
  BWCore.parseState(given);
  BWCore.stateJson(given);
  assert.deepEqual(given, copy);
});
