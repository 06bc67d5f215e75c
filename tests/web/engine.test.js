'use strict';
// Song engine: number rule, chord reader, scales and the MIDI file writer.
const test = require('node:test');
const assert = require('node:assert/strict');
const Engine = require('../../web/engine.js');

// Bytes as upper-case hex pairs separated by blanks.
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
const ascii = (text) => hex(Buffer.from(text, 'ascii'));
// A track chunk around a body given as hex pairs.
const trackChunk = (...body) => {
  const bytes = body.join(' ').split(' ');
  return ['4D 54 72 6B', hex([0, 0, bytes.length >> 8, bytes.length & 0xFF]), ...bytes].join(' ');
};

test('number rule: the standard numeric conversion, objects and unconvertible values are not numbers', () => {
  const cases = [
    [5, 5], [-0.25, -0.25], [NaN, NaN], [Infinity, Infinity],
    [' 12 ', 12], ['\n-2.5e1\t', -25], ['.5', 0.5], ['+3', 3],
    ['0x1F', 31], ['0b11', 3], ['0o17', 15], ['-0x1F', NaN], ['1_000', NaN], ['12px', NaN], ['abc', NaN],
    ['', 0], ['   ', 0], [true, 1], [false, 0], [null, 0], [undefined, NaN],
    [[], 0], [[7], 7], [['8'], 8], [[[9]], 9], [[null], 0], [[1, 2], NaN],
    [{}, NaN], [{ valueOf: () => 3 }, NaN], [new Date(0), NaN], [Object.create(null), NaN],
    [[Object.create(null)], NaN], [Symbol('x'), NaN], [() => 1, NaN]
  ];
  cases.forEach(([value, expected], k) => {
    assert.ok(Object.is(Engine.toNumber(value), expected), `case ${k}: expected ${expected}`);
  });
});

test('number rule: finiteNumber gives the fallback for infinities and non-numbers', () => {
  const cases = [['3', 3], [0, 0], [[4.5], 4.5], [Infinity, 'fb'], ['-Infinity', 'fb'], ['1e400', 'fb'], [NaN, 'fb'],
    ['x', 'fb'], [{}, 'fb'], [undefined, 'fb'], [null, 0]];
  for (const [value, expected] of cases) assert.equal(Engine.finiteNumber(value, 'fb'), expected, String(value));
});

test('scales: natural minor and major intervals in scale order', () => {
  assert.deepEqual(Engine.SCALES.major, [0, 2, 4, 5, 7, 9, 11]);
  assert.deepEqual(Engine.SCALES.minor, [0, 2, 3, 5, 7, 8, 10]);
  assert.deepEqual(Object.keys(Engine.SCALES).sort(), ['major', 'minor']);
});

test('parseRoman: root, tones and quality of numerals, decorations and suffixes', () => {
  const cases = [
    // the twelve numerals the page offers
    ['i', 0, [0, 3, 7], 'm'], ['bIII', 3, [0, 4, 7], ''], ['iv', 5, [0, 3, 7], 'm'], ['v', 7, [0, 3, 7], 'm'],
    ['bVI', 8, [0, 4, 7], ''], ['bVII', 10, [0, 4, 7], ''], ['I', 0, [0, 4, 7], ''], ['ii', 2, [0, 3, 7], 'm'],
    ['iii', 4, [0, 3, 7], 'm'], ['IV', 5, [0, 4, 7], ''], ['V', 7, [0, 4, 7], ''], ['vi', 9, [0, 3, 7], 'm'],
    // extensions and decorations
    ['V7', 7, [0, 4, 7, 10], '7'], ['vii°7', 11, [0, 3, 6, 9], 'dim7'], ['iiø7', 2, [0, 3, 6, 10], 'm7b5'],
    ['iiø', 2, [0, 3, 6, 10], 'm7b5'], ['Imaj9', 0, [0, 4, 7, 11, 14], 'maj9'], ['IVmaj7', 5, [0, 4, 7, 11], 'maj7'],
    ['V9', 7, [0, 4, 7, 10, 14], '9'], ['V7b9', 7, [0, 4, 7, 10, 13], '7b9'], ['ivadd9', 5, [0, 3, 7, 14], 'madd9'],
    ['vi6', 9, [0, 3, 7, 9], 'm6'], ['III+7', 4, [0, 4, 8, 10], 'aug7'],
    ['IVsus2', 5, [0, 2, 7], 'sus2'], ['vsus4', 7, [0, 5, 7], 'sus4'], ['Vsus47', 7, [0, 5, 7, 10], 'sus47'],
    ['vii°sus4', 11, [0, 5, 7], 'sus4'],
    ['#iv°', 6, [0, 3, 6], 'dim'], ['III+', 4, [0, 4, 8], 'aug'], ['bii', 1, [0, 3, 7], 'm'], ['bI', 11, [0, 4, 7], ''],
    // unrecognised suffixes add nothing
    ['V13', 7, [0, 4, 7], ''], ['Vm7', 7, [0, 4, 7], ''],
    // numeral order: the first numeral that fits is taken, the rest is suffix
    ['IIV', 2, [0, 4, 7], ''], ['Vi', 7, [0, 4, 7], ''], ['VII', 11, [0, 4, 7], ''], ['ivi', 5, [0, 3, 7], 'm']
  ];
  for (const [sym, root, tones, quality] of cases) {
    const chord = Engine.parseRoman(sym);
    assert.deepEqual({ ...chord, tones: [...chord.tones] }, { sym, root, tones, quality }, sym);
  }
});

