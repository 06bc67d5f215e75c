// The suggestion dialog: opened from the header, checks the idea and the e-mail address, posts them to the
// web service and shows every outcome as plain text in its own message line.
function createSuggestBox(screen) {
  var SITE = 'https://@BOOMWRIGHT_SERVICE_HOST@';
  var POST_TIMEOUT_MS = 15000;
  var CLOSE_AFTER_MS = 2500;
  var MIN_IDEA = 3;
  var MSG = {
    noIdea: 'Type your idea first.',
    badEmail: "That email address doesn't look right. Fix it, or leave it empty.",
    sending: 'Sending...',
    thanks: 'Thanks! Your idea is in',
    failed: "That didn't go through. Please try again in a minute.",
    offline: "Couldn't reach the internet. Your idea is still here; try again in a moment.",
  };

  var back = document.getElementById('suggestBack');
  var openBtn = document.getElementById('suggestBtn');
  var idea = document.getElementById('sgText');
  var email = document.getElementById('sgEmail');
  var trap = document.getElementById('sgWebsite');
  var sendBtn = document.getElementById('sgSend');
  var closeBtn = document.getElementById('sgClose');
  var msg = document.getElementById('sgMsg');
  var sending = false;

  function emailOk(e) {
    return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(e);
  }

  function say(text, bad) {
    msg.textContent = text;
    msg.classList.toggle('bad', !!bad);
  }

  function suggestUrl() {
    var url = screen.CFG && screen.CFG.suggestUrl;
    return typeof url === 'string' && url ? url : SITE + '/chordmill/api/suggest';
  }

  function styleName() {
    var ui = screen.ui;
    var styles = typeof Boomwright !== 'undefined' ? Boomwright.STYLES : null;
    var id = ui && ui.style;
    return styles && typeof id === 'string' && Object.prototype.hasOwnProperty.call(styles, id) ? styles[id].name : '';
  }

  // Posts the payload as a text body, which the browser sends without asking the service first; the answer
  // is read as JSON, an empty object when it is none. Rejects when the service cannot be reached in time.
  function POST(url, payload) {
    var aborter = new AbortController();
    var timer = setTimeout(function () { aborter.abort(); }, POST_TIMEOUT_MS);
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify(payload),
      signal: aborter.signal,
    }).then(function (res) {
      return res.text().then(function (text) {
        var body;
        try {
          body = JSON.parse(text);
        } catch (e) {
          body = null;
        }
        return { res: res, body: body !== null && typeof body === 'object' && !Array.isArray(body) ? body : {} };
      });
    }).finally(function () {
      clearTimeout(timer);
    });
  }

  function openModal(id, focus) {
    document.getElementById(id).hidden = false;
    document.getElementById(focus).focus();
  }

  function close() {
    if (back.hidden) return;
    back.hidden = true;
    openBtn.focus();
  }

  function answered(reply) {
    var body = reply.body;
    if (reply.res.ok && body.ok) {
      idea.value = '';
      var ref = typeof body.ref === 'string' && body.ref ? ' (' + body.ref + ')' : '';
      say(MSG.thanks + ref + '.', false);
      setTimeout(function () {
        if (msg.textContent.indexOf('Thanks') === 0) close();
      }, CLOSE_AFTER_MS);
    } else {
      say(typeof body.error === 'string' && body.error ? body.error : MSG.failed, true);
    }
  }

  function send() {
    if (sending) return;
    var text = idea.value.trim();
    var address = email.value.trim();
    if (Array.from(text).length < MIN_IDEA) {
      say(MSG.noIdea, true);
      idea.focus();
      return;
    }
    if (address && !emailOk(address)) {
      say(MSG.badEmail, true);
      return;
    }
    sending = true;
    // Disabling the button drops the keyboard focus; it comes back when the send is over.
    var hadFocus = document.activeElement === sendBtn;
    sendBtn.disabled = true;
    say(MSG.sending, false);
    var payload = {
      text: text,
      email: address,
      source: 'boomwright',
      version: screen.CFG.version,
      host: String(screen.hostDesc || ''),
      style: styleName(),
      website: trap.value,
    };
    Promise.resolve()
      .then(function () { return POST(suggestUrl(), payload); })
      .then(answered)
      .catch(function () { say(MSG.offline, true); })
      .then(function () {
        sending = false;
        sendBtn.disabled = false;
        if (hadFocus && !back.hidden && document.activeElement === document.body) sendBtn.focus();
      });
  }

  openBtn.addEventListener('click', function () {
    say('', false);
    openModal('suggestBack', 'sgText');
  });
  sendBtn.addEventListener('click', send);
  closeBtn.addEventListener('click', close);
  back.addEventListener('click', function (e) {
    if (e.target === back) close();
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') close();
  });

  return {};
}
