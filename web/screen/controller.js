/* The screen controller: owns the page's elements and the screen's state, builds the controls of the five steps,
   makes patterns with Boomwright and talks to the plug-in through the web view's bridge. Runs last in the page's
   screen script, after the pieces that declare createRoll, createTransport, createFollowBox, createUpdateBar and
   createSuggestBox; binds no global but the debugging accessor __BW.

   The context object `screen` every piece's factory receives:
     CFG                 page settings: BW_CONFIG over {version: "0.2.0"}
     PLUG                the native bridge {call(name, ...args) -> Promise, on(eventId, handler)}, or null
     store               {get(key) -> text or null, set(key, text)}: local storage, failures ignored
     send(name, ...args) PLUG.call inside the plug-in; an already settled empty result in a plain browser
     status(msg, bad)    the status line, red when bad
     $(id)               document.getElementById
     ui                  getter: the live ui state object (replaced on a restore, so read it at each use)
     pattern, sel        getters and setters: the pattern on screen (or null) and the picked note's index
     params              getter: the last known params object
     undo                the undo stack of note-list texts (emptied in place by every new pattern)
     hostBpm, hostPlaying, playing, playTick   getters and setters: transport state
     hostDesc            getter: the host description from bwHostName ("" until then)
     styleBpm(), internalBpm(), shownBpm(), styleName(id)
     regen(), make(fresh), push(), pushState(), syncControls(), syncLocks(), syncSound(), applyParams(p)
   and, merged in from the pieces once built:
     draw(), syncEdit(), setNotes(r, msg)          roll
     setPlaying(on), onPos(p), showWhere()         transport
     syncFollow(), followBytes(bytes, name), followFile(file)   follow box
     checkForUpdate()                             update bar (when present)
   Each piece keeps its own working state (the roll's drag record and geometry, the local playhead's timer). */

var CFG = Object.assign({ version: '0.2.0' }, typeof BW_CONFIG === 'object' && BW_CONFIG ? BW_CONFIG : {});
var PUSH_MS = 40;
var SEED_SPAN = 2147483648; // 2^31

// ---------------------------------------------------------------- bridge

function makeBridge() {
  var juce = window.__JUCE__;
  var backend = juce && juce.backend;
  if (!backend) return null;
  var nextId = 1;
  var waiting = new Map();
  backend.addEventListener('__juce__complete', function (e) {
    var id = e && e.promiseId;
    if (!waiting.has(id)) return;
    var done = waiting.get(id);
    waiting.delete(id);
    done(e.result);
  });
  return {
    call: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      var id = nextId++;
      return new Promise(function (resolve) {
        waiting.set(id, resolve);
        backend.emitEvent('__juce__invoke', { name: name, params: args, resultId: id });
      });
    },
    on: function (eventId, handler) {
      backend.addEventListener(eventId, handler);
    },
  };
}

var PLUG = makeBridge();

function send(name) {
  return PLUG ? PLUG.call.apply(PLUG, arguments) : Promise.resolve(undefined);
}

var store = {
  get: function (key) {
    try {
      var v = window.localStorage.getItem(key);
      return v === null ? null : v;
    } catch (e) {
      return null;
    }
  },
  set: function (key, text) {
    try {
      window.localStorage.setItem(key, text);
    } catch (e) { /* storage unavailable or full: the setting is not kept */ }
  },
};

// ---------------------------------------------------------------- state

function newSeed() {
  return Math.floor(Math.random() * SEED_SPAN);
}

var ui = BWCore.parseState({ seed: newSeed() });
var pattern = null;
var params = {};
var hostBpm = 0;
var hostPlaying = false;
var playing = false;
var playTick = 0;
var sel = -1;
var undo = [];
var pushT = null;
var hostDesc = '';
var userActed = false; // set by the first change the user makes; a later stored state then leaves ui and notes alone

function $(id) {
  return document.getElementById(id);
}

function styleName(id) {
  var s = Boomwright.STYLES[id];
  return s ? s.name : String(id);
}

function styleBpm() {
  return Boomwright.STYLES[ui.style].bpm;
}

function internalBpm() {
  return ui.bpm !== null ? ui.bpm : styleBpm();
}

function shownBpm() {
  return hostBpm > 0 ? hostBpm : internalBpm();
}

