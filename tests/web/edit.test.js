'use strict';
// Piano-roll edit rules: rows, tidy lists and the five edits.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const BWCore = require('../../web/corebw.js');
const Boomwright = require('../../web/enginebw.js');

const { viewRange, tidyNotes, addNote, moveNote, resizeNote, removeNote, slideNote } = BWCore;
const NOTE_KEYS = ['t', 'step', 'n', 'v', 'd', 'slide', 'passing'];

const note = (t, n, v, d, slide = false) => ({ t, step: t / 120, n, v, d, slide, passing: false });

// The one-bar list A, B, C of the edge cases, none sliding.
const A = note(0, 33, 112, 230);
const B = note(480, 45, 96, 200);
const C = note(960, 33, 96, 500);
const ABC = [A, B, C];
const withSlideOnB = [note(0, 33, 112, 530), note(480, 45, 96, 200, true), C];

function deepFreeze(value) {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    Object.values(value).forEach(deepFreeze);
  }
  return value;
}

// Every rule of a tidy list, checked from the outside.
function assertTidy(notes, bars) {
  const length = Math.max(1, bars) * 1920;
  notes.forEach((x, i) => {
    const where = `note ${i} of ${JSON.stringify(notes)}`;
    assert.deepEqual(Object.keys(x), NOTE_KEYS, where);
    assert.ok(Number.isInteger(x.step) && x.step >= 0 && x.step < length / 120 && x.t === x.step * 120, where);
    assert.ok(Number.isInteger(x.n) && x.n >= 24 && x.n <= 60, where);
    assert.ok(Number.isInteger(x.v) && x.v >= 1 && x.v <= 127, where);
    assert.equal(typeof x.slide, 'boolean', where);
    assert.equal(typeof x.passing, 'boolean', where);
    const next = notes[i + 1];
    if (i === 0) assert.equal(x.slide, false, where);
    if (next) assert.ok(next.t > x.t, where);
    const gap = (next ? next.t : length) - x.t;
    if (next && next.slide) assert.equal(x.d, gap + 50, where);
    else assert.ok(x.d >= 100 && x.d <= gap - 10, where);
  });
}

test('viewRange shows at least 13 rows around the notes, widened at the top first', () => {
  const cases = [
    [undefined, 31, 46],
    [[], 31, 46],
    [[{ n: 33 }], 27, 39],
    [[{ n: 33 }, { n: 45 }], 31, 47],
    [[{ n: 24 }, { n: 60 }], 22, 62],
    [[{ n: 40 }, { n: 41 }], 35, 47],
  ];
  for (const [notes, lo, hi] of cases) assert.deepEqual(viewRange(notes), { lo, hi }, JSON.stringify(notes));
});

test('tidyNotes cleans any list into a tidy one', () => {
  const cases = [
    ['keys, rounding and clamps', [{ t: 250, n: 61.4, v: 0, d: 5000, extra: 1, slide: 1, passing: 'y' }], 1,
      [{ t: 240, step: 2, n: 60, v: 1, d: 1670, slide: false, passing: true }], -1],
    ['a half step rounds up', [{ t: 180, n: 30, v: 100.5, d: 150 }], 1, [note(240, 30, 101, 150)], -1],
    ['not numbers take the defaults', [{ t: 'x', n: null, v: {}, d: undefined }], 1,
      [{ t: 0, step: 0, n: 24, v: 100, d: 230, slide: false, passing: false }], -1],
    ['missing entries are skipped, later entries win a step', [null, note(360, 40, 90, 300), undefined, note(360, 41, 91, 300)], 1,
      [note(360, 41, 91, 300)], -1],
    ['a kept note is not replaced', [Object.assign(note(360, 40, 90, 300), { keep: true }), note(360, 41, 91, 300)], 1,
      [note(360, 40, 90, 300)], 0],
    ['sorted; a slide holds the note before; the first never slides', [note(960, 36, 90, 300, true), note(0, 33, 100, 900, true), note(480, 40, 90, 100)], 1,
      [note(0, 33, 100, 470), note(480, 40, 90, 530), note(960, 36, 90, 300, true)], -1],
    ['past the end clamps to the last step', [{ t: 99999, n: 33, v: 100, d: 400 }], 2, [note(3720, 33, 100, 110)], -1],
    ['bars below 1 count as 1', [{ t: 99999, n: 33, v: 100, d: 400 }], 0, [note(1800, 33, 100, 110)], -1],
  ];
  for (const [what, list, bars, notes, sel] of cases) {
    const result = tidyNotes(list, bars);
    assert.deepEqual(result, { notes, sel }, what);
    assertTidy(result.notes, bars);
  }
});

