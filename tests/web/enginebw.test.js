'use strict';
// Pattern engine: reference patterns, option cleaning, chord timeline, locks, following, invariants over
// random options, and its MIDI files read back by an independent reader (Debian's python3-mido).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');
const fc = require('fast-check');
const Engine = require('../../web/engine.js');
const B = require('../../web/enginebw.js');

const STYLE_IDS = ['trap', 'drill', 'plugg', 'rage', 'boombap', 'detroit'];
const REF1 = { style: 'trap', key: 9, mode: 'minor', bars: 2, seed: 1, chords: ['i', 'i'], bounce: 0.5, slides: 0.5, space: 0.5 };
const REF1_NOTES = [[0, 233, 33, 112, false], [360, 557, 45, 96, false], [1200, 314, 33, 96, false],
  [1680, 152, 33, 96, false], [1920, 770, 33, 112, false], [2640, 314, 45, 100, true], [3120, 476, 33, 96, false]];
const REF2 = {
  style: 'trap', key: 0, mode: 'minor', bars: 2, seed: 263,
  chords: [{ sym: 'i', at: 0, len: 8 }, { sym: 'bVI', at: 8, len: 8 }], bounce: 0.6, slides: 0.8, space: 0.3
};

// Notes as [t, d, n, v, slide].
const rows = (pattern) => pattern.notes.map((x) => [x.t, x.d, x.n, x.v, x.slide]);
const spans = (chords) => chords.map((c) => [c.sym, c.at, c.len]);
const mod12 = (x) => ((x % 12) + 12) % 12;
const rootNote = (pc) => 33 + mod12(pc - 33);

test('loads as a plain page script binding globals, and in Node sharing the number helpers', () => {
  const source = (file) => fs.readFileSync(path.join(__dirname, '../../web', file), 'utf8');
  const page = vm.createContext({});
  vm.runInContext(source('engine.js'), page);
  vm.runInContext(source('enginebw.js'), page);
  const { Engine: PageEngine, Boomwright: PageBoomwright } = vm.runInContext('({ Engine, Boomwright })', page);
  assert.equal(PageBoomwright.toNumber, PageEngine.toNumber);
  assert.equal(PageBoomwright.finiteNumber, PageEngine.finiteNumber);
  assert.equal(JSON.stringify(PageBoomwright.generate(REF2)), JSON.stringify(B.generate(REF2)));

  assert.equal(B.toNumber, Engine.toNumber);
  assert.equal(B.finiteNumber, Engine.finiteNumber);
  assert.deepEqual([B.STEP, B.BAR, B.STEPS], [120, 1920, 16]);
});

test('style table: ids in screen order with their display names and tempos', () => {
  assert.deepEqual(Object.entries(B.STYLES).map(([id, s]) => [id, s.name, s.bpm, s.grid.length]), [
    ['trap', 'Trap', 140, 16], ['drill', 'Drill', 142, 16], ['plugg', 'Plugg', 150, 16],
    ['rage', 'Rage', 160, 16], ['boombap', 'Boom Bap', 90, 16], ['detroit', 'Detroit', 100, 16]]);
  assert.deepEqual([0, 1, 2, 3, 4, 8, 12, 15].map(B.isWeak), [false, true, true, true, false, false, false, true]);
});

