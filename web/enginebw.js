// Boomwright: the pattern engine. Writes 1-, 2- or 4-bar 808 bass patterns from a style, key, scale, chords,
// seed and three sliders, deterministically, keeping locked bars and following kick and snare steps.
var Boomwright = (function (Engine) {
  'use strict';

  var toNumber = Engine.toNumber;
  var finiteNumber = Engine.finiteNumber;

  var STEP = 120;
  var BAR = 1920;
  var STEPS = 16;
  var LO = 33;
  var MIN_N = 24;
  var MAX_N = 60;
  var SLIDE_OVERLAP = 50;
  var UINT32 = 4294967296;

  function style(name, bpm, slide, pass, octave, grid) {
    return Object.freeze({ name: name, bpm: bpm, slide: slide, pass: pass, octave: octave, grid: Object.freeze(grid) });
  }

  var STYLES = Object.freeze({
    trap: style('Trap', 140, 0.30, 0.10, 0.20, [1, 0, 0, 0.55, 0, 0, 0.45, 0.2, 0, 0, 0.6, 0.35, 0, 0, 0.4, 0.15]),
    drill: style('Drill', 142, 0.40, 0.15, 0.15, [1, 0, 0, 0.7, 0, 0, 0.65, 0, 0, 0.3, 0.2, 0, 0, 0.65, 0.35, 0]),
    plugg: style('Plugg', 150, 0.20, 0.25, 0.10, [1, 0, 0, 0, 0, 0, 0.35, 0, 0.6, 0, 0.3, 0, 0, 0, 0.25, 0]),
    rage: style('Rage', 160, 0.12, 0.05, 0.30, [1, 0, 0.7, 0, 0.85, 0, 0.7, 0, 0.9, 0, 0.7, 0, 0.85, 0, 0.7, 0.25]),
    boombap: style('Boom Bap', 90, 0.05, 0.20, 0.08, [1, 0, 0, 0.3, 0, 0, 0, 0.55, 0, 0, 0.65, 0, 0, 0, 0.25, 0.2]),
    detroit: style('Detroit', 100, 0.25, 0.12, 0.20, [1, 0, 0.5, 0.6, 0, 0, 0.6, 0.5, 0, 0, 0.65, 0.55, 0, 0.3, 0.6, 0.4])
  });

  // ---- Small helpers -------------------------------------------------------------------------------

  function mod12(x) {
    return ((x % 12) + 12) % 12;
  }

  function clamp01(x) {
    return x < 0 ? 0 : x > 1 ? 1 : x;
  }

  function isWeak(step) {
    return step % 4 !== 0;
  }

  function rootNote(pc) {
    return LO + mod12(pc - LO);
  }

  function fifthNote(pc) {
    return rootNote(pc) - 5;
  }

  function fit(n) {
    while (n > MAX_N) n -= 12;
    while (n < MIN_N) n += 12;
    return n;
  }

  // ---- Random streams ------------------------------------------------------------------------------

  // Seed of bar `b`'s stream (unsigned 32-bit arithmetic).
  function hash(seed, b) {
    var h = Math.imul(seed, 2654435761) ^ Math.imul(b + 1, 40503);
    h ^= h >>> 15;
    return Math.imul(h, 2246822519) >>> 0;
  }

  // The mulberry32 generator.
  function E_rng(s) {
    var a = s >>> 0;
    return function () {
      a = (a + 0x6D2B79F5) | 0;
      var t = Math.imul(a ^ (a >>> 15), a | 1);
      t = (t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / UINT32;
    };
  }

  var HIT = 0, PITCH = 1, SLIDE = 2, PASS = 3;

  // Four draws per step (hit, pitch, slide, pass), one stream per bar.
  function drawAll(seed, bars) {
    var draws = new Float64Array(bars * STEPS * 4);
    for (var b = 0; b < bars; b++) {
      var next = E_rng(hash(seed, b));
      for (var k = b * STEPS * 4, end = k + STEPS * 4; k < end; k++) draws[k] = next();
    }
    return draws;
  }

  // ---- Options -------------------------------------------------------------------------------------

  function cleanStyle(value) {
    return typeof value === 'string' && Object.prototype.hasOwnProperty.call(STYLES, value) ? value : 'trap';
  }

  function cleanBars(value) {
    var n = toNumber(value);
    return n === 1 || n === 2 || n === 4 ? n : 2;
  }

  function cleanKey(value) {
    var n = finiteNumber(value, 0);
    return mod12(Math.floor(n));
  }

  function cleanMode(value) {
    return value === 'major' ? 'major' : 'minor';
  }

  function cleanSeed(value) {
    var n = finiteNumber(value, null);
    if (n === null) return 1;
    return ((Math.floor(n) % UINT32) + UINT32) % UINT32;
  }

  function cleanSlider(value) {
    return value == null ? 0.5 : clamp01(finiteNumber(value, 0.5));
  }

  // Flags 0..count-1 of the whole numbers in a list (read as numbers), or null when `list` is not a list.
  function indexFlags(list, count) {
    if (!Array.isArray(list)) return null;
    var flags = new Uint8Array(count);
    for (var i = 0; i < list.length; i++) {
      var x = toNumber(list[i]);
      if (x >= 0 && x < count && Math.floor(x) === x) flags[x] = 1;
    }
    return flags;
  }

  function prevApplies(prev, bars) {
    return prev !== null && typeof prev === 'object' && Array.isArray(prev.notes) && toNumber(prev.bars) === bars;
  }

  // ---- Chord timeline ------------------------------------------------------------------------------

  function readEntry(entry, key, total) {
    if (entry == null || typeof entry.sym !== 'string') return null;
    var chord;
    try {
      chord = Engine.parseRoman(entry.sym);
    } catch (e) {
      return null;
    }
    var at = Math.max(0, Math.floor(finiteNumber(entry.at, 0)));
    var len = finiteNumber(entry.len, 0);
    len = len === 0 ? 16 : Math.max(1, Math.floor(len));
    if (at >= total) return null;
    var tones = new Array(chord.tones.length);
    for (var i = 0; i < tones.length; i++) tones[i] = mod12(key + chord.root + chord.tones[i]);
    return { sym: entry.sym, at: at, len: len, root: mod12(key + chord.root), tones: tones };
  }

  function readEntries(list, key, total) {
    var perBar = typeof list[0] === 'string';
    var entries = [];
    for (var k = 0; k < list.length; k++) {
      var entry = perBar ? { sym: list[k], at: k * STEPS, len: STEPS } : list[k];
      var read = readEntry(entry, key, total);
      if (read) entries.push(read);
    }
    return entries;
  }

  // The chords over the pattern's steps: readable chords only (else the tonic), sorted, the first from step 0,
  // the whole list repeated until the pattern is full, each chord lasting until the next one.
  function chordTimeline(opts, bars, key, mode) {
    var total = bars * STEPS;
    var tonic = [mode === 'major' ? 'I' : 'i'];
    var given = opts != null && Array.isArray(opts.chords) && opts.chords.length > 0 ? opts.chords : tonic;
    var entries = readEntries(given, key, total);
    if (entries.length === 0) entries = readEntries(tonic, key, total);
    if (entries.length === 0) return []; // only for a pattern without steps

    entries.sort(function (a, b) { return a.at - b.at; });
    entries = entries.filter(function (e, i) { return i === 0 || e.at !== entries[i - 1].at; });
    entries[0].len += entries[0].at;
    entries[0].at = 0;

    var span = 0;
    entries.forEach(function (e) { span = Math.max(span, e.at + e.len); });
    var timeline = entries.slice();
    for (var offset = span; span < total && offset < total; offset += span) {
      entries.forEach(function (e) {
        if (e.at + offset < total) {
          timeline.push({ sym: e.sym, at: e.at + offset, len: 0, root: e.root, tones: e.tones.slice() });
        }
      });
    }
    for (var i = 0; i < timeline.length; i++) {
      timeline[i].len = (i + 1 < timeline.length ? timeline[i + 1].at : total) - timeline[i].at;
    }
    return timeline;
  }

  // Chord lookups on a timeline: the chord index of every step, and the first chord again at the loop's end.
  function harmonyOf(timeline, total) {
    var index = new Uint8Array(total);
    for (var c = 0; c < timeline.length; c++) {
      for (var s = timeline[c].at; s < timeline[c].at + timeline[c].len; s++) index[s] = c;
    }
    var first = timeline[0];
    var wrap = { sym: first.sym, at: total, len: first.len, root: first.root, tones: first.tones };
    return { timeline: timeline, index: index, total: total, wrap: wrap };
  }

  // Steps past the end (a kept note rounded onto the loop's end) belong to the last chord.
  function chordIndex(harmony, step) {
    return harmony.index[Math.min(step, harmony.total - 1)];
  }

  function chordAt(harmony, step) {
    return harmony.timeline[chordIndex(harmony, step)];
  }

  function nextChange(harmony, step) {
    var next = chordIndex(harmony, step) + 1;
    return next < harmony.timeline.length ? harmony.timeline[next] : harmony.wrap;
  }

  // A slide needs a note before it, another pitch, and must not start a bar: either a root-octave glide on
  // the sounding chord or a slide into the next chord's root within two steps of the change.
  function legalSlide(harmony, prevN, n, i) {
    if (prevN == null || n === prevN || i % STEPS === 0) return false;
    var root = chordAt(harmony, i).root;
    if (Math.abs(n - prevN) === 12 && mod12(n) === root && mod12(prevN) === root) return true;
    var nx = nextChange(harmony, i);
    return nx.at - i <= 2 && mod12(n) === nx.root;
  }

  // ---- Rhythm --------------------------------------------------------------------------------------

  function density(o, s) {
    return Math.min(1, o.style.grid[s % STEPS] * (0.35 + 1.3 * o.bounce) * (1 - 0.55 * o.space));
  }

  function sounds(o, i) {
    if (o.locked && o.locked[Math.floor(i / STEPS)]) return false;
    if (i === 0) return true;
    if (o.snare && o.snare[i]) return false;
    if (o.chordStarts[i]) return true;
    var hit = o.draws[i * 4 + HIT];
    if (o.kick) return o.kick[i] === 1 || hit < density(o, i) * 0.35;
    return i % STEPS === 0 || hit < density(o, i);
  }

  // Notes of the previous pattern that start in a locked bar, with their step.
  function keptNotes(o) {
    var kept = [];
    if (!o.locked) return kept;
    for (var k = 0; k < o.prevNotes.length; k++) {
      var note = o.prevNotes[k];
      if (note === null || typeof note !== 'object') continue;
      var t = finiteNumber(note.t, NaN);
      var bar = Math.floor(t / BAR);
      if (bar >= 0 && bar < o.bars && o.locked[bar]) kept.push({ step: Math.round(t / STEP), note: note });
    }
    return kept;
  }

  // New hits and kept notes by step; new hits first on an equal step.
  function events(o) {
    var list = [];
    for (var i = 0; i < o.total; i++) if (sounds(o, i)) list.push({ step: i, note: null });
    list = list.concat(keptNotes(o));
    return list.sort(function (a, b) { return a.step - b.step; });
  }

  // ---- Pitches -------------------------------------------------------------------------------------

  function passingNote(o, ch, r, pitchDraw) {
    var candidates = [];
    for (var k = 0; k < o.scale.length; k++) {
      var pc = o.scale[k];
      var up = mod12(pc - ch.root);
      if (pc === ch.root || pc === mod12(ch.root + 7)) continue;
      if ((up >= 1 && up <= 3) || up >= 10) candidates.push(pc);
    }
    if (candidates.length === 0) return null;
    var n = r + mod12(candidates[Math.floor(pitchDraw * candidates.length)] - ch.root);
    return n > r + 6 ? n - 12 : n;
  }

  function newNote(o, i, ch, firstInChord, prevN) {
    var r = rootNote(ch.root);
    var n = r, slide = false, passing = false;
    if (!firstInChord && i !== 0) {
      var d = i * 4;
      var nx = nextChange(o.harmony, i);
      var wantSlide = prevN != null && i % STEPS !== 0 && o.draws[d + SLIDE] < o.style.slide * 2 * o.slides;
      if (wantSlide && nx.at - i <= 2 && nx.root !== ch.root) {
        n = rootNote(nx.root);
        if (n === prevN) n += 12;
        slide = true;
      } else if (wantSlide && mod12(prevN) === ch.root) {
        n = prevN >= r + 12 ? r : r + 12;
        slide = true;
      } else if (isWeak(i % STEPS) && o.draws[d + PASS] < o.style.pass * (0.5 + o.bounce)) {
        var pass = passingNote(o, ch, r, o.draws[d + PITCH]);
        if (pass !== null) { n = pass; passing = true; }
      } else if (o.draws[d + PITCH] < o.style.octave) {
        n = r + 12;
      } else if (o.draws[d + PITCH] < o.style.octave + 0.18) {
        n = fifthNote(ch.root);
      }
    }
    n = fit(n);
    if (slide && !legalSlide(o.harmony, prevN, n, i)) {
      slide = false;
      n = r;
    }
    var v = i % STEPS === 0 ? 112 : slide ? 100 : i % 4 === 0 ? 104 : 96;
    return { t: i * STEP, step: i, n: n, v: v, slide: slide, passing: passing, d: 0 };
  }

  function keptNote(o, i, note, prevN) {
    var copy = Object.assign({}, note);
    copy.step = i;
    copy.slide = Boolean(note.slide) && legalSlide(o.harmony, prevN, note.n, i);
    return copy;
  }

  function pitchNotes(o, list) {
    var notes = [];
    var prevN = null, prevAt = -1;
    for (var k = 0; k < list.length; k++) {
      var i = list[k].step;
      var ch = chordAt(o.harmony, i);
      var firstInChord = ch.at !== prevAt;
      var note = list[k].note ? keptNote(o, i, list[k].note, prevN) : newNote(o, i, ch, firstInChord, prevN);
      notes.push(note);
      prevN = note.n;
      prevAt = ch.at;
    }
    return notes;
  }

  // ---- Lengths -------------------------------------------------------------------------------------

  function setLengths(o, notes) {
    for (var k = 0; k < notes.length; k++) {
      var a = notes[k], b = notes[k + 1];
      var gap = (b ? b.t : o.total * STEP) - a.t;
      a.d = b && b.slide ? gap + SLIDE_OVERLAP : Math.max(100, Math.round(gap * (1 - 0.65 * o.space)) - 10);
    }
  }

  // ---- Generation ----------------------------------------------------------------------------------

  function clean(opts) {
    var given = opts !== null && typeof opts === 'object' ? opts : {};
    var o = {};
    o.styleId = cleanStyle(given.style);
    o.style = STYLES[o.styleId];
    o.bars = cleanBars(given.bars);
    o.key = cleanKey(given.key);
    o.mode = cleanMode(given.mode);
    o.seed = cleanSeed(given.seed);
    o.bounce = cleanSlider(given.bounce);
    o.slides = cleanSlider(given.slides);
    o.space = cleanSlider(given.space);
    o.total = o.bars * STEPS;
    o.timeline = chordTimeline(given, o.bars, o.key, o.mode);
    o.harmony = harmonyOf(o.timeline, o.total);
    o.chordStarts = new Uint8Array(o.total);
    o.timeline.forEach(function (e) { o.chordStarts[e.at] = 1; });
    o.scale = Engine.SCALES[o.mode].map(function (x) { return (x + o.key) % 12; });
    var applies = prevApplies(given.prev, o.bars);
    var locked = indexFlags(given.locked, o.bars);
    o.locked = applies && locked && locked.indexOf(1) !== -1 ? locked : null;
    o.prevNotes = applies ? given.prev.notes : [];
    o.kick = indexFlags(given.kick, o.total);
    o.snare = indexFlags(given.snare, o.total);
    o.draws = drawAll(o.seed, o.bars);
    return o;
  }

  function generate(opts) {
    var o = clean(opts);
    var notes = pitchNotes(o, events(o));
    setLengths(o, notes);
    return {
      style: o.styleId,
      bars: o.bars,
      seed: o.seed,
      key: o.key,
      mode: o.mode,
      bpm: o.style.bpm,
      chords: o.timeline.map(function (e) { return { sym: e.sym, at: e.at, len: e.len }; }),
      notes: notes
    };
  }

  // ---- MIDI export ---------------------------------------------------------------------------------

  function midiTempo(opts, pattern) {
    var candidates = [opts.bpm, pattern.bpm];
    for (var k = 0; k < candidates.length; k++) {
      var bpm = finiteNumber(candidates[k], 0);
      if (bpm > 0) return bpm;
    }
    return 140;
  }

  // The MIDI pattern file of a pattern: a one-part song at the given (or the pattern's) tempo.
  function toMidi(pattern, opts) {
    var o = opts !== null && typeof opts === 'object' ? opts : {};
    var notes = Array.isArray(pattern.notes) ? pattern.notes : [];
    return Engine.toMidi({
      title: typeof o.title === 'string' && o.title !== '' ? o.title : 'Boomwright',
      bpm: midiTempo(o, pattern),
      bars: pattern.bars,
      sections: [{ type: 'verse', start: 0 }],
      parts: [{
        name: '808',
        ch: 0,
        notes: notes.map(function (n) { return { t: n.t, d: n.d, n: n.n, v: n.v }; })
      }]
    });
  }

  var api = {
    STYLES: STYLES,
    STEP: STEP,
    BAR: BAR,
    STEPS: STEPS,
    generate: generate,
    chordTimeline: chordTimeline,
    isWeak: isWeak,
    toMidi: toMidi,
    toNumber: toNumber,
    finiteNumber: finiteNumber
  };
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  return api;
})(typeof module === 'object' && module && module.exports ? require('./engine.js') : Engine);