function soundIsOn() {
  return !(params.sound === 0 || params.sound === false);
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function status(msg, bad) {
  var line = $('status');
  line.textContent = msg || '';
  line.classList.toggle('bad', !!bad);
}

function el(tag, props, children) {
  var node = document.createElement(tag);
  Object.keys(props || {}).forEach(function (k) {
    if (k === 'text') node.textContent = props[k];
    else if (k.indexOf('aria-') === 0 || k === 'role' || k === 'for') node.setAttribute(k, props[k]);
    else node[k] = props[k];
  });
  (children || []).forEach(function (c) { node.appendChild(c); });
  return node;
}

function setPressed(button, on) {
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
}

// ---------------------------------------------------------------- sending

function push() {
  userActed = true;
  clearTimeout(pushT);
  pushT = setTimeout(function () {
    pushT = null;
    if (pattern) send('bwSetPattern', BWCore.patternMessage(pattern, { bpm: internalBpm() }));
    send('bwSetState', BWCore.stateJson(ui));
  }, PUSH_MS);
}

function pushState() {
  userActed = true;
  send('bwSetState', BWCore.stateJson(ui));
}

// ---------------------------------------------------------------- patterns

function regen() {
  var opts = {
    style: ui.style, key: ui.key, mode: ui.mode, bars: ui.bars, seed: ui.seed, chords: ui.chords,
    bounce: ui.bounce, slides: ui.slides, space: ui.space,
  };
  if (pattern && ui.locked.length > 0 && pattern.bars === ui.bars) {
    opts.locked = ui.locked;
    opts.prev = pattern;
  } else {
    ui.locked = [];
  }
  var steps = BWCore.followSteps(ui.follow, ui.bars);
  if (steps) {
    if (steps.kick.length > 0) opts.kick = steps.kick;
    opts.snare = steps.snare;
  }
  var made = Boomwright.generate(opts);
  made.style = ui.style;
  pattern = made;
  sel = -1;
  undo.length = 0;
  syncControls();
  screen.draw();
  push();
}

function make(fresh) {
  ui.seed = newSeed();
  if (fresh) {
    ui.locked = [];
    pattern = null;
  }
  regen();
  var slides = pattern.notes.filter(function (n) { return n.slide; }).length;
  status(styleName(ui.style) + ' 808, ' + pattern.notes.length + ' notes' +
    (slides > 0 ? ', ' + slides + (slides === 1 ? ' slide' : ' slides') : '') + '.');
}

// ---------------------------------------------------------------- building the controls

function buildStyles() {
  var box = $('styles');
  box.textContent = '';
  Object.keys(Boomwright.STYLES).forEach(function (id) {
    var s = Boomwright.STYLES[id];
    var b = el('button', { type: 'button', className: 'chip', text: s.name });
    b.appendChild(el('small', { text: s.bpm + ' BPM' }));
    setPressed(b, id === ui.style);
    b.addEventListener('click', function () {
      ui.style = id;
      buildStyles();
      syncControls();
      if (pattern) regen();
      else pushState();
      status(s.name + ' picked.');
    });
    box.appendChild(b);
  });
}

function buildBars() {
  var box = $('bars');
  box.textContent = '';
  [1, 2, 4].forEach(function (count) {
    var b = el('button', { type: 'button', text: count + ' bar' + (count > 1 ? 's' : '') });
    setPressed(b, count === ui.bars);
    b.addEventListener('click', function () {
      if (count === ui.bars) return;
      ui.bars = count;
      ui.locked = [];
      ui.chords = BWCore.cleanChords(ui.chords, count, ui.mode);
      buildBars();
      buildBarCols();
      pattern = null;
      regen();
    });
    box.appendChild(b);
  });
}

function buildKey() {
  var list = $('key');
  list.textContent = '';
  BWCore.NOTE_NAMES.forEach(function (name, k) {
    list.appendChild(el('option', { value: String(k), text: name }));
  });
  list.value = String(ui.key);
}

function keyChanged() {
  ui.locked = [];
  syncLocks();
  if (pattern) regen();
  else pushState();
  status('Key is ' + BWCore.keyLabel(ui.key, ui.mode) + '. Bar locks cleared.');
}

function buildBarCols() {
  var box = $('barsCols');
  box.textContent = '';
  box.style.gridTemplateColumns = 'repeat(' + ui.bars + ', minmax(0, 1fr))';
  var numerals = BWCore.CHORDS[ui.mode === 'major' ? 'major' : 'minor'];
  for (var i = 0; i < ui.bars; i++) box.appendChild(barColumn(i, numerals));
  syncLocks();
}

function barColumn(i, numerals) {
  var n = i + 1;
  var chord = el('select', { 'aria-label': 'Chord for bar ' + n });
  numerals.forEach(function (sym) { chord.appendChild(el('option', { value: sym, text: sym })); });
  chord.value = ui.chords[i];
  chord.addEventListener('change', function () {
    ui.chords[i] = chord.value;
    ui.locked = [];
    syncLocks();
    regen();
    status('Bar ' + n + ' plays ' + chord.value + '. Bar locks cleared.');
  });
  var lock = el('button', { type: 'button', className: 'lock' });
  lock.dataset.bar = String(i);
  lock.addEventListener('click', function () { toggleLock(i); });
  return el('div', { className: 'barcol' }, [el('span', { className: 'bar-l', text: 'Bar ' + n }), chord, lock]);
}

function toggleLock(i) {
  if (!pattern) {
    status('Make an 808 first, then lock the bars you like.', true);
    return;
  }
  var was = ui.locked.indexOf(i) >= 0;
  ui.locked = was ? ui.locked.filter(function (b) { return b !== i; }) : ui.locked.concat([i]);
  ui.locked.sort(function (a, b) { return a - b; });
  syncLocks();
  screen.draw();
  pushState();
  status(was ? 'Bar ' + (i + 1) + ' unlocked.' : 'Bar ' + (i + 1) + ' locked. Try another keeps it.');
}

function buildParams() {
  var box = $('params');
  box.textContent = '';
  BWCore.PARAMS.forEach(function (p) {
    var slider = el('input', {
      type: 'range', id: 'p_' + p.id, min: String(p.min), max: String(p.max), step: String(p.step),
      'aria-label': p.name + ' in ' + p.unit,
    });
    slider.value = String(params[p.id] !== undefined && params[p.id] !== null ? params[p.id] : p.min);
    var out = el('output', { id: p.id + 'V', text: BWCore.fmtParam(p, slider.valueAsNumber) });
    var label = el('label', { className: 'lbl', for: 'p_' + p.id }, [document.createTextNode(p.name), out]);
    slider.addEventListener('input', function () {
      var v = slider.valueAsNumber;
      out.textContent = BWCore.fmtParam(p, v);
      params[p.id] = v;
      send('bwSetParam', p.id, v);
    });
    box.appendChild(el('div', { className: 'ctl' }, [label, slider]));
  });

  var list = $('preset');
  list.textContent = '';
  BWCore.PRESETS.forEach(function (name, k) { list.appendChild(el('option', { value: String(k), text: name })); });
  list.value = String(params.preset !== undefined && params.preset !== null ? params.preset : 0);
}

// ---------------------------------------------------------------- keeping the controls in line

function tempoText(bpm) {
  return String(Math.round(bpm * 100) / 100);
}

function syncControls() {
  $('key').value = String(ui.key);
  $('mode').value = ui.mode;
  var box = $('bpm');
  box.value = String(Math.round(shownBpm()));
  box.disabled = hostBpm > 0;
  $('bpmHint').textContent = hostBpm > 0
    ? 'Your music program is at ' + tempoText(hostBpm) + ' BPM, so Boomwright follows it.'
    : 'Tempo follows your music program when it is playing.';
  ['bounce', 'slides', 'space'].forEach(function (k) {
    var pct = Math.round(ui[k] * 100);
    $(k).value = String(pct);
    $(k + 'V').textContent = pct + '%';
  });
  screen.syncFollow();
  screen.syncEdit();
  var another = $('another');
  another.disabled = !pattern;
  another.title = pattern ? '' : 'Make an 808 first';
  var play = $('play');
  play.disabled = !pattern || hostPlaying;
  play.title = !pattern ? 'Make an 808 first'
    : hostPlaying ? 'Your music program is playing, so Boomwright plays along with it' : '';
  $('drag').disabled = !pattern;
  $('save').disabled = !pattern;
  syncLocks();
  screen.showWhere();
}

function syncLocks() {
  var buttons = $('barsCols').querySelectorAll('button.lock');
  for (var k = 0; k < buttons.length; k++) {
    var b = buttons[k];
    var on = ui.locked.indexOf(Number(b.dataset.bar)) >= 0;
    setPressed(b, on);
    b.textContent = on ? 'Locked' : 'Lock bar';
    b.disabled = !pattern;
    b.title = pattern ? '' : 'Make an 808 first';
  }
}

function syncSound() {
  var on = soundIsOn();
  var b = $('soundOn');
  setPressed(b, on);
  b.textContent = 'Built-in sound: ' + (on ? 'On' : 'Off');
  $('soundInfo').textContent = on
    ? 'Using your own 808? Turn this off so you only hear yours.'
    : 'Off: Boomwright is silent and only sends the notes out as MIDI.';
}

function applyParams(p) {
  if (!isObject(p)) return;
  Object.keys(p).forEach(function (k) { params[k] = p[k]; });
  BWCore.PARAMS.forEach(function (entry) {
    var slider = $('p_' + entry.id);
    if (!slider || p[entry.id] === undefined || p[entry.id] === null) return;
    slider.value = String(p[entry.id]);
    $(entry.id + 'V').textContent = BWCore.fmtParam(entry, slider.valueAsNumber);
  });
  if (p.preset !== undefined && p.preset !== null) $('preset').value = String(p.preset);
  syncSound();
}

// ---------------------------------------------------------------- the MIDI file out

function patternFile() {
  var file = BWCore.midiFile(pattern, internalBpm());
  return { name: file.name, bytes: file.bytes, base64: BWCore.b64(file.bytes) };
}

function download(file) {
  var url = URL.createObjectURL(new Blob([new Uint8Array(file.bytes)], { type: 'audio/midi' }));
  var link = el('a', { href: url, download: file.name });
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 2000);
}