test('reference patterns note for note', () => {
  const cases = [
    ['reference 1', REF1, [['i', 0, 16], ['i', 16, 16]], REF1_NOTES],
    ['no options: reference 1 in C minor', undefined, [['i', 0, 16], ['i', 16, 16]],
      REF1_NOTES.map(([t, d, n, v, s]) => [t, d, n + 3, v, s])],
    ['reference 2', REF2, [['i', 0, 8], ['bVI', 8, 8], ['i', 16, 8], ['bVI', 24, 8]], [
      [0, 570, 36, 112, false], [720, 183, 36, 96, false], [960, 410, 44, 104, false], [1320, 473, 56, 100, true],
      [1920, 280, 36, 112, false], [2280, 280, 31, 96, false], [2640, 183, 38, 96, false], [2880, 570, 44, 104, false],
      [3600, 170, 56, 96, false], [3720, 100, 36, 100, true]]],
    ['reference 1, seed 2', { ...REF1, seed: 2 }, [['i', 0, 16], ['i', 16, 16]], [
      [0, 881, 33, 112, false], [1320, 314, 33, 96, false], [1800, 100, 33, 96, false],
      [1920, 800, 33, 112, false], [3120, 476, 33, 96, false]]],
    // step 14: rule (a) into C while the note before is C already, so an octave up
    ['slide into the next root an octave up', { style: 'drill', bars: 1, seed: 124, key: 0, slides: 1,
      chords: [{ sym: 'i', at: 0, len: 4 }, { sym: 'iv', at: 4, len: 4 }] },
    [['i', 0, 4], ['iv', 4, 4], ['i', 8, 4], ['iv', 12, 4]], [
      [0, 314, 36, 112, false], [480, 314, 41, 104, false], [960, 314, 36, 104, false], [1440, 100, 41, 104, false],
      [1560, 170, 36, 96, false], [1680, 152, 48, 100, true]]],
    // step 14: passing note B-flat, the third candidate (D, E-flat, B-flat), placed below the root
    ['passing note below the root', { style: 'plugg', bars: 1, seed: 32, key: 0, chords: ['i'] }, [['i', 0, 16]], [
      [0, 770, 36, 112, false], [720, 290, 48, 100, true], [960, 476, 36, 100, true], [1680, 152, 34, 96, false]]]
  ];
  for (const [name, opts, chords, notes] of cases) {
    const p = B.generate(opts);
    assert.deepEqual(spans(p.chords), chords, name);
    assert.deepEqual(rows(p), notes, name);
    for (const x of p.notes) assert.equal(x.step * 120, x.t, name);
  }
  const p1 = B.generate();
  assert.deepEqual([p1.style, p1.bars, p1.seed, p1.key, p1.mode, p1.bpm], ['trap', 2, 1, 0, 'minor', 140]);
  assert.deepEqual(B.generate(REF2).notes.map((x) => x.passing), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((k) => k === 6));
});

test('bar streams do not depend on the bar count', () => {
  const p = B.generate({ ...REF1, bars: 4, chords: ['i', 'i', 'i', 'i'] });
  assert.deepEqual(rows(p).slice(0, 7).map((r) => r.slice(2)), REF1_NOTES.map((r) => r.slice(2)));
  assert.deepEqual(rows(p).slice(0, 4), REF1_NOTES.slice(0, 4));
});

test('locked bars keep the previous notes and write the others from their own streams', () => {
  const prev = B.generate(REF1);
  const snapshot = structuredClone(prev);
  const bar0 = B.generate({ ...REF1, seed: 2, locked: [0], prev });
  assert.deepEqual(rows(bar0), [...REF1_NOTES.slice(0, 4), [1920, 800, 33, 112, false], [3120, 476, 33, 96, false]]);
  assert.deepEqual(rows(bar0).slice(4), rows(B.generate({ ...REF1, seed: 2 })).slice(3));
  const bar1 = B.generate({ ...REF1, seed: 2, locked: [1], prev });
  assert.deepEqual(rows(bar1), [[0, 881, 33, 112, false], [1320, 314, 33, 96, false], [1800, 100, 33, 96, false],
    ...REF1_NOTES.slice(4)]);
  assert.deepEqual(prev, snapshot);

  // A previous bar 0 without a note on step 0 leaves step 0 empty.
  const sparse = { ...prev, notes: prev.notes.filter((x) => x.t !== 0) };
  assert.deepEqual(B.generate({ ...REF1, seed: 2, locked: [0], prev: sparse }).notes[0].t, 360);

  // Locks need a previous pattern of the same bar count; otherwise the whole pattern is new.
  const fresh = B.generate({ ...REF1, seed: 2 });
  for (const opts of [{ locked: [0] }, { locked: [0], prev: B.generate({ ...REF1, bars: 4 }) },
    { locked: [0], prev: { bars: 2 } }, { locked: [5, -1, 0.5], prev }, { locked: 0, prev }, { prev }]) {
    assert.deepEqual(B.generate({ ...REF1, seed: 2, ...opts }), fresh, JSON.stringify(Object.keys(opts)));
  }
});

