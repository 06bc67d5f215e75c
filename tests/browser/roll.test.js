'use strict';
// The piano roll with real pointer and key events: every gesture's notes, messages and undo, and the drawing
// read back from the canvas's pixels.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage, started, callsFrom, logLength, statusLine } = require('./page.js');
const BWCore = require('../../web/corebw.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

// One bar: A (0, note 33, velocity 112, 230 ticks), B (480, 45, 96, 200), C (960, 33, 96, 500).
const STATE = {
  ui: '{"v":1,"style":"trap","mode":"minor","bars":1,"locked":[],"key":9,"seed":5,"bounce":0.5,"slides":0.5,' +
    '"space":0.5,"chords":["i"],"bpm":null,"follow":null}',
  pattern: JSON.stringify({
    v: 1, bars: 1, len: 1920, bpm: 140, style: 'trap', notes: [[0, 230, 33, 112, 0], [480, 200, 45, 96, 0], [960, 500, 33, 96, 0]],
  }),
  params: {},
};

async function openRoll(options = {}) {
  const opened = await pages.open(Object.assign({ bridge: { bwGetState: STATE }, clock: true }, options));
  await started(opened.page);
  await opened.page.evaluate(() => {
    window.menus = [];
    window.addEventListener('contextmenu', (e) => window.menus.push(e.defaultPrevented));
  });
  return opened;
}

async function geometry(page) {
  return page.evaluate(() => {
    const c = document.getElementById('roll');
    const r = c.getBoundingClientRect();
    return {
      left: r.left + c.clientLeft, top: r.top + c.clientTop, w: c.clientWidth, h: c.clientHeight,
      notes: window.__BW.pattern.notes, bars: window.__BW.pattern.bars,
    };
  });
}

// The page position of a tick and a note's row, in the rows the roll shows (or the given frozen rows).
function point(g, tick, pitch, view = BWCore.viewRange(g.notes)) {
  const rowH = g.h / (view.hi - view.lo + 1);
  return { x: g.left + tick / (g.bars * 1920) * g.w, y: g.top + (view.hi - pitch + 0.5) * rowH };
}

const tuples = (notes) => notes.map((n) => [n.t, n.n, n.d, n.slide]);
const notesNow = (page) => page.evaluate(() => window.__BW.pattern.notes).then(tuples);
const selNow = (page) => page.evaluate(() => window.__BW.sel);

function editBar(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      slide: [$('edSlide').disabled, $('edSlide').getAttribute('aria-pressed')], del: $('edDel').disabled,
      undo: $('edUndo').disabled, info: $('edInfo').textContent,
    };
  });
}

async function drag(page, from, to, steps = 4) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let k = 1; k <= steps; k++) {
    await page.mouse.move(from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps);
  }
}

