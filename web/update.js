// CMUpdate: the daily check for a newer version. Plain functions without page elements: version texts,
// the download link and release notes of the web service's answer, when a check is due, and one run of the
// check. Every failure gives "nothing found"; nothing here throws or rejects.
var CMUpdate = (function (Engine) {
  'use strict';

  // The web service's host name; the page assembly writes the build setting in place of the token.
  var SITE_HOST = '@BOOMWRIGHT_SERVICE_HOST@';
  var LATEST_URL = 'https://' + SITE_HOST + '/chordmill/api/latest';
  var DAY_MS = 86400000;
  var TIMEOUT_MS = 8000;
  var MAX_NOTES = 500;
  var MAX_ANSWER = 20000;
  var MAX_LINK = 300;

  var VERSION = /^v?(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3})$/;
  var CONTROL_CHARS = /[\u0000-\u0009\u000B-\u001F\u007F]/g;

  function isObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function ownValue(o, key) {
    return Object.prototype.hasOwnProperty.call(o, key) ? o[key] : undefined;
  }

  // ---- Versions ------------------------------------------------------------------------------------

  function parse(v) {
    if (typeof v !== 'string') return null;
    var m = VERSION.exec(v.trim());
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  }

  function compare(a, b) {
    var x = parse(a);
    var y = parse(b);
    if (!x || !y) return null;
    for (var i = 0; i < 3; i++) {
      if (x[i] !== y[i]) return x[i] > y[i] ? 1 : -1;
    }
    return 0;
  }

  function isNewer(latest, current) {
    return compare(latest, current) === 1;
  }

  // ---- Answer contents -----------------------------------------------------------------------------

  // A download link on the service's own host, over https, under the product's paths; normalised.
  function safeUrl(u) {
    if (typeof u !== 'string' || u.length > MAX_LINK) return null;
    var url;
    try {
      url = new URL(u);
    } catch (e) {
      return null;
    }
    // `host` carries the port unless it is the scheme's default, so a port makes it differ.
    if (url.protocol !== 'https:' || url.host !== SITE_HOST) return null;
    if (url.username !== '' || url.password !== '') return null;
    var p = url.pathname;
    if (p.indexOf('/chordmill/') !== 0 && p !== '/boomwright' && p.indexOf('/boomwright/') !== 0) return null;
    return url.href;
  }

  function cleanNotes(n) {
    if (typeof n !== 'string') return '';
    return n.replace(/\r\n/g, '\n').replace(CONTROL_CHARS, '').slice(0, MAX_NOTES).trim();
  }

  // The offer of `product` in an answer when it is newer than `current` and its link is acceptable.
  function pick(data, product, current) {
    try {
      if (!isObject(data)) return null;
      var entry = ownValue(data, product);
      if (!isObject(entry)) return null;
      var version = parse(entry.version);
      if (!version || !isNewer(entry.version, current)) return null;
      var url = safeUrl(entry.download_url);
      if (!url) return null;
      return { version: version.join('.'), url: url, notes: cleanNotes(entry.notes) };
    } catch (e) {
      return null;
    }
  }

  // A saved offer, checked again from scratch against the running version.
  function fromSaved(saved, product, current) {
    if (!isObject(saved)) return null;
    var answer = {};
    answer[product] = { version: saved.version, download_url: saved.url, notes: saved.notes };
    return pick(answer, product, current);
  }

  // ---- When to check and what to show --------------------------------------------------------------

  function due(lastCheck, now) {
    var last = Engine.finiteNumber(lastCheck, 0);
    return last === 0 || now - last >= DAY_MS || now < last;
  }

  function shouldShow(found, dismissedVersion) {
    return isObject(found) && typeof found.version === 'string' && found.version !== '' &&
      found.version !== dismissedVersion;
  }

  // ---- The request ---------------------------------------------------------------------------------

  // The parsed answer, or null for no answer, an error status, a time-out, an over-long or non-JSON text.
  function fetchLatest(fetchFn, opts) {
    return new Promise(function (resolve) {
      var aborter = typeof AbortController === 'function' ? new AbortController() : null;
      var timer = setTimeout(function () {
        if (aborter) aborter.abort();
        resolve(null);
      }, TIMEOUT_MS);
      Promise.resolve()
        .then(function () {
          var init = { method: 'GET', cache: 'no-store' };
          if (aborter) init.signal = aborter.signal;
          return fetchFn(opts && opts.url, init);
        })
        .then(function (res) {
          if (!res || !(res.status >= 200 && res.status <= 299)) return null;
          return res.text().then(function (text) {
            return typeof text === 'string' && text.length <= MAX_ANSWER ? JSON.parse(text) : null;
          });
        })
        .catch(function () {
          return null;
        })
        .then(function (answer) {
          clearTimeout(timer);
          resolve(answer);
        });
    });
  }

  function nothing() {
    return { found: null, show: false, reached: false, patch: null };
  }

  // One check: asks the service when due, else (and when it gives no answer) falls back on the saved offer.
  function run(args) {
    return Promise.resolve()
      .then(function () {
        var a = isObject(args) ? args : {};
        var settings = isObject(a.settings) ? a.settings : {};
        if (settings.updateCheck === false) return nothing();
        var result = function (found, reached, patch) {
          return { found: found, show: shouldShow(found, settings.updateDismissed), reached: reached, patch: patch };
        };
        var saved = function () {
          return result(fromSaved(settings.updateLatest, a.product, a.current), false, null);
        };
        if (!due(settings.updateLastCheck, a.now)) return saved();
        return fetchLatest(a.fetch, { url: a.url }).then(function (answer) {
          if (!answer) return saved();
          var found = pick(answer, a.product, a.current);
          return result(found, true, { updateLastCheck: a.now, updateLatest: found });
        });
      })
      .catch(nothing);
  }

  var api = {
    parse: parse,
    compare: compare,
    isNewer: isNewer,
    safeUrl: safeUrl,
    cleanNotes: cleanNotes,
    pick: pick,
    due: due,
    shouldShow: shouldShow,
    fetchLatest: fetchLatest,
    fromSaved: fromSaved,
    run: run,
    LATEST_URL: LATEST_URL,
    SITE_HOST: SITE_HOST,
    DAY_MS: DAY_MS,
    TIMEOUT_MS: TIMEOUT_MS
  };
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  return api;
})(typeof module === 'object' && module && module.exports ? require('./engine.js') : Engine);