test('the edits follow the piano-roll rules', () => {
  // [what, edit, expected notes as [t, n, v, d, slide], expected sel]
  const cases = [
    ['slide on B holds A into it', () => slideNote(ABC, 1, 1), [[0, 33, 112, 530], [480, 45, 96, 200, true], [960, 33, 96, 500]], 1],
    ['slide off again rings A up to 10 before B', () => slideNote(withSlideOnB, 1, 1), [[0, 33, 112, 470], [480, 45, 96, 200], [960, 33, 96, 500]], 1],
    ['add on B\'s step replaces B', () => addNote(ABC, 1, 4, 40), [[0, 33, 112, 230], [480, 40, 100, 230], [960, 33, 96, 500]], 1],
    ['add before a slide note holds into it', () => addNote(withSlideOnB, 1, 3, 40),
      [[0, 33, 112, 350], [360, 40, 100, 170], [480, 45, 96, 200, true], [960, 33, 96, 500]], 1],
    ['add clamps step and pitch', () => addNote(ABC, 1, 40, 10), [[0, 33, 112, 230], [480, 45, 96, 200], [960, 33, 96, 500], [1800, 24, 100, 110]], 3],
    ['move C between A and B', () => moveNote(ABC, 1, 2, 2, 36), [[0, 33, 112, 230], [240, 36, 96, 230], [480, 45, 96, 200]], 1],
    ['move B onto C replaces C', () => moveNote(ABC, 1, 1, 8, 45), [[0, 33, 112, 230], [960, 45, 96, 200]], 1],
    ['move before the first step', () => moveNote(ABC, 1, 0, -1, 33), [[0, 33, 112, 230], [480, 45, 96, 200], [960, 33, 96, 500]], 0],
    ['move past the last step and above the top', () => moveNote(ABC, 1, 2, 16, 61), [[0, 33, 112, 230], [480, 45, 96, 200], [1800, 60, 96, 110]], 2],
    ['move the first note past a slide note', () => moveNote(withSlideOnB, 1, 0, 6, 33), [[480, 45, 96, 200], [720, 33, 112, 230], [960, 33, 96, 500]], 1],
    ['a moved slide note keeps its slide', () => moveNote(withSlideOnB, 1, 1, 5, 47), [[0, 33, 112, 650], [600, 47, 96, 200, true], [960, 33, 96, 500]], 1],
    ['resize rounds the end and fits the room', () => resizeNote(ABC, 1, 0, 700), [[0, 33, 112, 470], [480, 45, 96, 200], [960, 33, 96, 500]], 0],
    ['resize: a half step rounds the end up', () => resizeNote(ABC, 1, 2, 1380), [[0, 33, 112, 230], [480, 45, 96, 200], [960, 33, 96, 470]], 2],
    ['resize to less than a step', () => resizeNote(ABC, 1, 0, 10), [[0, 33, 112, 110], [480, 45, 96, 200], [960, 33, 96, 500]], 0],
    ['resize the last note to the end', () => resizeNote(ABC, 1, 2, 5000), [[0, 33, 112, 230], [480, 45, 96, 200], [960, 33, 96, 950]], 2],
    ['resize before a slide note has no effect', () => resizeNote(withSlideOnB, 1, 0, 240), [[0, 33, 112, 530], [480, 45, 96, 200, true], [960, 33, 96, 500]], 0],
    ['remove a slide note: A keeps its length', () => removeNote(withSlideOnB, 1, 1), [[0, 33, 112, 530], [960, 33, 96, 500]], -1],
    ['remove the note before a slide: the one before holds', () => removeNote([A, note(240, 40, 90, 200), note(480, 45, 96, 200, true)], 1, 1),
      [[0, 33, 112, 530], [480, 45, 96, 200, true]], -1],
    ['remove the first: the next loses its slide', () => removeNote(withSlideOnB, 1, 0), [[480, 45, 96, 200], [960, 33, 96, 500]], -1],
  ];
  const asRows = (notes) => notes.map((x) => (x.slide ? [x.t, x.n, x.v, x.d, true] : [x.t, x.n, x.v, x.d]));
  for (const [what, edit, rows, sel] of cases) {
    const result = edit();
    assert.deepEqual({ notes: asRows(result.notes), sel: result.sel }, { notes: rows, sel }, what);
    assertTidy(result.notes, 1);
  }
});

test('refused edits give back the very list with the right pick', () => {
  const one = [A];
  const cases = [
    ['remove the only note', one, () => removeNote(one, 1, 0), 0],
    ['remove from an empty list', [], null, -1],
    ['slide on the first note', ABC, () => slideNote(ABC, 1, 0), 0],
    ['slide on no note', ABC, () => slideNote(ABC, 1, 3), -1],
    ['move no note', ABC, () => moveNote(ABC, 1, -1, 2, 40), -1],
    ['move at a fractional index', ABC, () => moveNote(ABC, 1, 0.5, 2, 40), -1],
    ['resize no note', ABC, () => resizeNote(ABC, 1, 7, 900), -1],
    ['remove no note', ABC, () => removeNote(ABC, 1, 'x'), -1],
  ];
  for (const [what, list, edit, sel] of cases) {
    const result = edit ? edit() : removeNote(list, 1, 0);
    assert.equal(result.notes, list, what);
    assert.equal(result.sel, sel, what);
  }
});