test('add, move, stretch, delete, pick, nudge, slide and undo, gesture by gesture', async () => {
  const { page, errors, close } = await openRoll();
  try {
    const history = [await notesNow(page)];
    assert.deepEqual(history[0], [[0, 33, 230, false], [480, 45, 200, false], [960, 33, 500, false]]);
    assert.deepEqual(await editBar(page), {
      slide: [true, 'false'], del: true, undo: true, info: 'Click the grid to add a note, or click a note to pick it.',
    });

    // A click on an empty spot adds a note there at once, picked, and sends it 40 ms after the release.
    let g = await geometry(page);
    let from = await logLength(page);
    let p = point(g, 2 * 120 + 30, 40);
    await page.mouse.click(p.x, p.y);
    history.push(await notesNow(page));
    assert.deepEqual(history[1], [[0, 33, 230, false], [240, 40, 230, false], [480, 45, 200, false], [960, 33, 500, false]]);
    assert.equal(await selNow(page), 1);
    assert.deepEqual(await statusLine(page),
      { text: 'Note added: E2. Lock the bar to keep it when you press Try another.', bad: false });
    assert.deepEqual(await callsFrom(page, from), []);
    await page.clock.runFor(41);
    assert.deepEqual((await callsFrom(page, from)).map((c) => c.name), ['bwSetPattern', 'bwSetState']);

    // Drag C by its middle above the top row: it stays on the top row and the rows hold still until the release.
    g = await geometry(page);
    const view = BWCore.viewRange(g.notes);
    from = await logLength(page);
    await drag(page, point(g, 1200, 33), { x: point(g, 1680, 33).x, y: g.top - 40 });
    const during = await notesNow(page);
    assert.deepEqual(during[3], [1440, view.hi, 470, false]);
    assert.deepEqual(BWCore.viewRange(await geometry(page).then((x) => x.notes)).hi, view.hi + 2, 'rows would grow');
    p = point(g, 1680, 36, view);
    await page.mouse.move(p.x, p.y);
    await page.mouse.up();
    history.push(await notesNow(page));
    assert.deepEqual(history[2], [[0, 33, 230, false], [240, 40, 230, false], [480, 45, 200, false], [1440, 36, 470, false]]);
    assert.deepEqual(await statusLine(page), { text: 'Note moved to C2.', bad: false });
    await page.clock.runFor(41);
    assert.deepEqual((await callsFrom(page, from)).map((c) => c.name), ['bwSetPattern', 'bwSetState'],
      'nothing is sent while the pointer moves, one push after the release');

    // The last 7 px of A stretch it: pulled back into the first step it becomes one step long.
    g = await geometry(page);
    const aEnd = point(g, 230, 33).x - 1;
    await drag(page, { x: aEnd - 3, y: point(g, 0, 33).y }, point(g, 60, 33));
    await page.mouse.up();
    history.push(await notesNow(page));
    assert.deepEqual(history[3][0], [0, 33, 110, false]);
    assert.deepEqual(await statusLine(page), { text: 'Note length changed.', bad: false });

    // A right-click on a note deletes it, without a menu.
    g = await geometry(page);
    p = point(g, 480 + 60, 45);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    history.push(await notesNow(page));
    assert.deepEqual(history[4], [[0, 33, 110, false], [240, 40, 230, false], [1440, 36, 470, false]]);
    assert.deepEqual(await statusLine(page), { text: 'Note deleted.', bad: false });
    assert.equal(await selNow(page), -1);

    // A press and release on a note picks it: no undo entry, nothing sent.
    await page.clock.runFor(50);
    g = await geometry(page);
    from = await logLength(page);
    p = point(g, 240 + 60, 40);
    await page.mouse.click(p.x, p.y);
    await page.clock.runFor(50);
    assert.equal(await selNow(page), 1);
    assert.deepEqual(await callsFrom(page, from), []);
    assert.deepEqual(await notesNow(page), history[4]);
    assert.deepEqual(await editBar(page), {
      slide: [false, 'false'], del: false, undo: false, info: 'Picked: E2, bar 1, step 3',
    });

    // Keys on the focused roll: a step right, a semitone up, S for slide, then Delete.
    await page.keyboard.press('ArrowRight');
    history.push(await notesNow(page));
    assert.deepEqual(history[5][1], [360, 40, 230, false]);
    await page.keyboard.press('ArrowUp');
    history.push(await notesNow(page));
    assert.deepEqual(history[6][1], [360, 41, 230, false]);
    await page.keyboard.press('s');
    history.push(await notesNow(page));
    assert.deepEqual(history[7], [[0, 33, 410, false], [360, 41, 230, true], [1440, 36, 470, false]]);
    assert.deepEqual(await statusLine(page), { text: 'Slide on: it glides in from the note before.', bad: false });
    assert.deepEqual(await editBar(page), {
      slide: [false, 'true'], del: false, undo: false, info: 'Picked: F2, bar 1, step 4, slide',
    });
    await page.keyboard.press('Delete');
    history.push(await notesNow(page));
    assert.deepEqual(history[8], [[0, 33, 410, false], [1440, 36, 470, false]]);

    // Undo walks back through every gesture to the stored notes, then stops.
    for (let k = history.length - 2; k >= 0; k--) {
      await page.click('#edUndo');
      assert.deepEqual(await notesNow(page), history[k], 'undo to step ' + k);
      assert.equal(await selNow(page), -1);
    }
    assert.deepEqual(await statusLine(page), { text: 'Undone.', bad: false });
    assert.equal((await editBar(page)).undo, true);
    assert.deepEqual(await page.evaluate(() => window.menus), [true]);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('refused edits, the undo limit, a double-click and keys without a pick', async () => {
  const { page, errors, close } = await openRoll();
  try {
    let g = await geometry(page);
    // The first note has nothing to slide from.
    let p = point(g, 60, 33);
    await page.mouse.click(p.x, p.y);
    await page.keyboard.press('S');
    assert.deepEqual(await statusLine(page), { text: 'The first note has nothing to slide from.', bad: true });

    // A double-click on an empty spot adds a note with the first click and deletes it on the second.
    const before = await notesNow(page);
    p = point(g, 760, 40);
    await page.mouse.dblclick(p.x, p.y);
    assert.deepEqual(await notesNow(page), before);
    assert.deepEqual(await statusLine(page), { text: 'Note deleted.', bad: false });

    // Keys without a pick pass on untouched.
    const passed = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 'ArrowUp', cancelable: true, bubbles: true });
      document.getElementById('roll').dispatchEvent(e);
      return !e.defaultPrevented;
    });
    assert.equal(passed, true);

    // 45 nudges of C: the stack keeps the newest 40, so 40 undos reach C after the 5th nudge.
    p = point(g, 1000, 33);
    await page.mouse.click(p.x, p.y);
    for (let k = 0; k < 45; k++) await page.keyboard.press('ArrowUp');
    assert.deepEqual((await notesNow(page))[2], [960, 60, 500, false]);
    let undos = 0;
    while (!(await page.isDisabled('#edUndo'))) {
      await page.click('#edUndo');
      undos++;
    }
    assert.equal(undos, 40);
    assert.deepEqual((await notesNow(page))[2], [960, 38, 500, false]);

    // Down to one note: the last one stays.
    for (const t of [480, 0]) {
      g = await geometry(page);
      p = point(g, t + 60, g.notes.find((n) => n.t === t).n);
      await page.mouse.click(p.x, p.y, { button: 'right' });
    }
    assert.equal((await notesNow(page)).length, 1);
    g = await geometry(page);
    p = point(g, 1000, 38);
    await page.mouse.click(p.x, p.y);
    assert.equal((await editBar(page)).del, true);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await statusLine(page), { text: 'The pattern keeps at least one note.', bad: true });
    assert.equal((await notesNow(page)).length, 1);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// The canvas pixel at a page point, as [r, g, b].
function pixel(page, x, y) {
  return page.evaluate(({ px, py }) => {
    const c = document.getElementById('roll');
    const r = c.getBoundingClientRect();
    const d = window.devicePixelRatio || 1;
    const data = c.getContext('2d').getImageData(Math.floor((px - r.left - c.clientLeft) * d),
      Math.floor((py - r.top - c.clientTop) * d), 1, 1).data;
    return [data[0], data[1], data[2]];
  }, { px: x, py: y });
}

function blend(top, alpha, bottom) {
  return top.map((c, k) => Math.round(c * alpha + bottom[k] * (1 - alpha)));
}

function near(got, want, what) {
  assert.ok(got.every((c, k) => Math.abs(c - want[k]) <= 6), what + ': ' + got + ' is not near ' + want);
}

const BG = [0x0d, 0x0f, 0x13];
const NOTE = [0xf0, 0xa4, 0x3a];
const SLIDE = [0x5e, 0xc2, 0xb7];

test('the drawing: note and slide colours by velocity, the picked frame, a locked bar, sharp at ratio 2',
  async () => {
    for (const ratio of [1, 2]) {
      const { page, errors, close } = await openRoll({ context: { viewport: { width: 900, height: 1400 }, deviceScaleFactor: ratio } });
      try {
        const size = await page.evaluate(() => {
          const c = document.getElementById('roll');
          return [c.width, c.height, c.clientWidth, c.clientHeight];
        });
        assert.deepEqual(size.slice(0, 2), [size[2] * ratio, size[3] * ratio], 'pixel buffer at ratio ' + ratio);

        let g = await geometry(page);
        // Between grid lines: a third of a step into a note, on its row's centre.
        let p = point(g, 40, 33);
        near(await pixel(page, p.x, p.y), blend(NOTE, 0.35 + 0.65 * 112 / 127, BG), 'note A');
        p = point(g, 480 + 40, 45);
        near(await pixel(page, p.x, p.y), blend(NOTE, 0.35 + 0.65 * 96 / 127, BG), 'note B');
        const empty = point(g, 1700, 46);
        near(await pixel(page, empty.x, empty.y), BG, 'empty grid');

        // Slide on B: teal, the glide line rises from A's row into B.
        p = point(g, 480 + 40, 45);
        await page.mouse.click(p.x, p.y);
        await page.keyboard.press('s');
        g = await geometry(page);
        p = point(g, 480 + 100, 45);
        near(await pixel(page, p.x, p.y), blend(SLIDE, 0.35 + 0.65 * 96 / 127, BG), 'slide B');
        // The picked frame sits 1 px outside B's top edge.
        const rowH = g.h / (BWCore.viewRange(g.notes).hi - BWCore.viewRange(g.notes).lo + 1);
        const noteH = Math.min(18, Math.max(6, rowH - 2));
        const frameY = point(g, 0, 45).y - noteH / 2 - 1.5;
        near(await pixel(page, point(g, 600, 45).x, frameY), [0xeb, 0xe8, 0xe2], 'picked frame');

        // Locking the bar washes it in the accent.
        await page.click('#barsCols .barcol:nth-child(1) button');
        near(await pixel(page, empty.x, empty.y), blend([240, 164, 58], 0.1, BG), 'locked wash');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });
