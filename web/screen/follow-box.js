/* The follow box: takes a drum MIDI file (dropped anywhere on the window, picked in the page, or through the
   plug-in's Open dialog), keeps its follow record in the ui state and remakes the pattern on it. */
function createFollowBox(screen) {
  var MAX_BYTES = 2097152;
  var IDLE_TEXT = 'Drag your Chordmill drums here (the Drums MIDI), or pick the file';
  var drop = screen.$('drop');
  var input = screen.$('midiIn');

  function syncFollow() {
    var follow = screen.ui.follow;
    screen.$('followText').textContent = follow ? BWCore.followLabel(follow, screen.ui.bars) : IDLE_TEXT;
    screen.$('clearFollow').hidden = !follow;
    drop.classList.toggle('on', !!follow);
  }

  // Remakes the pattern when one is on screen, else shows and sends the new settings.
  function followChanged() {
    if (screen.pattern) {
      screen.regen();
    } else {
      syncFollow();
      screen.pushState();
    }
  }

  function followBytes(bytes, name) {
    var r = BWCore.parseDrumMidi(bytes, screen.ui.bars, name);
    if (!r.ok) {
      screen.status(r.error, true);
      return;
    }
    screen.ui.follow = r.follow;
    var hadPattern = !!screen.pattern;
    followChanged();
    screen.status(BWCore.followLabel(r.follow, screen.ui.bars) + '. ' +
      (hadPattern ? 'The 808 now lands on the kick.' : 'Press Make 808.'));
  }

  function cannotRead() {
    screen.status('Could not read that file.', true);
  }

  function followFile(file) {
    if (!file) return Promise.resolve();
    if (!/\.midi?$/i.test(String(file.name))) {
      screen.status('That is not a MIDI file. Use the Drums MIDI from Chordmill (.mid).', true);
      return Promise.resolve();
    }
    if (file.size > MAX_BYTES) {
      screen.status('That file is too big to be a drum part.', true);
      return Promise.resolve();
    }
    var name = file.name;
    return Promise.resolve().then(function () { return file.arrayBuffer(); }).then(function (buffer) {
      followBytes(new Uint8Array(buffer), name);
    }).catch(cannotRead);
  }

  function decodeBase64(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var k = 0; k < raw.length; k++) bytes[k] = raw.charCodeAt(k);
    return bytes;
  }

  function pickedAnswer(answer) {
    if (answer === null || typeof answer !== 'object' || typeof answer.data !== 'string') {
      screen.status('No file picked.');
      return;
    }
    var bytes;
    try {
      bytes = decodeBase64(answer.data);
    } catch (e) {
      cannotRead();
      return;
    }
    var name = answer.name === undefined || answer.name === null ? '' : String(answer.name);
    try {
      followBytes(bytes, name === '' ? 'drums.mid' : name);
    } catch (e) {
      cannotRead();
    }
  }

  screen.$('pickMidi').addEventListener('click', function () {
    if (!screen.PLUG) {
      input.value = '';
      input.click();
      return;
    }
    screen.send('bwPickMidi').then(pickedAnswer);
  });
  input.addEventListener('change', function () {
    if (input.files && input.files.length > 0) followFile(input.files[0]);
  });
  screen.$('clearFollow').addEventListener('click', function () {
    screen.ui.follow = null;
    followChanged();
    screen.status('Not following any drums now.');
  });

  function carriesFiles(e) {
    var types = e.dataTransfer && e.dataTransfer.types;
    return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
  }

  function over(e) {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    drop.classList.add('over');
  }

  window.addEventListener('dragenter', over);
  window.addEventListener('dragover', over);
  window.addEventListener('dragleave', function (e) {
    if (!e.relatedTarget) drop.classList.remove('over');
  });
  window.addEventListener('drop', function (e) {
    drop.classList.remove('over');
    var files = e.dataTransfer && e.dataTransfer.files;
    if (!files || files.length === 0) return;
    e.preventDefault();
    followFile(files[0]);
  });

  return { syncFollow: syncFollow, followBytes: followBytes, followFile: followFile };
}
