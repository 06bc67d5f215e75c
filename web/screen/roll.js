/* The piano roll: draws the pattern on the canvas `roll` and turns pointer and key input on it, and the edit bar's
   buttons, into note edits by BWCore's edit rules. Keeps its own drag record and last geometry. */
function createRoll(screen) {
  var ROLL = {
    bg: '#0d0f13', barLine: '#465061', beatLine: '#2b3039', stepLine: '#1a1e25',
    lockWash: 'rgba(240,164,58,0.10)', note: '#f0a43a', slide: '#5ec2b7', glide: '#5ec2b7',
    frame: '#ebe8e2', label: '#959ca8', playhead: '#ebe8e2',
  };
  var STEP = 120;
  var BAR = 1920;
  var GLIDE_TICKS = 150;
  var UNDO_MAX = 40;
  var HIT_BEFORE = 2;
  var HIT_AFTER = 3;
  var END_ZONE = 7;
  var END_ZONE_MIN_WIDTH = 14;

  var canvas = screen.$('roll');
  var ctx = canvas.getContext('2d');
  var geo = null;
  var drag = null;
  var size = null; // the canvas's CSS size, kept by a ResizeObserver so that drawing never forces a layout

  function cssSize() {
    return size || { w: canvas.clientWidth, h: canvas.clientHeight };
  }

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function noteName(n) {
    return BWCore.NOTE_NAMES[((n % 12) + 12) % 12] + Math.floor(n / 12 - 1);
  }

  function bars() {
    var p = screen.pattern;
    return p ? p.bars : screen.ui.bars;
  }

  // ---------------------------------------------------------------- drawing

  function gridLines(xs, colour, h) {
    ctx.beginPath();
    for (var k = 0; k < xs.length; k++) {
      ctx.moveTo(xs[k], 0);
      ctx.lineTo(xs[k], h);
    }
    ctx.strokeStyle = colour;
    ctx.stroke();
  }

  function drawGrid(total, w, h) {
    var steps = total / STEP;
    var lines = [[], [], []];
    for (var s = 0; s <= steps; s++) {
      var x = Math.round(s * STEP / total * w) + 0.5;
      lines[s % 16 === 0 ? 2 : s % 4 === 0 ? 1 : 0].push(x);
    }
    ctx.lineWidth = 1;
    gridLines(lines[0], ROLL.stepLine, h);
    gridLines(lines[1], ROLL.beatLine, h);
    gridLines(lines[2], ROLL.barLine, h);
  }

  function body(x, y, w, h) {
    ctx.beginPath();
    if (ctx.roundRect) ctx.roundRect(x, y, w, h, 3);
    else ctx.rect(x, y, w, h);
    ctx.fill();
  }

  function drawNotes(notes, X, rowCentre, noteH) {
    var picked = screen.sel;
    for (var i = 0; i < notes.length; i++) {
      var note = notes[i];
      var x = X(note.t);
      var width = Math.max(4, X(note.d) - 1);
      var y = rowCentre(note.n) - noteH / 2;
      if (note.slide && i > 0) {
        var before = notes[i - 1];
        ctx.beginPath();
        ctx.moveTo(X(Math.max(before.t, note.t)), rowCentre(before.n));
        ctx.lineTo(x + Math.min(X(GLIDE_TICKS), width), rowCentre(note.n));
        ctx.strokeStyle = ROLL.glide;
        ctx.lineWidth = 3;
        ctx.lineCap = 'round';
        ctx.stroke();
      }
      ctx.fillStyle = note.slide ? ROLL.slide : ROLL.note;
      ctx.globalAlpha = 0.35 + 0.65 * note.v / 127;
      body(x, y, width, noteH);
      ctx.globalAlpha = 1;
      if (i === picked) {
        ctx.strokeStyle = ROLL.frame;
        ctx.lineWidth = 2;
        ctx.strokeRect(x - 1, y - 1, width + 2, noteH + 2);
      }
    }
  }

  function draw() {
    var d = window.devicePixelRatio || 1;
    var css = cssSize();
    var w = Math.max(100, css.w);
    var h = css.h || 220;
    var pw = Math.round(w * d);
    var ph = Math.round(h * d);
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
    }
    ctx.setTransform(d, 0, 0, d, 0, 0);
    ctx.fillStyle = ROLL.bg;
    ctx.fillRect(0, 0, w, h);

    var pattern = screen.pattern;
    var total = bars() * BAR;
    var X = function (t) { return t / total * w; };
    drawGrid(total, w, h);
    setText(screen.$('noteCount'), pattern ? pattern.notes.length + ' notes' : '');
    if (!pattern) {
      ctx.fillStyle = ROLL.label;
      ctx.font = '14px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'alphabetic';
      ctx.fillText('Press Make 808', w / 2, h / 2);
      return;
    }

    var view = drag ? drag.view : BWCore.viewRange(pattern.notes);
    var rowH = h / (view.hi - view.lo + 1);
    geo = { w: w, h: h, total: total, lo: view.lo, hi: view.hi, rowH: rowH };
    var rowCentre = function (n) { return (view.hi - n) * rowH + rowH / 2; };

    ctx.fillStyle = ROLL.lockWash;
    screen.ui.locked.forEach(function (b) { ctx.fillRect(X(b * BAR), 0, X(BAR), h); });

    drawNotes(pattern.notes, X, rowCentre, Math.min(18, Math.max(6, rowH - 2)));

    ctx.fillStyle = ROLL.label;
    ctx.font = '10px monospace';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(noteName(view.hi), 3, 11);
    ctx.fillText(noteName(view.lo), 3, h - 4);

    if (screen.playing || screen.hostPlaying) {
      var px = Math.round(X(screen.playTick % total)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(px, 0);
      ctx.lineTo(px, h);
      ctx.strokeStyle = ROLL.playhead;
      ctx.lineWidth = 2;
      ctx.stroke();
    }
  }

  // ---------------------------------------------------------------- the edit bar

  function syncEdit() {
    var pattern = screen.pattern;
    var sel = screen.sel;
    var note = pattern && sel >= 0 ? pattern.notes[sel] : undefined;
    var on = !!note;
    var slideBtn = screen.$('edSlide');
    slideBtn.disabled = !(on && sel > 0);
    slideBtn.setAttribute('aria-pressed', on && note.slide ? 'true' : 'false');
    screen.$('edDel').disabled = !(on && pattern.notes.length > 1);
    screen.$('edUndo').disabled = screen.undo.length === 0;
    var info = '';
    if (pattern) {
      info = on
        ? 'Picked: ' + noteName(note.n) + ', bar ' + (Math.floor(note.t / BAR) + 1) + ', step ' +
          (Math.round((note.t % BAR) / STEP) + 1) + (note.slide ? ', slide' : '')
        : 'Click the grid to add a note, or click a note to pick it.';
    }
    screen.$('edInfo').textContent = info;
  }

  // ---------------------------------------------------------------- edits

  function pushUndo(text) {
    screen.undo.push(text);
    if (screen.undo.length > UNDO_MAX) screen.undo.shift();
  }

  function remember() {
    pushUndo(JSON.stringify(screen.pattern.notes));
  }

  function setNotes(r, msg) {
    screen.pattern.notes = r.notes;
    screen.sel = r.sel;
    draw();
    syncEdit();
    screen.push();
    if (msg) screen.status(msg);
  }

  function endDrag(pointerId) {
    drag = null;
    try {
      if (pointerId !== undefined) canvas.releasePointerCapture(pointerId);
    } catch (e) { /* the capture is already gone */ }
  }

  function del(i) {
    var pattern = screen.pattern;
    if (!pattern || !pattern.notes[i]) return;
    if (pattern.notes.length === 1) {
      screen.status('The pattern keeps at least one note.', true);
      return;
    }
    if (drag) endDrag(drag.pointerId);
    remember();
    setNotes(BWCore.removeNote(pattern.notes, pattern.bars, i), 'Note deleted.');
  }

  function slide() {
    var pattern = screen.pattern;
    var sel = screen.sel;
    if (!pattern || sel < 0 || !pattern.notes[sel]) return;
    if (sel === 0) {
      screen.status('The first note has nothing to slide from.', true);
      return;
    }
    remember();
    var r = BWCore.slideNote(pattern.notes, pattern.bars, sel);
    setNotes(r, r.notes[r.sel].slide ? 'Slide on: it glides in from the note before.' : 'Slide off.');
  }

  function nudge(steps, semitones) {
    var pattern = screen.pattern;
    var sel = screen.sel;
    if (!pattern || sel < 0 || !pattern.notes[sel]) return;
    var note = pattern.notes[sel];
    remember();
    setNotes(BWCore.moveNote(pattern.notes, pattern.bars, sel, note.step + steps, note.n + semitones));
  }

  function undoLast() {
    var pattern = screen.pattern;
    if (!pattern || screen.undo.length === 0) return;
    var list;
    try {
      list = JSON.parse(screen.undo.pop());
    } catch (e) {
      list = null;
    }
    if (Array.isArray(list) && list.length > 0) setNotes({ notes: list, sel: -1 }, 'Undone.');
    else syncEdit();
  }

  // ---------------------------------------------------------------- pointer

  function at(e) {
    var rect = canvas.getBoundingClientRect();
    var x = e.clientX - rect.left - canvas.clientLeft;
    var y = e.clientY - rect.top - canvas.clientTop;
    var view = drag ? drag.view : geo;
    var rowH = geo.h / (view.hi - view.lo + 1);
    var tick = x / geo.w * geo.total;
    var step = Math.min(geo.total / STEP - 1, Math.max(0, Math.floor(tick / STEP)));
    return { x: x, y: y, tick: tick, step: step, pitch: Math.round(view.hi + 0.5 - y / rowH) };
  }

  function hit(place) {
    var pattern = screen.pattern;
    if (!pattern || !geo) return null;
    var px = geo.w / geo.total;
    for (var i = pattern.notes.length - 1; i >= 0; i--) {
      var note = pattern.notes[i];
      if (note.n !== place.pitch) continue;
      var x0 = note.t * px;
      var x1 = x0 + Math.max(4, note.d * px - 1);
      if (place.x >= x0 - HIT_BEFORE && place.x <= x1 + HIT_AFTER) {
        return { i: i, edge: x1 - x0 > END_ZONE_MIN_WIDTH && place.x >= x1 - END_ZONE };
      }
    }
    return null;
  }

  function copies(notes) {
    return notes.map(function (n) { return Object.assign({}, n); });
  }

  function press(e) {
    var pattern = screen.pattern;
    if (!pattern || !geo) return;
    canvas.focus();
    var place = at(e);
    var found = hit(place);
    if (e.button === 2) {
      if (found) del(found.i);
      return;
    }
    if (e.button !== 0) return;
    var view = { lo: geo.lo, hi: geo.hi };
    if (found) {
      screen.sel = found.i;
      drag = {
        mode: found.edge ? 'size' : 'move', list: copies(pattern.notes), i: found.i,
        dStep: place.step - pattern.notes[found.i].step, moved: false, added: false, view: view,
      };
    } else {
      remember();
      var r = BWCore.addNote(pattern.notes, pattern.bars, place.step, place.pitch);
      pattern.notes = r.notes;
      screen.sel = r.sel;
      drag = { mode: 'move', list: copies(r.notes), i: r.sel, dStep: 0, moved: true, added: true, view: view };
    }
    drag.pointerId = e.pointerId;
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch (err) { /* capture is a nicety */ }
    draw();
    syncEdit();
  }

  function move(e) {
    var pattern = screen.pattern;
    if (!pattern || !geo) return;
    var place = at(e);
    if (!drag) {
      var found = hit(place);
      var cursor = found ? (found.edge ? 'ew-resize' : 'grab') : 'crosshair';
      if (canvas.style.cursor !== cursor) canvas.style.cursor = cursor;
      return;
    }
    var r = drag.mode === 'size'
      ? BWCore.resizeNote(drag.list, pattern.bars, drag.i, place.tick + STEP / 2)
      : BWCore.moveNote(drag.list, pattern.bars, drag.i, place.step - drag.dStep,
        Math.min(drag.view.hi, Math.max(drag.view.lo, place.pitch)));
    if (!drag.moved) {
      var was = drag.list[drag.i];
      var now = r.notes[r.sel];
      if (!now || now.t !== was.t || now.n !== was.n || now.d !== was.d) {
        drag.moved = true;
        if (!drag.added) pushUndo(JSON.stringify(drag.list));
      }
    }
    if (drag.moved) {
      pattern.notes = r.notes;
      screen.sel = r.sel;
      draw();
      syncEdit();
    }
  }

  function release(e) {
    if (!drag) return;
    var done = drag;
    endDrag(e.pointerId);
    draw();
    syncEdit();
    if (!done.moved) return;
    screen.push();
    var note = screen.pattern.notes[screen.sel];
    var name = note ? noteName(note.n) : '';
    if (done.added) screen.status('Note added: ' + name + '. Lock the bar to keep it when you press Try another.');
    else if (done.mode === 'size') screen.status('Note length changed.');
    else screen.status('Note moved to ' + name + '.');
  }

  var KEYS = {
    Delete: function () { del(screen.sel); },
    Backspace: function () { del(screen.sel); },
    s: slide,
    S: slide,
    ArrowLeft: function () { nudge(-1, 0); },
    ArrowRight: function () { nudge(1, 0); },
    ArrowUp: function () { nudge(0, 1); },
    ArrowDown: function () { nudge(0, -1); },
  };

  function key(e) {
    var pattern = screen.pattern;
    var action = Object.prototype.hasOwnProperty.call(KEYS, e.key) ? KEYS[e.key] : null;
    if (!action || e.ctrlKey || e.metaKey || e.altKey) return;
    if (!pattern || screen.sel < 0 || !pattern.notes[screen.sel]) return;
    e.preventDefault();
    action();
  }

  canvas.addEventListener('pointerdown', press);
  canvas.addEventListener('pointermove', move);
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  canvas.addEventListener('dblclick', function (e) {
    if (!screen.pattern || !geo) return;
    var found = hit(at(e));
    if (found) del(found.i);
  });
  canvas.addEventListener('keydown', key);
  screen.$('edSlide').addEventListener('click', slide);
  screen.$('edDel').addEventListener('click', function () { del(screen.sel); });
  screen.$('edUndo').addEventListener('click', undoLast);
  window.addEventListener('resize', draw);
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(function () {
      size = { w: canvas.clientWidth, h: canvas.clientHeight };
      draw();
    }).observe(canvas);
  }

  return {
    draw: draw, syncEdit: syncEdit, at: at, hit: hit, remember: remember, setNotes: setNotes,
    del: del, slide: slide, nudge: nudge, noteName: noteName,
  };
}