test('kept notes: placed on the nearest step, pitch and fields kept, slides re-checked, lengths recomputed', () => {
  const prev = {
    bars: 2,
    notes: [
      { t: 0, d: 5, n: 33, v: 112, slide: false, passing: false, step: 0 },
      { t: 1859, d: 1, n: 70, v: 50, slide: true, extra: 'x' }, // step 15; slide not legal
      { t: 1860, n: 45, v: 90, slide: true }, // step 16 (15.5 rounds up); no slide on a bar's first step
      null, { t: 'x', n: 40 }, { t: 3900, n: 40 }, // not placeable or outside the pattern
      { t: 3700, n: 57, v: 80, slide: 1 }, // step 31: root-octave glide stays
      { t: 3839, n: 45, v: 70, slide: true } // step 32, the loop's end: an octave glide, but not on a bar's start
    ]
  };
  const snapshot = structuredClone(prev);
  const p = B.generate({ ...REF1, locked: [0, '1'], prev });
  assert.deepEqual(p.notes, [
    { t: 0, d: 1245, n: 33, v: 112, slide: false, passing: false, step: 0 },
    { t: 1859, d: 100, n: 70, v: 50, slide: false, extra: 'x', step: 15 },
    { t: 1860, n: 45, v: 90, slide: false, step: 16, d: 1890 },
    { t: 3700, n: 57, v: 80, slide: true, step: 31, d: 100 },
    { t: 3839, n: 45, v: 70, slide: false, step: 32, d: 100 }
  ]);
  assert.deepEqual(prev, snapshot);

  // A kept note rounded onto a new note's step comes after it.
  const late = B.generate({ ...REF1, locked: [0], prev: { bars: 2, notes: [{ t: 0, n: 33 }, { t: 1900, n: 50 }] } });
  assert.deepEqual(late.notes.slice(0, 3).map((x) => [x.t, x.step, x.n]), [[0, 0, 33], [1920, 16, 33], [1900, 16, 50]]);

  // At Space 1 a 240-tick gap gives 84 - 10, raised to 100.
  const spaced = B.generate({ ...REF1, space: 1, locked: [0, 1], prev: { bars: 2, notes: [{ t: 0, n: 33 }, { t: 240, n: 33 }] } });
  assert.deepEqual(spaced.notes.map((x) => x.d), [100, 1250]);
});

test('slides of kept notes: root-octave glides and slides into the next root only', () => {
  // Chords i and iv in A minor: roots A (9) and D (2), changes at steps 16 and 32 (the loop's end).
  const cases = [
    [33, 38, 13, false, 'three steps before the change'], [33, 38, 14, true, 'two steps before the change'],
    [33, 50, 15, true, 'one step before, an octave up'], [38, 33, 30, true, 'into the first chord across the loop'],
    [38, 33, 29, false, 'three steps before the loop end'], [33, 45, 5, true, 'octave up on the root'],
    [45, 33, 5, true, 'octave down on the root'], [33, 57, 5, false, 'two octaves'],
    [40, 52, 5, false, 'octave off the root'], [38, 38, 14, false, 'same pitch'], [26, 38, 16, false, 'first step of a bar'],
    [null, 45, 5, false, 'no note before']
  ];
  for (const [before, n, step, slides, name] of cases) {
    const notes = [...(before === null ? [] : [{ t: (step - 1) * 120, n: before, v: 96 }]), { t: step * 120, n, v: 96, slide: true }];
    const p = B.generate({ ...REF1, chords: ['i', 'iv'], locked: [0, 1], prev: { bars: 2, notes } });
    assert.equal(p.notes[p.notes.length - 1].slide, slides, name);
  }
});

test('chord timeline: symbols per bar or spans, unreadable ones skipped, repeated to fill the pattern', () => {
  const cases = [
    ['skipped symbol keeps bars', ['i', 'x', 'bVI'], 4, 'minor', [['i', 0, 32], ['bVI', 32, 16], ['i', 48, 16]]],
    ['nothing readable: tonic', ['x', 'y'], 2, 'major', [['I', 0, 16], ['I', 16, 16]]],
    ['empty list: tonic', [], 1, 'minor', [['i', 0, 16]]],
    ['not a list: tonic', 'iv', 1, 'major', [['I', 0, 16]]],
    ['first span wins on one step', [{ sym: 'iv', at: 4 }, { sym: 'v', at: 4 }, { sym: 'i', at: 0, len: 4 }], 2, 'minor',
      [['i', 0, 4], ['iv', 4, 16], ['i', 20, 4], ['iv', 24, 8]]],
    ['first stretched back to 0', [{ sym: 'iv', at: 6, len: 4 }], 1, 'minor', [['iv', 0, 10], ['iv', 10, 6]]],
    ['loose span values', [{ sym: 'v', at: '8', len: '0x4' }, { sym: 5 }, null, 'i', { sym: 'bVI', at: 32 },
      { sym: 'iv', at: -3, len: Infinity }], 2, 'minor', [['iv', 0, 8], ['v', 8, 8], ['iv', 16, 8], ['v', 24, 8]]],
    ['tiny and zero lengths', [{ sym: 'i', len: 0.5 }, { sym: 'iv', at: 1, len: 0 }], 1, 'minor', [['i', 0, 1], ['iv', 1, 15]]],
    ['span beyond the pattern', [{ sym: 'i', at: 0, len: 100 }], 2, 'minor', [['i', 0, 32]]],
    ['per bar beyond the pattern', ['i', 'iv', 'v'], 1, 'minor', [['i', 0, 16]]]
  ];
  for (const [name, chords, bars, mode, expected] of cases) {
    const opts = { chords };
    const snapshot = structuredClone(opts);
    assert.deepEqual(spans(B.chordTimeline(opts, bars, 0, mode)), expected, name);
    assert.deepEqual(spans(B.generate({ chords, bars, mode }).chords), expected, name);
    assert.deepEqual(opts, snapshot, name);
  }
  const [v7] = B.chordTimeline({ chords: ['V7'] }, 1, 9, 'minor');
  assert.deepEqual([v7.root, v7.tones], [4, [4, 8, 11, 2]]);
});

