'use strict';
// Follow record and drum MIDI reader. Drum files come from mido (Debian's python3-mido), a MIDI library
// independent of the page's reader; damaged files are cut or altered copies of those or small hand-made bytes.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const fc = require('fast-check');
const BWCore = require('../../web/corebw.js');

const PYTHON = '/usr/bin/python3';
const WRITER = path.join(__dirname, 'tools', 'write_drum_midi.py');

const ERR = {
  notBytes: 'That is not a MIDI file.',
  tooBig: 'That file is too big to be a drum part.',
  notMidi: 'That is not a MIDI file. Use the Drums MIDI from Chordmill.',
  damaged: 'That MIDI file is damaged.',
  format: 'That MIDI file type is not supported.',
  timecode: 'That MIDI file uses timecode timing, which is not supported.',
  noDrums: 'No kick or snare notes found in that file. Use the Drums MIDI from Chordmill.',
};
const MESSAGES = Object.values(ERR);

// Writes files with mido: one call for the whole list of descriptions.
function midoFiles(descs) {
  const run = spawnSync(PYTHON, [WRITER], { input: JSON.stringify(descs), encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(run.status, 0, `mido writer failed (needs Debian's python3-mido): ${run.error || run.stderr}`);
  return JSON.parse(run.stdout).map((b) => new Uint8Array(Buffer.from(b, 'base64')));
}
const midoFile = (desc) => midoFiles([desc])[0];

const hit = (tick, note, channel = 9, velocity = 100) => ({ tick, msg: 'note_on', note, velocity, channel });
const off = (tick, note, channel = 9) => ({ tick, msg: 'note_off', note, velocity: 64, channel });

// A hand-made file: header fields and raw track bodies.
function smf({ headerLength = 6, format = 1, division = 96, chunks = [] }) {
  const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  const header = [...Buffer.from('MThd'), ...u32(headerLength), format >> 8, format & 255, 0, chunks.length,
    division >> 8, division & 255, ...new Array(Math.max(0, headerLength - 6)).fill(0)];
  const body = chunks.map(({ id = 'MTrk', data, length = data.length }) => Buffer.concat([Buffer.from(id), Buffer.from(u32(length)), Buffer.from(data)]));
  return new Uint8Array(Buffer.concat([Buffer.from(header), ...body]));
}

// The ok result the reader must give for a list of hits, by the rules read straight from the description.
function expectedResult(desc, bars, name = 'drums.mid') {
  const stepTicks = desc.ticks_per_beat / 4;
  const hits = desc.tracks.flat().filter((e) => e.msg === 'note_on' && e.velocity > 0);
  const channel10 = hits.some((h) => h.channel === 9);
  const counted = hits.filter((h) => !channel10 || h.channel === 9);
  const steps = (notes) => [...new Set(counted.filter((h) => notes.includes(h.note))
    .map((h) => Math.floor(h.tick / stepTicks + 0.5)).filter((s) => s < 1024))].sort((a, b) => a - b);
  const kick = steps([35, 36]);
  const snare = steps([38, 39, 40]);
  if (kick.length === 0 && snare.length === 0) return { ok: false, error: ERR.noDrums };
  const wrap = (list) => [...new Set(list.map((s) => s % (bars * 16)))].sort((a, b) => a - b);
  return { ok: true, name, kick: wrap(kick), snare: wrap(snare), channel10, follow: { name, kick, snare } };
}

// A format-0 drum file: channel-10 kick, hat and snare, plus a kick on channel 1.
const EXAMPLE = {
  type: 0, ticks_per_beat: 96, tracks: [[
    { tick: 0, meta: 'set_tempo', tempo: 500000 },
    hit(0, 36), off(24, 36), hit(48, 42), off(60, 42), hit(96, 38), off(120, 38),
    hit(192, 36), off(200, 36), hit(288, 38), off(300, 38), hit(300, 36, 0), off(310, 36, 0),
  ]],
};
const onChannel = (desc, channel) => Object.assign({}, desc, {
  tracks: desc.tracks.map((t) => t.map((e) => ('channel' in e ? Object.assign({}, e, { channel }) : e))),
});

test('cleanFollow keeps whole steps 0..1023 and a safe name, or gives null', () => {
  const cases = [
    [null, null],
    [[1, 2], null],
    ['kick', null],
    [{ kick: [], snare: [] }, null],
    [{ kick: [1024, -1, 'x'], snare: 'none' }, null],
    [{ kick: ['3', 3, 2.5, -1, 1024, 1023] }, { name: 'drums.mid', kick: [3, 1023], snare: [] }],
    [{ snare: [12, 4, '0x4', 4, null, [8], true] }, { name: 'drums.mid', kick: [], snare: [0, 1, 4, 8, 12] }],
    [{ name: 'Beat #7 (final)!.mid', kick: [0] }, { name: 'Beat #7 (final).mid', kick: [0], snare: [] }],
    [{ name: 'éàü', kick: [0] }, { name: 'drums.mid', kick: [0], snare: [] }],
    [{ name: '  é a_b-c.mid  ', kick: [0] }, { name: 'a_b-c.mid', kick: [0], snare: [] }],
    [{ name: 'a'.repeat(100), kick: [0] }, { name: 'a'.repeat(80), kick: [0], snare: [] }],
    [{ name: '    ' + 'b'.repeat(90), kick: [0] }, { name: 'b'.repeat(80), kick: [0], snare: [] }],
    [{ name: 42, kick: [0] }, { name: 'drums.mid', kick: [0], snare: [] }],
    [{ name: '../../x/y:z.mid', kick: [0] }, { name: '....xyz.mid', kick: [0], snare: [] }],
  ];
  for (const [given, want] of cases) {
    const result = BWCore.cleanFollow(given);
    assert.deepEqual(result, want, JSON.stringify(given));
    if (want) assert.deepEqual(Object.keys(result), ['name', 'kick', 'snare']);
  }
});

test('followSteps wraps file steps onto the pattern and followLabel counts them', () => {
  const kicks = { name: 'beat.mid', kick: [0, 16, 32, 48], snare: [] };
  const cases = [
    [kicks, 4, { kick: [0, 16, 32, 48], snare: [] }, 'Following: beat.mid (4 kicks, 0 snares)'],
    [kicks, 2, { kick: [0, 16], snare: [] }, 'Following: beat.mid (2 kicks, 0 snares)'],
    [kicks, 1, { kick: [0], snare: [] }, 'Following: beat.mid (1 kick, 0 snares)'],
    [kicks, 0, { kick: [0], snare: [] }, 'Following: beat.mid (1 kick, 0 snares)'],
    [{ kick: [40], snare: [4, 36, 1023] }, 2, { kick: [8], snare: [4, 31] }, 'Following: drums.mid (1 kick, 2 snares)'],
    [{ kick: [40, 'x'], snare: [20] }, '1', { kick: [8], snare: [4] }, 'Following: drums.mid (1 kick, 1 snare)'],
    [{ kick: [], snare: [] }, 2, null, ''],
    [null, 2, null, ''],
  ];
  for (const [follow, bars, steps, label] of cases) {
    const frozen = structuredClone(follow);
    assert.deepEqual(BWCore.followSteps(follow, bars), steps, JSON.stringify([follow, bars]));
    assert.equal(BWCore.followLabel(follow, bars), label);
    assert.deepEqual(follow, frozen);
  }
});

test('parseDrumMidi reads kick and snare steps from files mido writes', () => {
  const many = {
    type: 1, ticks_per_beat: 480, tracks: [
      [{ tick: 0, meta: 'track_name', name: 'tempo' }, { tick: 0, meta: 'set_tempo', tempo: 428571 },
        { tick: 0, meta: 'time_signature', numerator: 4, denominator: 4 }],
      [{ tick: 0, meta: 'track_name', name: 'Drums' }, { tick: 0, meta: 'text', text: 'long '.repeat(60) },
        { tick: 0, msg: 'program_change', program: 0, channel: 9 },
        hit(0, 35), hit(0, 42), { tick: 10, msg: 'control_change', control: 7, value: 100, channel: 9 },
        hit(240, 42), { tick: 300, msg: 'sysex', data: new Array(200).fill(0x15) }, hit(480, 39), hit(480, 40),
        { tick: 500, msg: 'pitchwheel', pitch: 100, channel: 9 }, { tick: 510, msg: 'aftertouch', value: 3, channel: 9 },
        { tick: 520, msg: 'polytouch', note: 36, value: 3, channel: 9 }, hit(960, 36), off(1000, 36),
        hit(1920, 36), hit(2400, 38), hit(7680, 36), hit(7680, 38)],
    ],
  };
  const cases = [
    ['the example, channel 10 only', EXAMPLE, 2, { kick: [0, 8], snare: [4, 12], channel10: true }],
    ['the example on channel 1: every channel counts', onChannel(EXAMPLE, 0), 2, { kick: [0, 8, 13], snare: [4, 12], channel10: false }],
    ['the example on channel 3', onChannel(EXAMPLE, 2), 1, { kick: [0, 8, 13], snare: [4, 12], channel10: false }],
    ['format 1 with a tempo track, 480 ticks', many, 4, { kick: [0, 8, 16], snare: [0, 4, 20], channel10: true }],
    ['format 1 wrapped onto 1 bar', many, 1, { kick: [0, 8], snare: [0, 4], channel10: true }],
    ['format 2, ticks per track', { type: 2, ticks_per_beat: 96, tracks: [[hit(96, 36)], [hit(96, 38), hit(192, 36)]] },
      2, { kick: [4, 8], snare: [4], channel10: true }],
    ['division 96: tick 36 is step 1.5, rounded up', { type: 0, ticks_per_beat: 96, tracks: [[hit(35, 38, 4), hit(36, 36, 4)]] },
      2, { kick: [2], snare: [1], channel10: false }],
    ['division 90: 22.5 ticks a step', { type: 1, ticks_per_beat: 90, tracks: [[hit(0, 36, 1), hit(45, 38, 1), hit(56, 36, 1), hit(57, 36, 1)]] },
      2, { kick: [0, 2, 3], snare: [2], channel10: false }],
    ['steps from 1024 on are dropped', { type: 0, ticks_per_beat: 96, tracks: [[hit(0, 36), hit(1023 * 24, 38), hit(1024 * 24, 36)]] },
      4, { kick: [0], snare: [63], channel10: true }],
  ];
  const files = midoFiles(cases.map((c) => c[1]));
  cases.forEach(([what, desc, bars, want], i) => {
    const result = BWCore.parseDrumMidi(files[i], bars, 'My Beat.mid');
    assert.equal(result.ok, true, what);
    assert.deepEqual({ kick: result.kick, snare: result.snare, channel10: result.channel10 }, want, what);
    assert.deepEqual(result, expectedResult(desc, bars, 'My Beat.mid'), what);
  });
});

test('parseDrumMidi: files without a kick or snare hit give the message', () => {
  const cases = [
    ['only a hi-hat', [[hit(0, 42), hit(48, 46)]]],
    ['kick with velocity 0', [[hit(0, 36, 9, 0), hit(96, 38, 9, 0)]]],
    ['only kick past 64 bars', [[hit(1280 * 24, 36)]]],
    ['kick on channel 1 while channel 10 has hats', [[hit(0, 36, 0), hit(0, 42, 9)]]],
    ['no notes at all', [[{ tick: 0, meta: 'set_tempo', tempo: 500000 }], []]],
  ];
  const files = midoFiles(cases.map(([, tracks]) => ({ type: 1, ticks_per_beat: 96, tracks })));
  cases.forEach(([what], i) => assert.deepEqual(BWCore.parseDrumMidi(files[i]), { ok: false, error: ERR.noDrums }, what));
});

test('parseDrumMidi takes bytes in every form and defaults to 2 bars and "drums.mid"', () => {
  const file = midoFile(EXAMPLE);
  const offset = new Uint8Array(file.length + 7);
  offset.set(file, 7);
  const want = expectedResult(EXAMPLE, 2);
  const forms = [file, file.buffer.slice(file.byteOffset, file.byteOffset + file.length), Buffer.from(file),
    Array.from(file), Array.from(file, String), offset.subarray(7), new DataView(offset.buffer, 7), Uint16Array.from(file)];
  for (const input of forms) assert.deepEqual(BWCore.parseDrumMidi(input), want, Object.prototype.toString.call(input));
  for (const input of [undefined, null, 42, 'MThd', {}, { length: 20 }, [77, 84, 300], [77, 1.5], [-1]]) {
    assert.deepEqual(BWCore.parseDrumMidi(input), { ok: false, error: ERR.notBytes }, JSON.stringify(input));
  }
});

test('parseDrumMidi checks size, header, format and timing in order', () => {
  const track = { data: [0x00, 0x99, 0x24, 0x64, 0x00, 0xff, 0x2f, 0x00] };
  const good = smf({ chunks: [track] });
  const patched = (at, bytes) => { const d = Uint8Array.from(good); d.set(bytes, at); return d; };
  const sized = (size) => {
    const filler = size - good.length - 8;
    return smf({ chunks: [track, { id: 'XFil', data: new Uint8Array(filler) }] });
  };
  const cases = [
    ['exactly 2 MiB', sized(2097152), null],
    ['one byte over 2 MiB', sized(2097153), ERR.tooBig],
    ['over 2 MiB and not MIDI at all', new Uint8Array(2097153), ERR.tooBig],
    ['13 bytes', good.slice(0, 13), ERR.notMidi],
    ['empty', new Uint8Array(0), ERR.notMidi],
    ['wrong magic', patched(0, [0x4d, 0x54, 0x68, 0x65]), ERR.notMidi],
    ['header length 5', smf({ headerLength: 5, chunks: [track] }), ERR.damaged],
    ['header length past the end', patched(4, [0, 0, 1, 0]), ERR.damaged],
    ['header length with the top bit set', patched(4, [0x80, 0, 0, 6]), ERR.damaged],
    ['header length 5 and format 3: damaged first', smf({ headerLength: 5, format: 3 }), ERR.damaged],
    ['format 3', smf({ format: 3, chunks: [track] }), ERR.format],
    ['format 3 and timecode: format first', smf({ format: 3, division: 0xe728 }), ERR.format],
    ['timecode division', smf({ division: 0xe728, chunks: [track] }), ERR.timecode],
    ['division 0', smf({ division: 0, chunks: [track] }), ERR.timecode],
    ['a longer header is skipped', smf({ headerLength: 10, chunks: [track] }), null],
  ];
  for (const [what, bytes, error] of cases) {
    const result = BWCore.parseDrumMidi(bytes);
    if (error) assert.deepEqual(result, { ok: false, error }, what);
    else assert.deepEqual([result.ok, result.kick], [true, [0]], what);
  }
});

test('parseDrumMidi reads damaged tracks as far as they go', () => {
  const kickAt0 = [0x00, 0x99, 0x24, 0x64];
  const snareAt4 = [0x18, 0x99, 0x26, 0x64]; // delta 24 ticks = step 1 at division 96
  const end = [0x00, 0xff, 0x2f, 0x00];
  const cases = [
    ['a data byte first ends that track only', [{ data: [0x00, 0x24, 0x64, ...snareAt4] }, { data: [...kickAt0, ...end] }], [0], []],
    ['running status survives a meta event', [{ data: [...kickAt0, 0x00, 0xff, 0x01, 0x01, 0x41, 0x18, 0x26, 0x64] }], [0], [1]],
    ['running status survives a sysex', [{ data: [...kickAt0, 0x00, 0xf0, 0x02, 0x01, 0xf7, 0x18, 0x26, 0x64] }], [0], [1]],
    ['running status from a note-off', [{ data: [0x00, 0x89, 0x24, 0x00, 0x00, 0x99, 0x24, 0x64, 0x18, 0x26, 0x00, 0x00, 0x26, 0x64] }], [0], [1]],
    ['one data byte for a program change', [{ data: [0x00, 0xc9, 0x05, ...snareAt4] }], [], [1]],
    ['two data bytes for F1-FE', [{ data: [0x00, 0xf2, 0x01, 0x02, ...snareAt4] }], [], [1]],
    ['a delta of five bytes ends the track', [{ data: [...kickAt0, 0x81, 0x81, 0x81, 0x81, 0x99, 0x26, 0x64] }], [0], []],
    ['a four-byte delta is read', [{ data: [...kickAt0, 0x80, 0x80, 0x80, 0x18, 0x99, 0x26, 0x64] }], [0], [1]],
    ['note-on cut off at the end', [{ data: [...kickAt0, 0x18, 0x99, 0x26] }], [0], []],
    ['delta cut off at the end', [{ data: [...kickAt0, 0x81] }], [0], []],
    ['meta length cut off', [{ data: [...kickAt0, 0x00, 0xff, 0x01, 0x81] }, { data: snareAt4 }], [0], [1]],
    ['meta longer than the track', [{ data: [...kickAt0, 0x00, 0xff, 0x01, 0x7f, 0x18, 0x99, 0x26, 0x64] }], [0], []],
    ['another kind of chunk is skipped', [{ id: 'XYZW', data: [...snareAt4, 0x99, 0x24] }, { data: [...kickAt0, ...end] }], [0], []],
    ['a last track longer than the file', [{ data: [...kickAt0, ...snareAt4], length: 1000 }], [0], [1]],
    ['a chunk length past the file hides later chunks', [{ id: 'XYZW', data: [], length: 1 << 30 }, { data: kickAt0 }], null, null],
    ['velocity 0 is no hit', [{ data: [0x00, 0x99, 0x24, 0x00, ...snareAt4] }], [], [1]],
  ];
  for (const [what, chunks, kick, snare] of cases) {
    const result = BWCore.parseDrumMidi(smf({ format: 1, chunks }));
    if (kick === null) assert.deepEqual(result, { ok: false, error: ERR.noDrums }, what);
    else assert.deepEqual([result.kick, result.snare], [kick, snare], what);
  }
});

test('parseDrumMidi on every cut of a mido file: the steps before the cut or the right message', () => {
  const desc = {
    type: 1, ticks_per_beat: 96, tracks: [
      [{ tick: 0, meta: 'set_tempo', tempo: 500000 }, { tick: 0, meta: 'track_name', name: 'conductor' }],
      [hit(0, 36), hit(24, 42), hit(96, 38), hit(192, 36), hit(200, 39), { tick: 220, msg: 'sysex', data: [1, 2, 3] }, hit(288, 40)],
      [hit(0, 35, 9), hit(384, 36, 9)],
    ],
  };
  const file = midoFile(desc);
  const full = BWCore.parseDrumMidi(file, 4);
  assert.deepEqual(full, expectedResult(desc, 4));
  for (let cut = 0; cut <= file.length; cut++) {
    const result = BWCore.parseDrumMidi(file.subarray(0, cut), 4);
    if (cut < 14) {
      assert.deepEqual(result, { ok: false, error: ERR.notMidi }, `cut ${cut}`);
    } else if (!result.ok) {
      assert.deepEqual(result, { ok: false, error: ERR.noDrums }, `cut ${cut}`);
    } else {
      assert.ok(result.follow.kick.every((s) => full.follow.kick.includes(s)), `cut ${cut}`);
      assert.ok(result.follow.snare.every((s) => full.follow.snare.includes(s)), `cut ${cut}`);
    }
  }
});

// A result must be a known failure or a clean follow record with its steps wrapped onto the bars.
function assertWellFormed(result, bars) {
  if (!result.ok) {
    assert.deepEqual(Object.keys(result), ['ok', 'error']);
    assert.ok(MESSAGES.includes(result.error), result.error);
    return;
  }
  assert.deepEqual(Object.keys(result), ['ok', 'name', 'kick', 'snare', 'channel10', 'follow']);
  assert.deepEqual(BWCore.cleanFollow(result.follow), result.follow);
  assert.deepEqual({ kick: result.kick, snare: result.snare }, BWCore.followSteps(result.follow, bars));
  assert.equal(typeof result.channel10, 'boolean');
}

test('parseDrumMidi never throws on corrupted bytes', () => {
  const file = midoFile(EXAMPLE);
  const edit = fc.oneof(
    fc.record({ kind: fc.constant('set'), at: fc.nat(), byte: fc.integer({ min: 0, max: 255 }) }),
    fc.record({ kind: fc.constant('insert'), at: fc.nat(), bytes: fc.uint8Array({ minLength: 1, maxLength: 8 }) }),
    fc.record({ kind: fc.constant('delete'), at: fc.nat(), count: fc.integer({ min: 1, max: 8 }) }),
  );
  const apply = (bytes, e) => {
    const at = e.at % (bytes.length + 1);
    if (e.kind === 'set') return Uint8Array.from(bytes, (b, i) => (i === at ? e.byte : b));
    if (e.kind === 'insert') return Uint8Array.from([...bytes.subarray(0, at), ...e.bytes, ...bytes.subarray(at)]);
    return Uint8Array.from([...bytes.subarray(0, at), ...bytes.subarray(at + e.count)]);
  };
  fc.assert(fc.property(fc.array(edit, { minLength: 1, maxLength: 6 }), fc.constantFrom(1, 2, 4), (edits, bars) => {
    const bytes = edits.reduce(apply, file);
    const before = Uint8Array.from(bytes);
    assertWellFormed(BWCore.parseDrumMidi(bytes, bars), bars);
    assert.deepEqual(bytes, before);
  }), { numRuns: 1000 });
  const header = smf({}).subarray(0, 14);
  fc.assert(fc.property(fc.uint8Array({ maxLength: 200 }), (tail) => {
    assertWellFormed(BWCore.parseDrumMidi(Uint8Array.from([...header, ...tail])), 2);
  }), { numRuns: 1000 });
});

test('parseDrumMidi agrees with random drum files mido writes', () => {
  const event = fc.oneof(
    { weight: 6, arbitrary: fc.record({
      tick: fc.integer({ min: 0, max: 30000 }), msg: fc.constant('note_on'),
      note: fc.constantFrom(35, 36, 37, 38, 39, 40, 41, 42, 46, 49), velocity: fc.constantFrom(0, 1, 64, 127),
      channel: fc.constantFrom(0, 1, 9, 15) }) },
    { weight: 2, arbitrary: fc.record({
      tick: fc.integer({ min: 0, max: 30000 }), msg: fc.constant('note_off'),
      note: fc.constantFrom(36, 38), velocity: fc.constant(0), channel: fc.constantFrom(0, 9) }) },
    { weight: 1, arbitrary: fc.record({
      tick: fc.integer({ min: 0, max: 30000 }), msg: fc.constant('control_change'),
      control: fc.integer({ min: 0, max: 127 }), value: fc.integer({ min: 0, max: 127 }), channel: fc.constantFrom(0, 9) }) },
    { weight: 1, arbitrary: fc.record({ tick: fc.integer({ min: 0, max: 30000 }), meta: fc.constant('marker'), text: fc.string({ maxLength: 5 }) }) },
  );
  const desc = fc.record({
    type: fc.constantFrom(0, 1, 2),
    ticks_per_beat: fc.constantFrom(24, 90, 96, 120, 384, 480, 960, 32767),
    tracks: fc.array(fc.array(event, { maxLength: 30 }), { minLength: 1, maxLength: 3 }),
  }).map((d) => (d.type === 0 ? Object.assign(d, { tracks: [d.tracks.flat()] }) : d));
  const descs = fc.sample(desc, { numRuns: 120, seed: 808 });
  const files = midoFiles(descs);
  descs.forEach((d, i) => {
    const bars = [1, 2, 4][i % 3];
    assert.deepEqual(BWCore.parseDrumMidi(files[i], bars), expectedResult(d, bars), `file ${i}: ${JSON.stringify(d)}`);
  });
});
