'use strict';
// The assembled page file loads in Chromium without a script error and holds the page's elements and texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPage } = require('./page.js');
const { assemble } = require('../../web/assemble.js');

// [element id, its text with white space collapsed, or null when only its presence matters]
const ELEMENTS = [
  ['suggestBtn', 'Suggest an idea'],
  ['updBar', null], ['updText', ''], ['updGet', 'Download'], ['updWhat', "What's new"], ['updLater', 'Not now'],
  ['updNotes', ''],
  ['styles', null], ['key', null], ['mode', 'Minor Major'], ['bars', null], ['bpm', null],
  ['bpmHint', 'Tempo follows your music program when it is playing.'],
  ['make', 'Make 808'], ['another', 'Try another'],
  ['followBox', null], ['drop', null], ['followText', null], ['pickMidi', 'Pick file'], ['clearFollow', 'Clear'],
  ['midiIn', null],
  ['bounce', null], ['slides', null], ['space', null], ['bounceV', null], ['slidesV', null], ['spaceV', null],
  ['barsCols', null], ['roll', null],
  ['edSlide', 'Slide'], ['edDel', 'Delete note'], ['edUndo', 'Undo'], ['edInfo', null],
  ['editHint', 'Make it yours: click the grid to add a note, drag a note to move it, drag its right end to stretch it, ' +
    'right-click to delete. Lock a bar to keep your edits when you press Try another.'],
  ['noteCount', null], ['play', 'Play'], ['playIcon', null], ['playTxt', 'Play'], ['where', null], ['status', null],
  ['preset', null], ['params', null], ['soundOn', 'Built-in sound: On'], ['soundInfo', null],
  ['soundHint', 'The sound controls can be automated in your music program.'],
  ['drag', 'Drag MIDI'], ['save', 'Save MIDI file'],
  ['dragHint', 'Hold the mouse button on Drag MIDI and pull it onto a track in your music program. ' +
    'The notes are also sent out as MIDI, so you can play your own 808 sound with them.'],
  ['updAuto', null],
  ['suggestBack', null], ['suggestTitle', 'Suggest an idea'], ['sgText', ''], ['sgEmail', null], ['sgWebsite', null],
  ['sgSend', 'Send'], ['sgClose', 'Close'], ['sgMsg', ''],
];

let pages;
test.before(async () => { pages = await startPage({ serviceHost: 'example.test' }); });
test.after(async () => { await pages.close(); });

test('the page file is one self-contained document', () => {
  const html = assemble({ serviceHost: 'example.test' });
  assert.match(html, /^<!doctype html>\n<html lang="en">/);
  assert.ok(html.endsWith('</html>\n'));
  assert.doesNotMatch(html, /<(script|link|img|iframe)[^>]*\s(src|href)=/i, 'no outside resource');
  assert.doesNotMatch(html, /@BOOMWRIGHT_SERVICE_HOST@|<!-- @/);
  const scripts = html.match(/<script>/g).length;
  assert.ok(scripts >= 4, 'config and the page modules each inline');
});

test('the page loads without a script error and holds every element', async () => {
  const { page, errors, close } = await pages.open();
  try {
    const head = await page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      styles: document.querySelectorAll('style').length,
      bg: getComputedStyle(document.body).backgroundColor,
      led: getComputedStyle(document.documentElement).getPropertyValue('--led').trim(),
      config: window.BW_CONFIG,
    }));
    assert.deepEqual(head, {
      title: 'Boomwright', lang: 'en', charset: 'UTF-8', viewport: 'width=device-width,initial-scale=1', styles: 1,
      bg: 'rgb(16, 18, 22)', led: '#f0a43a', config: { version: '0.2.0' },
    });

    const found = await page.evaluate((ids) => ids.map((id) => {
      const el = document.getElementById(id);
      return el ? el.textContent.replace(/\s+/g, ' ').trim() : undefined;
    }), ELEMENTS.map((e) => e[0]));
    ELEMENTS.forEach(([id, text], k) => {
      assert.notEqual(found[k], undefined, '#' + id + ' exists');
      if (text !== null) assert.equal(found[k], text, '#' + id + ' text');
    });

    const facts = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const shown = (id) => getComputedStyle($(id)).display !== 'none';
      return {
        brand: document.querySelector('.top .brand').textContent,
        hint: [...document.querySelectorAll('.step .hint')].map((p) => p.textContent)
          .find((t) => t.startsWith('Lock a bar')),
        hintBold: [...document.querySelectorAll('.step .hint b')].map((b) => b.textContent),
        another: [$('another').disabled, $('another').title],
        play: [$('play').disabled, $('play').title, $('playIcon').getAttribute('d')],
        bpm: [$('bpm').min, $('bpm').max, $('bpm').step, $('bpm').getAttribute('aria-label')],
        ranges: ['bounce', 'slides', 'space'].map((id) => [$(id).min, $(id).max, $(id).getAttribute('aria-label')]),
        roll: [$('roll').tabIndex, $('roll').getAttribute('aria-label'), $('roll').offsetHeight],
        drag: [$('drag').draggable, $('drag').disabled, $('save').disabled],
        hidden: ['updBar', 'updNotes', 'clearFollow', 'midiIn', 'suggestBack'].map(shown),
        updAuto: $('updAuto').checked,
        updOpt: $('updAuto').parentElement.textContent,
        midiAccept: $('midiIn').accept,
        legend: [...document.querySelectorAll('.legend span')].map((s) => s.textContent).slice(0, 2),
        scrollX: document.documentElement.scrollWidth <= window.innerWidth,
        sgText: [$('sgText').rows, $('sgText').maxLength, $('sgText').placeholder, $('sgEmail').maxLength],
        sgWebsiteTab: $('sgWebsite').tabIndex,
      };
    });
    assert.deepEqual(facts, {
      brand: 'Boomwright',
      hint: 'Lock a bar to keep it when you press Try another. Changing the key or chords clears the locks.',
      hintBold: ['Try another', 'Make it yours:', 'Try another', 'Drag MIDI'],
      another: [true, 'Make an 808 first'],
      play: [true, 'Make an 808 first', 'M3 1.5v11l9-5.5z'],
      bpm: ['40', '300', '1', 'Tempo in beats per minute'],
      ranges: [['0', '100', 'Bounce'], ['0', '100', 'Slides'], ['0', '100', 'Space']],
      roll: [0, 'The 808 pattern. Click to add a note, drag to move it, arrow keys nudge the picked note, ' +
        'Delete removes it, S toggles slide.', 220],
      drag: [true, true, true],
      hidden: [false, false, false, false, false],
      updAuto: true,
      updOpt: 'Tell me when a new Boomwright is out (checks example.test once a day)',
      midiAccept: '.mid,.midi,audio/midi,audio/x-midi',
      legend: ['note', 'slide (glide)'],
      scrollX: true,
      sgText: [5, 3000, 'I wish Boomwright could...', 254],
      sgWebsiteTab: -1,
    });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