test('options are cleaned by the number rule and their defaults', () => {
  const fields = (opts) => {
    const p = B.generate(opts);
    return [p.style, p.bars, p.key, p.mode, p.seed];
  };
  const cases = [
    [{}, ['trap', 2, 0, 'minor', 1]],
    [{ style: 'rage', bars: '4', key: 14, mode: 'major', seed: -1 }, ['rage', 4, 2, 'major', 4294967295]],
    [{ style: 'Trap', bars: 3, key: -1, mode: 'Major', seed: 2 ** 32 + 5 }, ['trap', 2, 11, 'minor', 5]],
    [{ style: 'constructor', bars: [1], key: ' 0x3 ', seed: 3.7 }, ['trap', 1, 3, 'minor', 3]],
    [{ style: 7, bars: 'x', key: -0.5, seed: '12' }, ['trap', 2, 11, 'minor', 12]],
    [{ key: null, seed: null }, ['trap', 2, 0, 'minor', 0]],
    [{ key: Infinity, seed: Infinity }, ['trap', 2, 0, 'minor', 1]],
    [{ key: {}, seed: NaN, bars: null }, ['trap', 2, 0, 'minor', 1]],
    [{ key: [5], seed: 'x' }, ['trap', 2, 5, 'minor', 1]]
  ];
  for (const [opts, expected] of cases) assert.deepEqual(fields(opts), expected, JSON.stringify(opts));
  for (const opts of [null, 5, 'trap', []]) assert.deepEqual(B.generate(opts), B.generate(), String(opts));
});

test('sliders and step lists read loose values as the number rule says', () => {
  const base = { style: 'drill', bars: 4, key: 4, seed: 77, chords: ['i', 'iv', 'bVI', 'v'] };
  const prev = B.generate({ ...base, seed: 78 });
  // [given, same pattern as, different pattern from]
  const cases = [
    [{ bounce: null }, { bounce: 0.5 }, { bounce: 0 }],
    [{ bounce: '' }, { bounce: 0 }, { bounce: 0.5 }],
    [{ bounce: [0.9] }, { bounce: 0.9 }, { bounce: 0.5 }],
    [{ bounce: -3 }, { bounce: 0 }, { bounce: 0.5 }],
    [{ space: 7 }, { space: 1 }, { space: 0.5 }],
    [{ space: '0x1' }, { space: 1 }, { space: 0.5 }],
    [{ slides: Infinity }, { slides: 0.5 }, { slides: 1 }],
    [{ slides: true }, { slides: 1 }, { slides: 0.5 }],
    [{ kick: ['3', [5], 'x', 99, -1, 2.5, null] }, { kick: [3, 5, 0] }, { kick: [3, 0] }],
    [{ snare: [' 3 ', '0b10011'] }, { snare: [3, 19] }, {}],
    [{ locked: ['1', '0x3'], prev }, { locked: [1, 3], prev }, {}],
    [{ kick: 'x', snare: {} }, {}, { kick: [] }]
  ];
  for (const [given, same, other] of cases) {
    const name = JSON.stringify(given);
    assert.deepEqual(B.generate({ ...base, ...given }), B.generate({ ...base, ...same }), name);
    assert.notDeepEqual(B.generate({ ...base, ...given }), B.generate({ ...base, ...other }), name);
  }
});