function save() {
  if (!pattern) return;
  var file = patternFile();
  if (!PLUG) {
    download(file);
    status('MIDI file downloaded.');
    return;
  }
  send('bwSaveFile', file.name, file.base64).then(function (path) {
    var saved = typeof path === 'string' ? path : '';
    if (saved !== '') status('Saved: ' + saved);
    else status('Not saved.', true);
  });
}

// ---------------------------------------------------------------- fixed controls

function attachFixedControls() {
  $('key').addEventListener('change', function () {
    ui.key = Number($('key').value);
    keyChanged();
  });
  $('mode').addEventListener('change', function () {
    ui.mode = $('mode').value === 'major' ? 'major' : 'minor';
    ui.chords = BWCore.cleanChords([], ui.bars, ui.mode);
    buildBarCols();
    keyChanged();
  });
  $('bpm').addEventListener('change', function () {
    var v = Math.round(Number($('bpm').value));
    ui.bpm = v >= 40 && v <= 300 ? v : null;
    $('bpm').value = String(Math.round(shownBpm()));
    if (pattern) push();
    else pushState();
    screen.showWhere();
  });
  ['bounce', 'slides', 'space'].forEach(function (k) {
    var slider = $(k);
    slider.addEventListener('input', function () {
      ui[k] = slider.valueAsNumber / 100;
      $(k + 'V').textContent = slider.value + '%';
      if (pattern) regen();
      else pushState();
    });
  });
  $('preset').addEventListener('change', function () {
    var v = Number($('preset').value);
    params.preset = v;
    send('bwSetParam', 'preset', v).then(function () {
      if (PLUG) return send('bwGetParams').then(applyParams);
    });
  });
  $('soundOn').addEventListener('click', function () {
    params.sound = soundIsOn() ? 0 : 1;
    send('bwSetParam', 'sound', params.sound);
    syncSound();
    if (soundIsOn()) status('Built-in sound on.');
    else status('Built-in sound off. Route the MIDI to your own 808 to hear the pattern.');
  });
  $('make').addEventListener('click', function () { make(true); });
  $('another').addEventListener('click', function () { if (pattern) make(false); });

  var drag = $('drag');
  var dragged = false;
  drag.addEventListener('pointerdown', function () { dragged = false; });
  drag.addEventListener('dragstart', function (e) {
    e.preventDefault();
    dragged = true;
    if (!pattern) return;
    if (!PLUG) {
      status('Dragging works inside your music program. Use Save MIDI file here.');
      return;
    }
    var file = patternFile();
    send('bwStartDrag', file.name, file.base64);
    status('Drop it on the track that has your 808 sound, at bar 1.');
  });
  drag.addEventListener('click', function () {
    if (!dragged) status('Hold the mouse button down on Drag MIDI and pull it onto a track.');
  });
  $('save').addEventListener('click', save);
}

