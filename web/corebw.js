/* BWCore: the page's plain helpers behind the screen: tables, ui state text, pattern message,
   MIDI file name and bytes, the follow record with its drum MIDI reader, and the piano-roll edit rules.
   Owns no page element, never changes what it is given, re-validates everything it reads. */
var BWCore = (function () {
  'use strict';

  // The pattern engine, reached anew at each use: the page's global, else its source file.
  function engine() {
    if (typeof Boomwright !== 'undefined') return Boomwright;
    return require('./enginebw.js');
  }

  // The page's one number rule lives in the engine; every loose value is read through it.
  function toNumber(v) {
    return engine().toNumber(v);
  }

  function num(v, lo, hi, dflt) {
    const x = toNumber(v);
    return Number.isFinite(x) ? Math.min(hi, Math.max(lo, x)) : dflt;
  }

  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const freezeAll = (list) => Object.freeze(list.map((e) => Object.freeze(e)));

  function sortedUnique(values) {
    return Array.from(new Set(values)).sort((a, b) => a - b);
  }

  // ---------------------------------------------------------------- tables

  const NOTE_NAMES = Object.freeze(['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']);

  const CHORDS = Object.freeze({
    minor: Object.freeze(['i', 'bIII', 'iv', 'v', 'bVI', 'bVII']),
    major: Object.freeze(['I', 'ii', 'iii', 'IV', 'V', 'vi']),
  });

  const PARAMS = freezeAll([
    { id: 'tune', name: 'Tune', min: -12, max: 12, step: 0.1, unit: 'st' },
    { id: 'glide', name: 'Glide', min: 0, max: 300, step: 1, unit: 'ms' },
    { id: 'decay', name: 'Decay', min: 0.1, max: 4, step: 0.05, unit: 's' },
    { id: 'punch', name: 'Punch', min: 0, max: 100, step: 1, unit: '%' },
    { id: 'drive', name: 'Drive', min: 0, max: 100, step: 1, unit: '%' },
    { id: 'tone', name: 'Tone', min: 200, max: 8000, step: 50, unit: 'Hz' },
    { id: 'sub', name: 'Sub', min: 0, max: 100, step: 1, unit: '%' },
  ]);

  const PRESETS = Object.freeze(['Clean', 'Hard', 'Distorted', 'Long', 'Short', 'Detroit']);

  const DEFAULT_UI = Object.freeze({
    style: 'trap', key: 9, mode: 'minor', bars: 2, seed: 1, bounce: 0.5, slides: 0.5, space: 0.5,
    chords: Object.freeze([]), locked: Object.freeze([]), bpm: null, follow: null,
  });

  const SEED_MAX = 2147483647;
  const B64_PIECE = 32768;

  // ---------------------------------------------------------------- styles

  // The style table's own entry for an id, or null.
  function styleOf(id) {
    const styles = engine().STYLES;
    return typeof id === 'string' && hasOwn(styles, id) ? styles[id] : null;
  }

  // ---------------------------------------------------------------- small helpers

  function keyLabel(key, mode) {
    const k = toNumber(key);
    const pc = Number.isFinite(k) ? ((Math.floor(k) % 12) + 12) % 12 : 0;
    return NOTE_NAMES[pc] + (mode === 'major' ? ' major' : ' minor');
  }

  function fmtParam(p, v) {
    const unit = p && typeof p.unit === 'string' ? p.unit : '';
    const decimals = unit === 'st' ? 1 : unit === 's' ? 2 : 0;
    const value = num(v, -Infinity, Infinity, 0);
    const sign = unit === 'st' && value > 0 ? '+' : '';
    return sign + value.toFixed(decimals) + ' ' + unit; // toFixed rounds ties away from zero
  }

  function byteView(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (bytes instanceof DataView) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return Array.isArray(bytes) || ArrayBuffer.isView(bytes) ? Uint8Array.from(bytes) : new Uint8Array(0);
  }

  function b64(bytes) {
    const view = byteView(bytes);
    const pieces = [];
    for (let i = 0; i < view.length; i += B64_PIECE) {
      pieces.push(String.fromCharCode.apply(null, view.subarray(i, i + B64_PIECE)));
    }
    return btoa(pieces.join(''));
  }

  // Long enough for any pattern, short enough that a bad count cannot exhaust memory.
  const MAX_CHORD_BARS = 64;

  function cleanChords(chords, bars, mode) {
    const allowed = mode === 'major' ? CHORDS.major : CHORDS.minor;
    const count = Math.floor(num(bars, 0, MAX_CHORD_BARS, 0));
    const given = Array.isArray(chords) ? chords : [];
    const out = [];
    for (let b = 0; b < count; b++) {
      out.push(allowed.includes(given[b]) ? given[b] : allowed[0]);
    }
    return out;
  }

  // ---------------------------------------------------------------- pattern message

  function messageBpm(pattern, opts) {
    const style = styleOf(pattern.style);
    const candidates = [opts.bpm, pattern.bpm, style ? style.bpm : undefined];
    const first = candidates.find((c) => c !== undefined && c !== null);
    return first === undefined ? 140 : num(first, 40, 300, 140);
  }

  function patternMessage(pattern, opts) {
    const p = pattern || {};
    const o = opts || {};
    const notes = (Array.isArray(p.notes) ? p.notes : []).filter(isObject);
    return JSON.stringify({
      v: 1,
      bars: p.bars,
      len: toNumber(p.bars) * engine().BAR,
      bpm: messageBpm(p, o),
      style: p.style,
      notes: notes.map((n) => [n.t, Math.max(1, toNumber(n.d)), n.n, n.v, n.slide ? 1 : 0]),
    });
  }

  // ---------------------------------------------------------------- MIDI pattern file

  function midiFile(pattern, bpm) {
    const bars = pattern.bars;
    const style = styleOf(pattern.style);
    const styleName = style ? style.name : String(pattern.style);
    const name = 'Boomwright - ' + styleName + ' ' + keyLabel(pattern.key, pattern.mode) + ' ' +
      bars + ' bar' + (bars > 1 ? 's' : '') + '.mid';
    const tempo = toNumber(bpm);
    const fileBpm = Number.isFinite(tempo) && tempo !== 0 ? tempo : pattern.bpm;
    return { name: name, bytes: engine().toMidi(pattern, { bpm: fileBpm, title: 'Boomwright' }) };
  }

  // ---------------------------------------------------------------- ui state

  function cleanLocked(value, bars) {
    if (!Array.isArray(value)) return [];
    const bs = value.map(toNumber).filter((b) => Number.isInteger(b) && b >= 0 && b < bars);
    return sortedUnique(bs.map((b) => b + 0)); // + 0 turns -0 into 0
  }

  function parseJson(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  function parseState(input) {
    const value = typeof input === 'string' ? parseJson(input) : input;
    const src = isObject(value) ? value : {};
    const style = styleOf(src.style) ? src.style : DEFAULT_UI.style;
    const mode = src.mode === 'major' ? 'major' : 'minor';
    const barsNum = toNumber(src.bars);
    const bars = barsNum === 1 || barsNum === 2 || barsNum === 4 ? barsNum : DEFAULT_UI.bars;
    return {
      style: style,
      mode: mode,
      bars: bars,
      locked: cleanLocked(src.locked, bars),
      key: Math.floor(num(src.key, 0, 11, DEFAULT_UI.key)),
      seed: Math.floor(num(src.seed, 0, SEED_MAX, DEFAULT_UI.seed)),
      bounce: num(src.bounce, 0, 1, DEFAULT_UI.bounce),
      slides: num(src.slides, 0, 1, DEFAULT_UI.slides),
      space: num(src.space, 0, 1, DEFAULT_UI.space),
      chords: cleanChords(src.chords, bars, mode),
      bpm: src.bpm === null || src.bpm === undefined ? null : num(src.bpm, 40, 300, styleOf(style).bpm),
      follow: cleanFollow(src.follow),
    };
  }

  function stateJson(ui) {
    return JSON.stringify(Object.assign({ v: 1 }, parseState(ui)));
  }

  // ---------------------------------------------------------------- follow record

  const FOLLOW_MAX_STEPS = 1024;
  const MIDI_MAX_BYTES = 2097152;
  const FOLLOW_NAME = 'drums.mid';
  const FOLLOW_NAME_MAX = 80;
  const KICK_NOTES = [35, 36];
  const SNARE_NOTES = [38, 40, 39];
  const DRUM_CHANNEL = 9; // MIDI channel 10

  function cleanSteps(value) {
    if (!Array.isArray(value)) return [];
    const steps = value.map(toNumber).filter((s) => Number.isInteger(s) && s >= 0 && s < FOLLOW_MAX_STEPS);
    return sortedUnique(steps.map((s) => s + 0));
  }

  function cleanFollowName(value) {
    const text = typeof value === 'string' ? value : FOLLOW_NAME;
    const name = text.replace(/[^A-Za-z0-9 _.()#-]/g, '').trim().slice(0, FOLLOW_NAME_MAX);
    return name === '' ? FOLLOW_NAME : name;
  }

  function cleanFollow(f) {
    if (!isObject(f)) return null;
    const kick = cleanSteps(f.kick);
    const snare = cleanSteps(f.snare);
    if (kick.length === 0 && snare.length === 0) return null;
    return { name: cleanFollowName(f.name), kick: kick, snare: snare };
  }

  function wrapSteps(steps, total) {
    return sortedUnique(steps.map((s) => s % total));
  }

  function followSteps(follow, bars) {
    const record = cleanFollow(follow);
    if (!record) return null;
    const total = Math.floor(num(bars, 1, Infinity, DEFAULT_UI.bars)) * 16;
    return { kick: wrapSteps(record.kick, total), snare: wrapSteps(record.snare, total) };
  }

  function plural(count, word) {
    return count + ' ' + word + (count === 1 ? '' : 's');
  }

  function followLabel(follow, bars) {
    const steps = followSteps(follow, bars);
    if (!steps) return '';
    return 'Following: ' + cleanFollow(follow).name +
      ' (' + plural(steps.kick.length, 'kick') + ', ' + plural(steps.snare.length, 'snare') + ')';
  }

  // ---------------------------------------------------------------- drum MIDI reader

  const MIDI_ERRORS = Object.freeze({
    notBytes: 'That is not a MIDI file.',
    tooBig: 'That file is too big to be a drum part.',
    notMidi: 'That is not a MIDI file. Use the Drums MIDI from Chordmill.',
    damaged: 'That MIDI file is damaged.',
    format: 'That MIDI file type is not supported.',
    timecode: 'That MIDI file uses timecode timing, which is not supported.',
    noDrums: 'No kick or snare notes found in that file. Use the Drums MIDI from Chordmill.',
  });

  // The input as bytes, or null when it is neither bytes nor a list of byte values.
  function midiBytes(input) {
    if (input instanceof Uint8Array) return input;
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    if (input instanceof DataView) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (!Array.isArray(input) && !ArrayBuffer.isView(input)) return null;
    const values = Array.from(input, toNumber);
    return values.every((b) => Number.isInteger(b) && b >= 0 && b <= 255) ? Uint8Array.from(values) : null;
  }

  const u16 = (d, i) => d[i] * 256 + d[i + 1];
  const u32 = (d, i) => d[i] * 16777216 + d[i + 1] * 65536 + d[i + 2] * 256 + d[i + 3];
  const text4 = (d, i) => String.fromCharCode(d[i], d[i + 1], d[i + 2], d[i + 3]);

  // Reads a variable-length quantity of at most 4 bytes at r.pos; null when it is cut off or too long.
  function readVlq(d, r, end) {
    let value = 0;
    for (let k = 0; k < 4; k++) {
      if (r.pos >= end) return null;
      const b = d[r.pos++];
      value = value * 128 + (b & 0x7f);
      if (b < 0x80) return value;
    }
    return null;
  }

  // Collects the note-on hits {tick, channel, note} of one track; an unreadable event ends the track.
  function readTrack(d, start, end, hits) {
    const r = { pos: start };
    let tick = 0;
    let running = 0;
    while (r.pos < end) {
      const delta = readVlq(d, r, end);
      if (delta === null || r.pos >= end) return;
      tick += delta;
      let status = d[r.pos];
      if (status < 0x80) {
        if (!running) return;
        status = running;
      } else {
        r.pos++;
        if (status < 0xf0) running = status;
      }
      if (status === 0xff || status === 0xf0 || status === 0xf7) {
        if (status === 0xff) {
          if (r.pos >= end) return;
          r.pos++; // meta type
        }
        const length = readVlq(d, r, end);
        if (length === null) return;
        r.pos += length;
      } else {
        const size = status >= 0xc0 && status <= 0xdf ? 1 : 2;
        if (r.pos + size > end) return;
        if (status >= 0x90 && status <= 0x9f && d[r.pos + 1] > 0) {
          hits.push({ tick: tick, channel: status & 0x0f, note: d[r.pos] });
        }
        r.pos += size;
      }
    }
  }

  // All hits of every "MTrk" chunk after the header; other chunks are skipped.
  function readHits(d, headerLength) {
    const hits = [];
    let pos = 8 + headerLength;
    while (d.length - pos >= 8) {
      const dataStart = pos + 8;
      const declaredEnd = dataStart + u32(d, pos + 4);
      if (text4(d, pos) === 'MTrk') readTrack(d, dataStart, Math.min(declaredEnd, d.length), hits);
      pos = declaredEnd;
    }
    return hits;
  }

  const failure = (error) => ({ ok: false, error: error });

  function parseDrumMidi(input, bars, name) {
    const d = midiBytes(input);
    if (!d) return failure(MIDI_ERRORS.notBytes);
    if (d.length > MIDI_MAX_BYTES) return failure(MIDI_ERRORS.tooBig);
    if (d.length < 14 || text4(d, 0) !== 'MThd') return failure(MIDI_ERRORS.notMidi);
    const headerLength = u32(d, 4);
    if (headerLength < 6 || 8 + headerLength > d.length) return failure(MIDI_ERRORS.damaged);
    if (u16(d, 8) > 2) return failure(MIDI_ERRORS.format);
    const division = u16(d, 12);
    if (division >= 0x8000 || division === 0) return failure(MIDI_ERRORS.timecode);
    const stepTicks = division / 4;

    const all = readHits(d, headerLength);
    const channel10 = all.some((h) => h.channel === DRUM_CHANNEL);
    const kick = [];
    const snare = [];
    for (const h of all) {
      if (channel10 && h.channel !== DRUM_CHANNEL) continue;
      const step = Math.round(h.tick / stepTicks); // ticks are never negative: halves round up
      if (step >= FOLLOW_MAX_STEPS) continue;
      if (KICK_NOTES.includes(h.note)) kick.push(step);
      if (SNARE_NOTES.includes(h.note)) snare.push(step);
    }
    if (kick.length === 0 && snare.length === 0) return failure(MIDI_ERRORS.noDrums);

    const follow = cleanFollow({ name: name, kick: kick, snare: snare });
    const wrapped = followSteps(follow, bars);
    return { ok: true, name: follow.name, kick: wrapped.kick, snare: wrapped.snare, channel10: channel10, follow: follow };
  }

  // ---------------------------------------------------------------- edit rules

  const EDIT_LO = 24;
  const EDIT_HI = 60;
  const MIN_LEN = 100;
  const SLIDE_OVERLAP = 50;
  const NOTE_GAP = 10; // a plain note stops this many ticks before the next one
  const NEW_LEN = 230;
  const DEFAULT_N = 33;
  const DEFAULT_V = 100;

  function viewRange(notes) {
    const pitches = (Array.isArray(notes) ? notes : [])
      .filter(isObject).map((e) => toNumber(e.n)).filter(Number.isFinite);
    if (pitches.length === 0) return { lo: 31, hi: 46 };
    let lo = pitches.reduce((a, b) => Math.min(a, b)) - 2;
    let hi = pitches.reduce((a, b) => Math.max(a, b)) + 2;
    while (hi - lo < 12) {
      hi += 1;
      if (hi - lo < 12) lo -= 1;
    }
    return { lo: lo, hi: hi };
  }

  function patternTicks(bars) {
    return Math.floor(num(bars, 1, Infinity, 1)) * engine().BAR;
  }

  function cleanNote(e, length, step) {
    const s = Math.round(num(e.t, 0, length - step, 0) / step);
    return {
      t: s * step,
      step: s,
      n: Math.round(num(e.n, EDIT_LO, EDIT_HI, DEFAULT_N)),
      v: Math.round(num(e.v, 1, 127, DEFAULT_V)),
      d: num(e.d, MIN_LEN, length, NEW_LEN),
      slide: !!e.slide,
      passing: !!e.passing,
    };
  }

  function tidyNotes(list, bars) {
    const step = engine().STEP;
    const length = patternTicks(bars);
    const byStep = new Map();
    for (const e of Array.isArray(list) ? list : []) {
      if (e === null || typeof e !== 'object') continue;
      const entry = { note: cleanNote(e, length, step), keep: !!e.keep };
      const holder = byStep.get(entry.note.step);
      if (!holder || entry.keep || !holder.keep) byStep.set(entry.note.step, entry);
    }
    const entries = Array.from(byStep.values()).sort((a, b) => a.note.t - b.note.t);
    let sel = -1;
    entries.forEach((entry, i) => {
      const note = entry.note;
      const next = i + 1 < entries.length ? entries[i + 1].note : null;
      if (i === 0) note.slide = false;
      if (next && next.slide) {
        note.d = next.t - note.t + SLIDE_OVERLAP;
      } else {
        const room = (next ? next.t : length) - note.t - NOTE_GAP;
        note.d = Math.max(MIN_LEN, Math.min(note.d, room));
      }
      if (entry.keep) sel = i;
    });
    return { notes: entries.map((entry) => entry.note), sel: sel };
  }

  // The index as a list position when a note sits there, else -1.
  function noteIndex(notes, i) {
    const k = toNumber(i);
    return Array.isArray(notes) && Number.isInteger(k) && k >= 0 && k < notes.length && isObject(notes[k]) ? k + 0 : -1;
  }

  // Copies of the notes with only the note at `picked` flagged keep and changed by `change`.
  function copiesWith(notes, picked, change) {
    return notes.map((e, k) => {
      if (!isObject(e)) return e;
      const copy = Object.assign({}, e, { keep: k === picked });
      return k === picked ? Object.assign(copy, change) : copy;
    });
  }

  const unchanged = (notes, k) => ({ notes: notes, sel: k });

  function addNote(notes, bars, step, pitch) {
    const list = Array.isArray(notes) ? copiesWith(notes, -1, null) : [];
    const added = { t: toNumber(step) * engine().STEP, n: pitch, v: DEFAULT_V, d: NEW_LEN, slide: false, keep: true };
    return tidyNotes(list.concat([added]), bars);
  }

  function moveNote(notes, bars, i, step, pitch) {
    const k = noteIndex(notes, i);
    if (k < 0) return unchanged(notes, -1);
    return tidyNotes(copiesWith(notes, k, { t: toNumber(step) * engine().STEP, n: pitch }), bars);
  }

  function resizeNote(notes, bars, i, endTick) {
    const k = noteIndex(notes, i);
    if (k < 0) return unchanged(notes, -1);
    const step = engine().STEP;
    const start = toNumber(notes[k].t);
    const wanted = Math.round(toNumber(endTick) / step) * step;
    const end = wanted > start + step ? wanted : start + step;
    return tidyNotes(copiesWith(notes, k, { d: end - start - NOTE_GAP }), bars);
  }

  function removeNote(notes, bars, i) {
    const k = noteIndex(notes, i);
    if (k < 0 || notes.length <= 1) return unchanged(notes, k);
    const rest = copiesWith(notes, -1, null).filter((e, j) => j !== k);
    return { notes: tidyNotes(rest, bars).notes, sel: -1 };
  }

  function slideNote(notes, bars, i) {
    const k = noteIndex(notes, i);
    if (k <= 0) return unchanged(notes, k);
    const copies = copiesWith(notes, k, { slide: !notes[k].slide });
    const before = copies[k - 1];
    if (!copies[k].slide && isObject(before)) {
      copies[k - 1] = Object.assign({}, before, { d: toNumber(notes[k].t) - toNumber(before.t) - NOTE_GAP });
    }
    return tidyNotes(copies, bars);
  }

  return {
    NOTE_NAMES: NOTE_NAMES,
    CHORDS: CHORDS,
    PARAMS: PARAMS,
    PRESETS: PRESETS,
    DEFAULT_UI: DEFAULT_UI,
    keyLabel: keyLabel,
    fmtParam: fmtParam,
    b64: b64,
    cleanChords: cleanChords,
    patternMessage: patternMessage,
    stateJson: stateJson,
    parseState: parseState,
    midiFile: midiFile,
    FOLLOW_MAX_STEPS: FOLLOW_MAX_STEPS,
    cleanFollow: cleanFollow,
    followSteps: followSteps,
    followLabel: followLabel,
    parseDrumMidi: parseDrumMidi,
    EDIT_LO: EDIT_LO,
    EDIT_HI: EDIT_HI,
    viewRange: viewRange,
    tidyNotes: tidyNotes,
    addNote: addNote,
    moveNote: moveNote,
    resizeNote: resizeNote,
    removeNote: removeNote,
    slideNote: slideNote,
  };
})();

if (typeof module === 'object' && module && module.exports) module.exports = BWCore;