test('kick and snare following', () => {
  const steps = (opts) => B.generate({ ...REF1, ...opts }).notes.map((x) => x.step);
  // An empty kick list still replaces the grid rule.
  assert.deepEqual(steps({ kick: [], snare: [] }), [0, 3, 16, 22, 26]);
  assert.deepEqual(steps({ kick: [5, 9, 31], snare: [] }), [0, 3, 5, 9, 16, 22, 26, 31]);
  assert.deepEqual(steps({ kick: [-1, 32, 100] }), steps({ kick: [] }));
  // Pick-ups: hit draws below 0.35 × density.
  assert.deepEqual(steps({ style: 'rage', seed: 2, bounce: 1, space: 0, kick: [] }), [0, 2, 15, 16, 20, 26, 28]);
  // The snare beats the kick and the chord changes, but not step 0.
  assert.deepEqual(steps({ kick: [5, 9], snare: [0, 5, 16] }), [0, 3, 9, 22, 26]);
  const changes = { ...REF2, kick: [], snare: [0, 8, 24] };
  assert.deepEqual(B.generate(changes).notes.filter((x) => x.step % 8 === 0).map((x) => x.step), [0, 16]);
});

test('Bounce 1 and Space 0 make every step with a grid value of 0.65 or more certain', () => {
  for (const id of STYLE_IDS) {
    const sure = B.STYLES[id].grid.map((g, s) => (g >= 0.65 ? s : -1)).filter((s) => s >= 0);
    for (let seed = 0; seed < 40; seed++) {
      const p = B.generate({ style: id, bars: 4, seed, bounce: 1, space: 0 });
      const hit = new Set(p.notes.map((x) => x.step));
      for (let bar = 0; bar < 4; bar++) for (const s of sure) assert.ok(hit.has(bar * 16 + s), `${id} ${seed} ${s}`);
    }
  }
});

// ---- Invariants over random options ---------------------------------------------------------------

const junk = fc.constantFrom(undefined, null, '', 'x', NaN, Infinity, -Infinity, {}, [], true, false);
const symbol = fc.constantFrom('i', 'bIII', 'iv', 'v', 'bVI', 'bVII', 'I', 'ii', 'iii', 'IV', 'V', 'vi',
  'V7', 'iiø7', '#iv°', 'Imaj9', 'x', '', 'H7', ' i');
const loose = (arb) => fc.oneof(arb, junk, arb.map(String));
const span = fc.record({
  sym: fc.oneof({ weight: 4, arbitrary: symbol }, junk),
  at: loose(fc.integer({ min: -5, max: 70 })),
  len: loose(fc.integer({ min: -2, max: 40 }))
}, { requiredKeys: ['sym'], noNullPrototype: true });
const stepList = (max) => fc.oneof(
  fc.array(fc.oneof(fc.integer({ min: -2, max: max }), fc.constantFrom('3', 2.5, null, [7])), { maxLength: 24 }),
  fc.constant(undefined), junk);
const editedNote = fc.record({
  t: fc.integer({ min: -10, max: 7700 }), d: fc.integer({ min: 0, max: 2000 }), n: fc.integer({ min: 0, max: 127 }),
  v: fc.integer({ min: 1, max: 127 }), slide: fc.boolean()
}, { noNullPrototype: true });
const prevRecipe = fc.oneof(
  fc.constant(undefined), junk,
  fc.record({
    style: fc.constantFrom(...STYLE_IDS), bars: fc.constantFrom(1, 2, 4), seed: fc.nat(),
    edits: fc.array(editedNote, { maxLength: 6 }), keepGenerated: fc.boolean()
  }, { noNullPrototype: true }));
const options = fc.record({
  style: fc.oneof({ weight: 4, arbitrary: fc.constantFrom(...STYLE_IDS) }, junk, fc.string()),
  bars: fc.oneof({ weight: 4, arbitrary: fc.constantFrom(1, 2, 4) }, loose(fc.integer({ min: -1, max: 5 }))),
  key: loose(fc.integer({ min: -30, max: 30 })),
  mode: fc.oneof(fc.constantFrom('major', 'minor', 'Major'), junk),
  chords: fc.oneof(fc.array(symbol, { maxLength: 6 }), fc.array(fc.oneof(span, junk), { maxLength: 6 }), junk),
  seed: fc.oneof(fc.nat(), fc.integer(), fc.double(), junk, fc.nat().map(String)),
  bounce: fc.oneof(fc.double({ min: -0.5, max: 1.5 }), junk, fc.constant('0.3')),
  slides: fc.oneof(fc.double({ min: -0.5, max: 1.5 }), junk, fc.constant('0.9')),
  space: fc.oneof(fc.double({ min: -0.5, max: 1.5 }), junk, fc.constant('0.1')),
  locked: fc.oneof(fc.array(fc.oneof(fc.integer({ min: -1, max: 4 }), fc.constantFrom('1', 0.5)), { maxLength: 4 }), junk),
  prev: prevRecipe,
  kick: stepList(70),
  snare: stepList(70)
}, { requiredKeys: [], noNullPrototype: true }).map((opts) => {
  const recipe = opts.prev;
  if (!recipe || typeof recipe !== 'object' || !('edits' in recipe)) return opts;
  const made = B.generate({ style: recipe.style, bars: recipe.bars, seed: recipe.seed });
  return { ...opts, prev: { ...made, notes: [...(recipe.keepGenerated ? made.notes : []), ...recipe.edits] } };
});

