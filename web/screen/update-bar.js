// The update bar and its option: the settings kept in the web view's storage, the check started after
// start-up (inside the plug-in only), the bar with Download, What's new and Not now, and the checkbox.
function createUpdateBar(screen) {
  var UPD_KEY = 'boomwright-update';
  var UPD_URL = 'https://@BOOMWRIGHT_SERVICE_HOST@/boomwright';
  var CHECK_DELAY_MS = 2000;

  var bar = document.getElementById('updBar');
  var text = document.getElementById('updText');
  var notes = document.getElementById('updNotes');
  var getBtn = document.getElementById('updGet');
  var whatBtn = document.getElementById('updWhat');
  var laterBtn = document.getElementById('updLater');
  var autoBox = document.getElementById('updAuto');
  var shown = null;

  function updSettings() {
    var saved;
    try {
      saved = JSON.parse(screen.store.get(UPD_KEY));
    } catch (e) {
      return {};
    }
    return saved !== null && typeof saved === 'object' && !Array.isArray(saved) ? saved : {};
  }

  // Merges the patch over the settings as stored right now, so keys another window wrote survive.
  function updSave(patch) {
    var settings = updSettings();
    Object.keys(patch).forEach(function (key) { settings[key] = patch[key]; });
    screen.store.set(UPD_KEY, JSON.stringify(settings));
  }

  function showNotes(on) {
    notes.hidden = !on;
    whatBtn.setAttribute('aria-expanded', on ? 'true' : 'false');
  }

  function showUpdate(found) {
    shown = found;
    text.textContent = 'Boomwright ' + found.version + ' is out.';
    notes.textContent = found.notes;
    showNotes(false);
    whatBtn.hidden = !found.notes;
    bar.hidden = false;
  }

  function checkForUpdate() {
    if (!screen.PLUG || typeof fetch !== 'function' || typeof CMUpdate === 'undefined') return;
    var version = screen.CFG.version;
    setTimeout(function () {
      CMUpdate.run({
        fetch: fetch.bind(window),
        settings: updSettings(),
        product: 'boomwright',
        current: version,
        now: Date.now(),
        url: CMUpdate.LATEST_URL + '?p=boomwright&v=' + encodeURIComponent(version),
      }).then(function (result) {
        if (result.patch) updSave(result.patch);
        if (result.show && result.found) showUpdate(result.found);
      }).catch(function () {});
    }, CHECK_DELAY_MS);
  }

  // Download always opens the fixed product page, never the link from the answer.
  getBtn.addEventListener('click', function () {
    if (screen.PLUG) screen.send('bwOpenUrl', UPD_URL);
    else window.open(UPD_URL, '_blank', 'noopener');
  });

  whatBtn.addEventListener('click', function () {
    showNotes(notes.hidden);
  });

  laterBtn.addEventListener('click', function () {
    bar.hidden = true;
    if (shown) updSave({ updateDismissed: shown.version });
  });

  autoBox.checked = updSettings().updateCheck !== false;
  autoBox.addEventListener('change', function () {
    updSave({ updateCheck: autoBox.checked });
    if (!autoBox.checked) bar.hidden = true;
  });

  return { checkForUpdate: checkForUpdate };
}