test('parseRoman: unreadable symbols throw "bad chord <sym>" every time and are not cached', () => {
  for (const sym of ['x', '', 'b', '7', 'H7', '#', 'bb', 'I\n', 'V\r7', 'i\u2028', ' i', 'ı']) {
    for (let attempt = 0; attempt < 2; attempt++) {
      assert.throws(() => Engine.parseRoman(sym), { message: 'bad chord ' + sym }, JSON.stringify(sym));
    }
  }
  assert.throws(() => Engine.parseRoman(5), { message: 'bad chord 5' });
});

test('parseRoman: one shared parsed chord per symbol, protected from callers', () => {
  const first = Engine.parseRoman('bVII');
  assert.equal(Engine.parseRoman('bVII'), first);
  assert.throws(() => { first.tones.push(3); }, TypeError);
  assert.throws(() => { first.root = 1; }, TypeError);
  assert.deepEqual([...Engine.parseRoman('bVII').tones], [0, 4, 7]);
});

// ---- MIDI writer ---------------------------------------------------------------------------------

const song = (fields) => ({ title: 'T', bpm: 120, bars: 1, sections: [], parts: [], ...fields });
const tempoBytes = (bytes) => {
  const text = hex(bytes);
  const at = text.indexOf('FF 51 03 ');
  return text.slice(at + 9, at + 17);
};

test('toMidi: tempo in microseconds per quarter, rounded', () => {
  const cases = [[140, '06 8A 1B'], [142, '06 72 87'], [150, '06 1A 80'], [160, '05 B8 D8'], [90, '0A 2C 2B'],
    [100, '09 27 C0'], [40, '16 E3 60'], [300, '03 0D 40'], [123.4, '07 6B 50']];
  for (const [bpm, bytes] of cases) assert.equal(tempoBytes(Engine.toMidi(song({ bpm }))), bytes, `${bpm} bpm`);
});

test('toMidi: every track ends at the song end, rounded to a tick, 0 without bars', () => {
  const cases = [[1, '8F 00'], [2, '9E 00'], [4, 'BC 00'], [0.5001, '87 40'], [undefined, '00'], ['x', '00']];
  for (const [bars, delta] of cases) {
    const text = hex(Engine.toMidi(song({ bars, parts: [{ name: 'p', ch: 0, notes: [] }] })));
    const ends = text.split(' FF 2F 00').slice(0, -1).map((before) => before.slice(-delta.length));
    assert.deepEqual(ends, [delta, delta], `bars ${bars}`);
  }
});

test('toMidi: full layout of a song with two sections and two parts', () => {
  const input = song({
    title: 'Bé\u{1F600}',
    bars: 1,
    sections: [{ type: 'intro', start: 0 }, { type: 'chorus', start: 1 }],
    parts: [
      // unsorted; the later note starts where the earlier ends and has a length below the minimum
      { name: 'bass', ch: 0, notes: [{ t: 480, d: 0, n: 40, v: 90 }, { t: 0, d: 480, n: 36, v: 100 }] },
      // a note-off past the song end moves the end of track with it
      { name: 'drum', ch: 9, notes: [{ t: 0, d: 3000, n: 36, v: 127 }] }
    ]
  });
  const frozen = structuredClone(input);
  const expected = [
    '4D 54 68 64 00 00 00 06 00 01 00 03 01 E0',
    trackChunk('00 FF 03 03 42 3F 3F', '00 FF 51 03 07 A1 20', '00 FF 58 04 04 02 18 08',
      '00 FF 06 05', ascii('Intro'), '8F 00 FF 06 06', ascii('Chorus'), '00 FF 2F 00'),
    trackChunk('00 FF 03 04', ascii('bass'), '00 90 24 64', '83 60 80 24 00', '00 90 28 5A', '0A 80 28 00',
      '8B 16 FF 2F 00'),
    trackChunk('00 FF 03 04', ascii('drum'), '00 99 24 7F', '97 38 89 24 00', '00 FF 2F 00')
  ].join(' ');
  const bytes = Engine.toMidi(input);
  assert.ok(bytes instanceof Uint8Array);
  assert.equal(hex(bytes), expected);
  assert.deepEqual(input, frozen);
});

test('toMidi: variable-length deltas and events on one tick', () => {
  const notes = [
    { t: 0, d: 127, n: 36, v: 1 }, // off after 7F
    { t: 255, d: 233, n: 37, v: 2 }, // on after 81 00, off after 81 69
    { t: 2097640, d: 10, n: 38, v: 3 }, // on after 2^21 = 81 80 80 00
    { t: 2097640, d: 10, n: 39, v: 4 } // same tick: ons keep their order, offs too
  ];
  const body = hex(Engine.toMidi(song({ parts: [{ name: '', ch: 0, notes }] }))).split('4D 54 72 6B')[2].slice(13);
  assert.equal(body, ['00 FF 03 00', '00 90 24 01', '7F 80 24 00', '81 00 90 25 02', '81 69 80 25 00',
    '81 80 80 00 90 26 03', '00 90 27 04', '0A 80 26 00', '00 80 27 00', '00 FF 2F 00'].join(' '));
});
