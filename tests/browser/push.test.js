'use strict';
// The 40 ms push: one pattern message and one ui state per pause, whatever happens in between.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage, started, callsFrom, logLength } = require('./page.js');
const BWCore = require('../../web/corebw.js');

let pages;
test.before(async () => { pages = await startPage(); });
test.after(async () => { await pages.close(); });

async function withPattern(fn) {
  const opened = await pages.open({ bridge: true, clock: true });
  try {
    await started(opened.page);
    await opened.page.click('#make');
    await opened.page.clock.runFor(50);
    await fn(opened.page, await logLength(opened.page));
    assert.deepEqual(opened.errors, []);
  } finally {
    await opened.close();
  }
}

test('dragging a slider sends one pattern and one ui state per 40 ms pause', async () => {
  await withPattern(async (page, from) => {
    const box = await page.locator('#bounce').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 4, y);
    await page.mouse.down();
    const seen = new Set();
    for (let k = 1; k <= 12; k++) {
      await page.mouse.move(box.x + 4 + k * (box.width - 8) / 12, y);
      await page.clock.runFor(15);
      seen.add(await page.evaluate(() => JSON.stringify(window.__BW.pattern.notes)));
      assert.deepEqual(await callsFrom(page, from), [], 'nothing goes out while the slider keeps moving');
    }
    await page.mouse.up();
    assert.ok(seen.size > 1, 'the pattern changes under the moving slider');
    await page.clock.runFor(24); // 39 ms after the last move
    assert.deepEqual(await callsFrom(page, from), []);
    await page.clock.runFor(2);
    const sent = await callsFrom(page, from);
    const now = await page.evaluate(() => ({ pattern: window.__BW.pattern, ui: window.__BW.ui }));
    assert.equal(now.ui.bounce, 1);
    assert.deepEqual(sent, [
      { name: 'bwSetPattern', params: [BWCore.patternMessage(now.pattern, { bpm: 140 })] },
      { name: 'bwSetState', params: [BWCore.stateJson(now.ui)] },
    ]);

    // Moves with pauses longer than 40 ms between them: one pair per pause.
    const next = await logLength(page);
    for (const value of ['20', '40', '60']) {
      await page.fill('#slides', value);
      await page.clock.runFor(60);
    }
    assert.deepEqual((await callsFrom(page, next)).map((c) => c.name),
      ['bwSetPattern', 'bwSetState', 'bwSetPattern', 'bwSetState', 'bwSetPattern', 'bwSetState']);
  });
});

test('a bar locked 10 ms after a hand edit: the ui state at once, then the edited notes and the state', async () => {
  await withPattern(async (page, from) => {
    const box = await page.locator('#roll').boundingBox();
    // A click on an empty spot near the top right adds a note (a hand edit).
    await page.mouse.click(box.x + box.width - 20, box.y + 6);
    await page.clock.runFor(10);
    await page.click('#barsCols .barcol:nth-child(1) button');
    const early = await callsFrom(page, from);
    assert.deepEqual(early.map((c) => c.name), ['bwSetState']);
    assert.deepEqual(JSON.parse(early[0].params[0]).locked, [0]);
    await page.clock.runFor(35);
    const all = await callsFrom(page, from);
    const now = await page.evaluate(() => ({ pattern: window.__BW.pattern, ui: window.__BW.ui }));
    assert.deepEqual(all.map((c) => c.name), ['bwSetState', 'bwSetPattern', 'bwSetState']);
    assert.equal(all[1].params[0], BWCore.patternMessage(now.pattern, { bpm: 140 }));
    assert.deepEqual(JSON.parse(all[2].params[0]).locked, [0]);
  });
});