// The bars that are locked with an applicable previous pattern, as the options table gives them.
function lockedBars(opts, bars) {
  const prev = opts.prev;
  if (!prev || typeof prev !== 'object' || !Array.isArray(prev.notes) || Engine.toNumber(prev.bars) !== bars) return new Set();
  if (!Array.isArray(opts.locked)) return new Set();
  return new Set(opts.locked.map(Engine.toNumber).filter((b) => Number.isInteger(b) && b >= 0 && b < bars));
}

function stepSet(list, total) {
  if (!Array.isArray(list)) return null;
  return new Set(list.map(Engine.toNumber).filter((s) => Number.isInteger(s) && s >= 0 && s < total));
}

function checkInvariants(opts, p) {
  assert.ok(STYLE_IDS.includes(p.style) && [1, 2, 4].includes(p.bars) && ['major', 'minor'].includes(p.mode));
  assert.ok(Number.isInteger(p.key) && p.key >= 0 && p.key < 12);
  assert.ok(Number.isInteger(p.seed) && p.seed >= 0 && p.seed < 2 ** 32);
  assert.equal(p.bpm, B.STYLES[p.style].bpm);
  const total = p.bars * 16;

  // Chords: sorted, from 0, no gaps or overlaps, ending at the total, every one readable.
  let at = 0;
  for (const c of p.chords) {
    assert.deepEqual(Object.keys(c), ['sym', 'at', 'len']);
    assert.equal(c.at, at);
    assert.ok(Number.isInteger(c.len) && c.len >= 1);
    Engine.parseRoman(c.sym);
    at += c.len;
  }
  assert.equal(at, total);
  const chordOf = (step) => p.chords.filter((c) => c.at <= step).pop();
  const rootOf = (c) => rootNote(p.key + Engine.parseRoman(c.sym).root);

  const locked = lockedBars(opts, p.bars);
  const kept = (x) => locked.has(Math.floor(x.t / 1920));
  const kick = stepSet(opts.kick, total);
  const snare = stepSet(opts.snare, total) || new Set();
  const newSteps = new Set();
  p.notes.forEach((x, k) => {
    const before = p.notes[k - 1];
    const after = p.notes[k + 1];
    if (before) assert.ok(x.step >= before.step, 'ascending steps');
    if (kept(x)) {
      assert.ok(opts.prev.notes.some((y) => y && y.t === x.t && y.n === x.n), 'kept note keeps its pitch');
    } else {
      assert.ok(Number.isInteger(x.step) && x.step >= 0 && x.step < total);
      assert.equal(x.t, x.step * 120);
      assert.ok(!newSteps.has(x.step), 'one new note per step');
      newSteps.add(x.step);
      assert.ok(x.n >= 24 && x.n <= 60, 'new note range');
      assert.ok(!snare.has(x.step) || x.step === 0, 'snare steps stay free');
      if (!before || chordOf(before.step).at !== chordOf(x.step).at) assert.equal(x.n, rootOf(chordOf(x.step)));
    }
    if (x.slide) {
      assert.ok(before && x.step % 16 !== 0 && x.n !== before.n, 'legal slide');
    }
    if (after && after.slide) assert.equal(x.d, after.t - x.t + 50);
    else assert.ok(x.d >= 100);
  });

  const free = (s) => !locked.has(Math.floor(s / 16)) && !snare.has(s);
  if (!locked.has(0)) {
    assert.deepEqual([p.notes[0].step, p.notes[0].v, p.notes[0].n], [0, 112, rootOf(p.chords[0])]);
  }
  for (const c of p.chords) if (free(c.at)) assert.ok(newSteps.has(c.at), 'chord change sounds');
  for (let s = 0; s < total; s++) {
    const must = kick ? kick.has(s) : s % 16 === 0;
    if (must && free(s)) assert.ok(newSteps.has(s), kick ? 'kick step sounds' : 'bar start sounds');
  }
  const expectedKept = locked.size === 0 ? 0
    : opts.prev.notes.filter((y) => y && typeof y === 'object' && Number.isFinite(Engine.toNumber(y.t)) && kept(y)).length;
  assert.equal(p.notes.filter(kept).length, expectedKept, 'every note of a locked bar is kept');
}

