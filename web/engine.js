// Engine: the song engine of the page. Reads Roman-numeral chord symbols, holds the scales and writes
// Standard MIDI Files. Also holds the page's one number reader, shared by every page module.
var Engine = (function () {
  'use strict';

  // ---- Number rule ---------------------------------------------------------------------------------

  // A loose value read as a number by the language's standard conversion. Objects (other than lists) are
  // not numbers, and values the conversion cannot take (symbols, lists holding such objects) are not either.
  function toNumber(value) {
    if (typeof value === 'number') return value;
    if (typeof value === 'symbol') return NaN;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) return NaN;
    try {
      return Number(value);
    } catch (e) {
      return NaN;
    }
  }

  // The value read as a number when that is finite, else `fallback`.
  function finiteNumber(value, fallback) {
    var n = toNumber(value);
    return isFinite(n) ? n : fallback;
  }

  // ---- Chord reader and scales ---------------------------------------------------------------------

  var NUMERALS = Object.freeze({ I: 0, II: 2, III: 4, IV: 5, V: 7, VI: 9, VII: 11 });

  var SCALES = Object.freeze({
    major: Object.freeze([0, 2, 4, 5, 7, 9, 11]),
    minor: Object.freeze([0, 2, 3, 5, 7, 8, 10])
  });

  // Accidental, numeral (longest upper-case forms first), decoration, then any suffix on one line.
  var ROMAN = /^([b#]?)(VII|VI|IV|V|III|II|I|vii|vi|iv|v|iii|ii|i)([°ø+]?)(.*)$/;

  // Extensions by the rest of the suffix; "7" depends on the decoration and is handled apart.
  var EXTENSIONS = Object.freeze({
    maj7: [11],
    maj9: [11, 14],
    '9': [10, 14],
    '7b9': [10, 13],
    add9: [14],
    '6': [9]
  });

  var romanCache = new Map();

  function mod12(n) {
    return ((n % 12) + 12) % 12;
  }

  function badChord(sym) {
    return new Error('bad chord ' + String(sym));
  }

  function readRoman(sym) {
    var m = typeof sym === 'string' ? ROMAN.exec(sym) : null;
    if (!m) throw badChord(sym);
    var accidental = m[1], numeral = m[2], decoration = m[3], suffix = m[4];
    var minor = numeral !== numeral.toUpperCase();
    var root = mod12(NUMERALS[numeral.toUpperCase()] + (accidental === 'b' ? -1 : accidental === '#' ? 1 : 0));

    var triad, quality;
    if (decoration === '°') { triad = [0, 3, 6]; quality = 'dim'; }
    else if (decoration === 'ø') { triad = [0, 3, 6]; quality = 'm7b5'; }
    else if (decoration === '+') { triad = [0, 4, 8]; quality = 'aug'; }
    else if (minor) { triad = [0, 3, 7]; quality = 'm'; }
    else { triad = [0, 4, 7]; quality = ''; }

    if (suffix.startsWith('sus2')) { triad = [0, 2, 7]; quality = 'sus2'; suffix = suffix.slice(4); }
    else if (suffix.startsWith('sus4')) { triad = [0, 5, 7]; quality = 'sus4'; suffix = suffix.slice(4); }

    var extensions = decoration === 'ø' ? [10] : [];
    if (suffix === '7') {
      if (decoration !== 'ø') {
        extensions.push(decoration === '°' ? 9 : 10);
        quality += '7';
      }
    } else if (Object.prototype.hasOwnProperty.call(EXTENSIONS, suffix)) {
      extensions = extensions.concat(EXTENSIONS[suffix]);
      quality += suffix;
    }

    return Object.freeze({
      sym: sym,
      root: root,
      tones: Object.freeze(triad.concat(extensions)),
      quality: quality
    });
  }

  // The parsed chord of a Roman-numeral symbol relative to the tonic; throws "bad chord <sym>" when the
  // symbol cannot be read. Parsed chords are cached and shared (frozen).
  function parseRoman(sym) {
    var chord = romanCache.get(sym);
    if (chord) return chord;
    chord = readRoman(sym);
    romanCache.set(sym, chord);
    return chord;
  }

  // ---- MIDI file writer ----------------------------------------------------------------------------

  var PPQ = 480;
  var BAR = 1920;

  // One byte per code point: ASCII as is, anything else "?".
  function str(text) {
    var bytes = [];
    for (var ch of String(text == null ? '' : text)) {
      var code = ch.codePointAt(0);
      bytes.push(code < 128 ? code : 0x3F);
    }
    return bytes;
  }

  // Variable-length quantity of an unsigned 32-bit value, most significant 7-bit group first.
  function vlq(value) {
    var v = value >>> 0;
    var bytes = [v & 0x7F];
    while ((v >>>= 7) > 0) bytes.unshift((v & 0x7F) | 0x80);
    return bytes;
  }

  function uint32(value) {
    return [(value >>> 24) & 0xFF, (value >>> 16) & 0xFF, (value >>> 8) & 0xFF, value & 0xFF];
  }

  function meta(type, data) {
    return [0xFF, type].concat(vlq(data.length), data);
  }

  function chunk(id, body) {
    return str(id).concat(uint32(body.length), body);
  }

  function timedEvent(tick, priority, bytes) {
    return { tick: tick, priority: priority, bytes: bytes };
  }

  // Track body: name, the events by tick then priority (stable), end of track at `end` or at the last
  // event when that lies later.
  function trackBytes(timed, name, end) {
    var body = [0x00].concat(meta(0x03, str(name)));
    var events = timed.slice().sort(function (a, b) { return a.tick - b.tick || a.priority - b.priority; });
    var last = 0;
    for (var i = 0; i < events.length; i++) {
      var e = events[i];
      Array.prototype.push.apply(body, vlq(e.tick - last));
      Array.prototype.push.apply(body, e.bytes);
      last = e.tick;
    }
    Array.prototype.push.apply(body, vlq(end > last ? end - last : 0));
    body.push(0xFF, 0x2F, 0x00);
    return body;
  }

  function songEnd(song) {
    return Math.round(finiteNumber(song.bars, 0) * BAR);
  }

  function secLabel(type) {
    var text = String(type == null ? '' : type);
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  function conductor(song, end) {
    var micros = Math.round(60000000 / song.bpm);
    var timed = [
      timedEvent(0, 0, meta(0x51, [(micros >>> 16) & 0xFF, (micros >>> 8) & 0xFF, micros & 0xFF])),
      timedEvent(0, 0, meta(0x58, [0x04, 0x02, 0x18, 0x08]))
    ];
    var sections = Array.isArray(song.sections) ? song.sections : [];
    for (var i = 0; i < sections.length; i++) {
      timed.push(timedEvent(sections[i].start * BAR, 1, meta(0x06, str(secLabel(sections[i].type)))));
    }
    return trackBytes(timed, song.title, end);
  }

  function partLabel(part) {
    return part.name;
  }

  // Note-offs at priority 0 so that on one tick every release comes before every new note.
  function noteTrack(part, end) {
    var ch = part.ch & 0x0F;
    var notes = Array.isArray(part.notes) ? part.notes : [];
    var timed = [];
    for (var i = 0; i < notes.length; i++) {
      var note = notes[i];
      timed.push(timedEvent(note.t, 1, [0x90 | ch, note.n, note.v]));
      timed.push(timedEvent(note.t + Math.max(10, note.d), 0, [0x80 | ch, note.n, 0x00]));
    }
    return trackBytes(timed, partLabel(part), end);
  }

  // The Standard MIDI File (format 1, 480 ticks per quarter) of a Song: a conductor track and one note
  // track per part.
  function toMidi(song) {
    var parts = Array.isArray(song.parts) ? song.parts : [];
    var end = songEnd(song);
    var bytes = str('MThd').concat(uint32(6), [0x00, 0x01, 0x00, parts.length + 1, PPQ >> 8, PPQ & 0xFF]);
    bytes = bytes.concat(chunk('MTrk', conductor(song, end)));
    for (var i = 0; i < parts.length; i++) bytes = bytes.concat(chunk('MTrk', noteTrack(parts[i], end)));
    return Uint8Array.from(bytes);
  }

  var api = {
    parseRoman: parseRoman,
    SCALES: SCALES,
    toMidi: toMidi,
    toNumber: toNumber,
    finiteNumber: finiteNumber
  };
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  return api;
})();
