'use strict';
// Pattern engine throughput: generate of 4-bar patterns with chords, locked bars and kick following, and
// toMidi of the result. Run: node bench/web/generate.bench.js
const { performance } = require('node:perf_hooks');
const B = require('../../web/enginebw.js');

const STYLES = Object.keys(B.STYLES);
const KICK = [0, 3, 6, 10, 16, 19, 22, 26, 32, 35, 38, 42, 48, 51, 54, 58];
const SNARE = [4, 12, 20, 28, 36, 44, 52, 60];

function optionsFor(k) {
  return {
    style: STYLES[k % STYLES.length],
    bars: 4,
    key: k % 12,
    mode: k % 2 ? 'major' : 'minor',
    seed: 1000 + k,
    chords: k % 2 ? ['I', 'vi', 'IV', 'V'] : ['i', 'bVI', 'bIII', 'bVII'],
    bounce: (k % 10) / 10,
    slides: 0.7,
    space: 0.3,
    kick: KICK,
    snare: SNARE
  };
}

// Each case holds its options and, for locks, the previous pattern of the same options and another seed.
const CASES = Array.from({ length: 256 }, (_, k) => {
  const opts = optionsFor(k);
  return { ...opts, locked: [k % 4], prev: B.generate({ ...opts, seed: opts.seed + 1 }) };
});

function measure(label, iterations, run) {
  for (let k = 0; k < Math.min(iterations, 20000); k++) run(k); // warm-up
  let sink = 0;
  const rounds = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    for (let k = 0; k < iterations; k++) sink += run(k);
    rounds.push((performance.now() - start) / iterations);
  }
  const ms = rounds.sort((a, b) => a - b)[2]; // median round
  console.log(`${label.padEnd(44)} ${(ms * 1000).toFixed(2).padStart(8)} µs each ${Math.round(1000 / ms).toLocaleString('en').padStart(10)} per second`);
  return sink;
}

const patterns = CASES.map((opts) => B.generate(opts));
const n = 50000;
let sink = 0;
sink += measure('generate (4 bars, chords, lock, kick)', n, (k) => B.generate(CASES[k % CASES.length]).notes.length);
sink += measure('generate (4 bars, chords, no lock, no kick)', n, (k) => B.generate(optionsFor(k % 256)).notes.length);
sink += measure('toMidi of the result', n, (k) => B.toMidi(patterns[k % patterns.length]).length);
sink += measure('generate + toMidi', n, (k) => B.toMidi(B.generate(CASES[k % CASES.length])).length);
if (sink === 0) console.log('no work done');