// ---------------------------------------------------------------- start-up

function buildAll() {
  buildKey();
  buildStyles();
  buildBars();
  buildParams();
  buildBarCols();
  syncSound();
}

// The notes of a stored pattern message, read as the plug-in plays them: rows of at least three entries.
function storedPattern(text) {
  var msg;
  try {
    msg = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!isObject(msg) || (msg.bars !== 1 && msg.bars !== 2 && msg.bars !== 4)) return null;
  if (!Array.isArray(msg.notes) || msg.notes.length === 0) return null;
  var notes = msg.notes.filter(function (row) { return Array.isArray(row) && row.length >= 3; }).map(function (row) {
    return {
      t: row[0], step: Math.round(row[0] / 120), n: row[2], v: row[3] ? row[3] : 100, d: row[1], slide: !!row[4],
    };
  });
  return {
    style: ui.style, bars: msg.bars, seed: ui.seed, key: ui.key, mode: ui.mode,
    bpm: ui.bpm !== null ? ui.bpm : styleBpm(), chords: [], notes: notes,
  };
}

// Takes bwGetState's answer. Once the user has changed something, their change (already sent) stands and only
// the parameters are taken.
function restore(state) {
  if (!isObject(state)) return false;
  if (isObject(state.params)) params = state.params;
  if (userActed) return false;
  if (typeof state.ui === 'string' && state.ui !== '') ui = BWCore.parseState(state.ui);
  var stored = typeof state.pattern === 'string' && state.pattern !== '' ? storedPattern(state.pattern) : null;
  if (!stored) return false;
  pattern = stored;
  sel = -1;
  undo.length = 0;
  return true;
}

