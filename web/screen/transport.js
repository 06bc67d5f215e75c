/* The page's side of playback: the Play/Stop button, the position line and the plug-in's position updates; in a
   plain browser a playhead of the page's own (silent) that keeps its interval timer here. */
function createTransport(screen) {
  var TICK_MS = 33;
  var PPQ = 480;
  var BAR = 1920;
  var PLAY_PATH = 'M3 1.5v11l9-5.5z';
  var STOP_PATH = 'M2.5 2.5h9v9h-9z';

  var timer = null;

  function showPlayButton() {
    var pattern = screen.pattern;
    // Set only on a change: a label rewritten between a press and its release would cost the user that click.
    var label = screen.playing ? 'Stop' : 'Play';
    if (screen.$('playTxt').textContent !== label) screen.$('playTxt').textContent = label;
    screen.$('playIcon').setAttribute('d', screen.playing ? STOP_PATH : PLAY_PATH);
    screen.$('play').disabled = !pattern || screen.hostPlaying;
  }

  function showWhere() {
    var pattern = screen.pattern;
    var line = screen.$('where');
    if (!pattern) {
      line.textContent = 'Press Make 808 to start.';
      return;
    }
    var t = screen.playTick % (pattern.bars * BAR);
    var where = screen.playing || screen.hostPlaying
      ? 'Bar ' + (Math.floor(t / BAR) + 1) + ', beat ' + (Math.floor((t % BAR) / PPQ) + 1)
      : 'Stopped';
    line.textContent = screen.styleName(pattern.style) + ', ' + BWCore.keyLabel(pattern.key, pattern.mode) + ', ' +
      Math.round(screen.shownBpm()) + ' BPM. ' +
      (screen.hostPlaying ? 'Playing with your music program. ' : '') + where;
  }

  function setPlaying(on) {
    screen.playing = on;
    showPlayButton();
    if (timer !== null) {
      clearInterval(timer);
      timer = null;
    }
    if (!screen.PLUG && on) {
      var last = performance.now();
      timer = setInterval(function () {
        var now = performance.now();
        screen.playTick += (now - last) * screen.shownBpm() / 60000 * PPQ;
        last = now;
        screen.draw();
        showWhere();
      }, TICK_MS);
    }
    if (!on) screen.playTick = 0;
    screen.draw();
    showWhere();
  }

  function onPos(p) {
    if (p === null || typeof p !== 'object' || Array.isArray(p)) return;
    var bpm = Number(p.bpm);
    screen.hostBpm = bpm > 0 && Number.isFinite(bpm) ? bpm : 0;
    screen.hostPlaying = !!p.host;
    var tick = Number(p.tick);
    screen.playTick = Number.isFinite(tick) ? tick : 0;
    screen.playing = !!p.playing && !screen.hostPlaying;
    showPlayButton();
    var box = screen.$('bpm');
    if (document.activeElement !== box) box.value = String(Math.round(screen.shownBpm()));
    box.disabled = screen.hostBpm > 0;
    screen.draw();
    showWhere();
  }

  screen.$('play').addEventListener('click', function () {
    if (!screen.pattern) return;
    var on = !screen.playing;
    if (on) screen.playTick = 0;
    setPlaying(on);
    screen.send('bwTransport', on);
  });

  return { setPlaying: setPlaying, onPos: onPos, showWhere: showWhere };
}