// Random edit sequences: every result is tidy, the picked note is the edited one, inputs never change.
test('every edit of a random sequence gives a tidy list and leaves its input alone', () => {
  const bars = fc.constantFrom(1, 2, 4);
  const edit = fc.oneof(
    fc.record({ op: fc.constant('add'), step: fc.integer({ min: -4, max: 70 }), pitch: fc.integer({ min: 15, max: 70 }) }),
    fc.record({ op: fc.constant('move'), i: fc.integer({ min: -1, max: 12 }), step: fc.integer({ min: -4, max: 70 }), pitch: fc.integer({ min: 15, max: 70 }) }),
    fc.record({ op: fc.constant('resize'), i: fc.integer({ min: -1, max: 12 }), end: fc.integer({ min: -300, max: 8000 }) }),
    fc.record({ op: fc.constant('remove'), i: fc.integer({ min: -1, max: 12 }) }),
    fc.record({ op: fc.constant('slide'), i: fc.integer({ min: -1, max: 12 }) }),
  );
  const start = fc.record({ seed: fc.nat(), style: fc.constantFrom(...Object.keys(Boomwright.STYLES)), slides: fc.double({ min: 0, max: 1, noNaN: true }) });
  const run = (notes, b, e) => {
    switch (e.op) {
      case 'add': return addNote(notes, b, e.step, e.pitch);
      case 'move': return moveNote(notes, b, e.i, e.step, e.pitch);
      case 'resize': return resizeNote(notes, b, e.i, e.end);
      case 'remove': return removeNote(notes, b, e.i);
      default: return slideNote(notes, b, e.i);
    }
  };
  fc.assert(fc.property(bars, start, fc.array(edit, { maxLength: 25 }), (b, opts, edits) => {
    let notes = Boomwright.generate(Object.assign({ bars: b }, opts)).notes.map((x) => Object.assign({}, x));
    notes = tidyNotes(notes, b).notes;
    assertTidy(notes, b);
    for (const e of edits) {
      const before = structuredClone(notes);
      const result = run(notes, b, e);
      assert.deepEqual(notes, before, `input changed by ${JSON.stringify(e)}`);
      assertTidy(result.notes, b);
      const exists = Number.isInteger(e.i) && e.i >= 0 && e.i < notes.length;
      if (e.op === 'add' || (exists && e.op !== 'remove' && !(e.op === 'slide' && e.i === 0))) {
        const step = e.op === 'add' || e.op === 'move' ? Math.min(Math.max(e.step, 0), b * 16 - 1) : notes[e.i].step;
        assert.equal(result.notes[result.sel].step, step, JSON.stringify(e));
        if (e.pitch !== undefined) assert.equal(result.notes[result.sel].n, Math.min(Math.max(e.pitch, 24), 60));
      } else if (e.op === 'remove' && exists && notes.length > 1) {
        assert.equal(result.sel, -1);
        assert.equal(result.notes.length, notes.length - 1);
      } else {
        assert.equal(result.notes, notes, `refused ${JSON.stringify(e)}`);
      }
      if (e.op === 'slide' && exists && e.i > 0) assert.equal(result.notes[result.sel].slide, !notes[e.i].slide);
      notes = result.notes;
    }
  }), { numRuns: 300 });
});

test('tidyNotes of any list of anything is tidy and changes nothing it is given', () => {
  const loose = fc.oneof(fc.integer({ min: -500, max: 9000 }), fc.double(), fc.string({ maxLength: 4 }), fc.constantFrom(null, true, [], {}, '0x1e0'));
  const entry = fc.oneof(fc.record({ t: loose, n: loose, v: loose, d: loose, slide: fc.anything(), passing: fc.anything(), keep: fc.boolean() }, { requiredKeys: [] }),
    fc.anything());
  const bars = fc.oneof(fc.constantFrom(1, 2, 4, 0, -3, 2.7, '4', null, 'x', NaN, Infinity), fc.integer({ min: -10, max: 100 }));
  fc.assert(fc.property(fc.array(entry, { maxLength: 20 }), bars, (list, bars) => {
    const { notes, sel } = tidyNotes(deepFreeze(list), bars); // a write to the input throws
    const whole = Number.isFinite(Number(bars)) ? Math.max(1, Math.floor(Number(bars))) : 1;
    assertTidy(notes, whole);
    assert.ok(sel === -1 || (sel >= 0 && sel < notes.length));
  }), { numRuns: 500 });
});