async function askPlugin() {
  var restored = false;
  try {
    restored = restore(await send('bwGetState'));
    var pos = await send('bwGetPos');
    if (pos) screen.onPos(pos);
    var p = await send('bwGetParams');
    if (isObject(p)) Object.keys(p).forEach(function (k) { params[k] = p[k]; });
  } catch (e) { /* an unusable answer ends the questions; the page goes on with what it has */ }
  return restored;
}

async function init() {
  buildAll();
  syncControls();
  screen.draw();
  Object.defineProperty(window, '__BW', {
    value: Object.freeze({
      get pattern() { return pattern; },
      get ui() { return ui; },
      get sel() { return sel; },
    }),
  });
  if (!PLUG) return;
  PLUG.on('bwPos', function (p) { screen.onPos(p); });
  PLUG.on('bwParams', applyParams);
  var restored = await askPlugin();
  buildAll();
  syncControls();
  screen.draw();
  if (restored) status('Back where you left off.');
  var name;
  try {
    name = await send('bwHostName');
  } catch (e) {
    name = '';
  }
  hostDesc = name === undefined || name === null ? '' : String(name);
  if (typeof screen.checkForUpdate === 'function') screen.checkForUpdate();
}

// ---------------------------------------------------------------- the screen context and its pieces

var screen = {
  CFG: CFG,
  PLUG: PLUG,
  store: store,
  send: send,
  status: status,
  $: $,
  get ui() { return ui; },
  get pattern() { return pattern; },
  set pattern(p) { pattern = p; },
  get sel() { return sel; },
  set sel(i) { sel = i; },
  get params() { return params; },
  undo: undo,
  get hostBpm() { return hostBpm; },
  set hostBpm(v) { hostBpm = v; },
  get hostPlaying() { return hostPlaying; },
  set hostPlaying(v) { hostPlaying = v; },
  get playing() { return playing; },
  set playing(v) { playing = v; },
  get playTick() { return playTick; },
  set playTick(v) { playTick = v; },
  get hostDesc() { return hostDesc; },
  styleBpm: styleBpm,
  internalBpm: internalBpm,
  shownBpm: shownBpm,
  styleName: styleName,
  regen: regen,
  make: make,
  push: push,
  pushState: pushState,
  syncControls: syncControls,
  syncLocks: syncLocks,
  syncSound: syncSound,
  applyParams: applyParams,
};

Object.assign(screen, createRoll(screen), createTransport(screen), createFollowBox(screen));
if (typeof createUpdateBar === 'function') Object.assign(screen, createUpdateBar(screen));
if (typeof createSuggestBox === 'function') Object.assign(screen, createSuggestBox(screen));

attachFixedControls();
init();