test('invariants hold over random options; same options give the same pattern; inputs unchanged', () => {
  fc.assert(fc.property(options, (opts) => {
    const snapshot = structuredClone(opts);
    const p = B.generate(opts);
    assert.deepEqual(opts, snapshot);
    assert.deepEqual(B.generate(structuredClone(opts)), p);
    checkInvariants(opts, p);
    const made = structuredClone(p);
    B.toMidi(p);
    assert.deepEqual(p, made);
  }), { numRuns: 3000 });
});

// ---- MIDI pattern files ---------------------------------------------------------------------------

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
const ascii = (text) => hex(Buffer.from(text, 'ascii'));

test('reference MIDI file of reference pattern 1 at 140 bpm, byte for byte', () => {
  const pattern = B.generate(REF1);
  const snapshot = structuredClone(pattern);
  const expected = [
    '4D 54 68 64 00 00 00 06 00 01 00 02 01 E0',
    '4D 54 72 6B 00 00 00 2B', '00 FF 03 0A', ascii('Boomwright'), '00 FF 51 03 06 8A 1B',
    '00 FF 58 04 04 02 18 08', '00 FF 06 05', ascii('Verse'), '9E 00 FF 2F 00',
    '4D 54 72 6B 00 00 00 4E', '00 FF 03 03', ascii('808'),
    '00 90 21 70', '81 69 80 21 00', '7F 90 2D 60', '84 2D 80 2D 00', '82 1B 90 21 60', '82 3A 80 21 00',
    '81 26 90 21 60', '81 18 80 21 00', '58 90 21 70', '85 50 90 2D 64', '32 80 21 00', '82 08 80 2D 00',
    '81 26 90 21 60', '83 5C 80 21 00', '81 74 FF 2F 00'
  ].join(' ');
  const bytes = B.toMidi(pattern, { bpm: 140, title: 'Boomwright' });
  assert.equal(bytes.length, 151);
  assert.equal(hex(bytes), expected);
  assert.equal(hex(B.toMidi(pattern)), expected, 'defaults: the pattern tempo and the title Boomwright');
  assert.deepEqual(pattern, snapshot);
});

test('toMidi: tempo and title choice, and the end of track', () => {
  const pattern = B.generate({ ...REF1, style: 'rage' });
  const tempo = (opts) => hex(B.toMidi(pattern, opts)).split('FF 51 03 ')[1].slice(0, 8);
  const cases = [[undefined, '05 B8 D8'], [{ bpm: 0 }, '05 B8 D8'], [{ bpm: null }, '05 B8 D8'], [{ bpm: 'fast' }, '05 B8 D8'],
    [{ bpm: 123.4 }, '07 6B 50'], [{ bpm: '90' }, '0A 2C 2B'], [{ bpm: -90 }, '05 B8 D8']];
  for (const [opts, bytes] of cases) assert.equal(tempo(opts), bytes, JSON.stringify(opts));
  assert.equal(tempo(undefined), tempo({}));
  assert.equal(hex(B.toMidi({ ...pattern, bpm: undefined })).split('FF 51 03 ')[1].slice(0, 8), '06 8A 1B');

  // The conductor's name: its length byte (byte 25 of the file) and the name's bytes.
  const name = (opts) => {
    const bytes = B.toMidi(pattern, opts);
    return hex(bytes.subarray(25, 26 + bytes[25]));
  };
  assert.equal(name({ title: 'Bé\u{1F600}x' }), '04 42 3F 3F 78');
  assert.equal(name({ title: 'Verse 2' }), '07 ' + ascii('Verse 2'));
  for (const title of ['', 5, null]) assert.equal(name({ title }), '0A ' + ascii('Boomwright'), String(title));

  const noteTrack = (p) => hex(B.toMidi(p)).split('4D 54 72 6B')[2];
  const one = { style: 'trap', bars: 1, bpm: 140, notes: [{ t: 0, d: 1910, n: 33, v: 112, slide: false, passing: true }] };
  assert.ok(noteTrack(one).endsWith('8E 76 80 21 00 0A FF 2F 00'), 'last note 10 ticks before the end');
  const four = { ...one, bars: 4, notes: [{ t: 0, d: 100, n: 33, v: 112 }, { t: 100, d: 100, n: 35, v: 96, slide: true }] };
  assert.ok(noteTrack(four).endsWith('00 90 21 70 64 80 21 00 00 90 23 60 64 80 23 00 BA 38 FF 2F 00'),
    'off before on on one tick; 4 bars end at 7680');
});

// The python that has Debian's mido, and the files read back by it.
function midoPython() {
  for (const candidate of ['/usr/bin/python3', 'python3']) {
    try {
      execFileSync(candidate, ['-c', 'import mido'], { stdio: 'ignore' });
      return candidate;
    } catch (e) { /* next candidate */ }
  }
  assert.fail('python3 with mido is missing: apt-get install -y python3-mido');
}

function readBack(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bw-midi-'));
  try {
    const paths = files.map((bytes, k) => {
      const file = path.join(dir, `${k}.mid`);
      fs.writeFileSync(file, bytes);
      return file;
    });
    const reader = path.join(__dirname, 'tools', 'read_midi.py');
    return JSON.parse(execFileSync(midoPython(), [reader, ...paths], { maxBuffer: 64 << 20 }).toString());
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function checkReadBack(midi, pattern, bpm, title) {
  const end = pattern.bars * 1920;
  assert.equal(midi.type, 1);
  assert.equal(midi.ticks_per_beat, 480);
  assert.equal(midi.tracks.length, 2);
  assert.deepEqual(midi.tracks[0], [
    { type: 'track_name', name: title, tick: 0 },
    { type: 'set_tempo', tempo: Math.round(60000000 / bpm), tick: 0 },
    { type: 'time_signature', numerator: 4, denominator: 4, clocks_per_click: 24, notated_32nd_notes_per_beat: 8, tick: 0 },
    { type: 'marker', text: 'Verse', tick: 0 },
    { type: 'end_of_track', tick: end }
  ]);
  const track = midi.tracks[1];
  assert.deepEqual(track[0], { type: 'track_name', name: '808', tick: 0 });
  const byKey = (a, b) => a.tick - b.tick || a.type.localeCompare(b.type) || a.note - b.note || a.velocity - b.velocity;
  const expected = pattern.notes.flatMap((x) => [
    { type: 'note_on', note: x.n, velocity: x.v, channel: 0, tick: x.t },
    { type: 'note_off', note: x.n, velocity: 0, channel: 0, tick: x.t + Math.max(10, x.d) }
  ]);
  const notes = track.slice(1, -1);
  assert.deepEqual([...notes].sort(byKey), [...expected].sort(byKey));
  notes.forEach((e, k) => {
    const next = notes[k + 1];
    if (next) assert.ok(e.tick < next.tick || (e.tick === next.tick && !(e.type === 'note_on' && next.type === 'note_off')));
  });
  const lastOff = Math.max(0, ...expected.map((e) => e.tick));
  assert.deepEqual(track[track.length - 1], { type: 'end_of_track', tick: Math.max(end, lastOff) });
}

test('every pattern file reads back in an independent MIDI reader', () => {
  const samples = fc.sample(fc.tuple(options, fc.oneof(fc.constant(undefined), fc.integer({ min: 40, max: 300 }),
    fc.double({ min: 40, max: 300, noNaN: true })), fc.oneof(fc.constant(undefined), fc.string({ maxLength: 12 }), fc.string({ unit: 'binary', maxLength: 12 }))),
  { numRuns: 300, seed: 808 });
  const made = samples.map(([opts, bpm, title]) => ({ pattern: B.generate(opts), bpm, title }));
  made.push({ pattern: B.generate(REF1), bpm: 140, title: 'Boomwright' });
  // An edited pattern whose notes overlap and run past the end.
  made.push({ pattern: { bars: 1, bpm: 90, notes: [{ t: 0, d: 3000, n: 24, v: 1 }, { t: 0, d: 5, n: 60, v: 127 }, { t: 1900, d: 20, n: 24, v: 64 }] } });
  const read = readBack(made.map((m) => B.toMidi(m.pattern, { bpm: m.bpm, title: m.title })));
  assert.equal(read.length, made.length);
  made.forEach((m, k) => {
    const bpm = m.bpm > 0 ? m.bpm : m.pattern.bpm;
    const title = m.title ? [...m.title].map((c) => (c.codePointAt(0) < 128 ? c : '?')).join('') : 'Boomwright';
    checkReadBack(read[k], m.pattern, bpm, title);
  });
});
