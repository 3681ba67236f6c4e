// Shared by every configuration page: the text tables (one per language,
// chosen in the browser and remembered), the requests to the camera with the
// return to the login page when the session has ended, the navigation bar and
// small form helpers. Pages use the global PC.
(function () {
  'use strict';
  var PC = window.PC = {};
  var LANGS = ['en', 'zh'];
  var LOGIN = '/html/htmldata/Login.html';

  PC.lang = function () {
    var l = null;
    try { l = localStorage.getItem('pc.lang'); } catch (e) { /* storage off */ }
    return LANGS.indexOf(l) >= 0 ? l : 'en';
  };

  PC.setLang = function (l) {
    try { localStorage.setItem('pc.lang', l); } catch (e) { /* storage off */ }
    window.location.reload();
  };

  // The text of `key` in the chosen language ({0}, {1}... replaced by args);
  // the English text when the table lacks it, the key itself when both do.
  PC.t = function (key) {
    var tables = window.PC_TEXT || {};
    var table = tables[PC.lang()] || {};
    var text = table[key];
    if (text === undefined) text = (tables.en || {})[key];
    if (text === undefined) text = key;
    var args = Array.prototype.slice.call(arguments, 1);
    return text.replace(/\{(\d)\}/g, function (m, i) {
      return args[i] === undefined ? m : String(args[i]);
    });
  };

  // Fills every element marked data-i18n (text), data-i18n-title and
  // data-i18n-placeholder under `root`.
  PC.translate = function (root) {
    root = root || document;
    root.querySelectorAll('[data-i18n]').forEach(function (el) {
      el.textContent = PC.t(el.getAttribute('data-i18n'));
    });
    root.querySelectorAll('[data-i18n-title]').forEach(function (el) {
      el.title = PC.t(el.getAttribute('data-i18n-title'));
    });
    root.querySelectorAll('[data-i18n-placeholder]').forEach(function (el) {
      el.placeholder = PC.t(el.getAttribute('data-i18n-placeholder'));
    });
    document.documentElement.lang = PC.lang() === 'zh' ? 'zh-CN' : 'en';
  };

  // ---- requests ----

  // The page to come back to after a new login.
  function rememberPage() {
    try { sessionStorage.setItem('pc.back', location.pathname); } catch (e) { /* off */ }
  }

  // Answers that arrive while the page is being left (logout, another page)
  // must not turn the navigation into a trip to the login page.
  var leaving = false;
  window.addEventListener('beforeunload', function () { leaving = true; });

  PC.toLogin = function () {
    if (leaving) return;
    window.location.href = LOGIN + '?back=' + encodeURIComponent(location.pathname);
  };

  // A gated path answered without a session gets the camera's HTML page
  // "login timed out" instead of JSON.
  function isLoginPage(response, text) {
    var type = response.headers.get('content-type') || '';
    return type.indexOf('text/html') >= 0 || /^\s*</.test(text);
  }

  // Posts `body` (an object, sent as JSON, or null for none) to `url`.
  // Resolves with the camera's JSON answer; a network failure or an answer
  // that is not JSON resolves with {state: 0, error_msg: <reason>}. An ended
  // session sends the browser to the login page (the promise never settles).
  PC.pending = 0;  // requests under way (the browser tests wait for 0)
  // Every request of the pages carries this header: the camera refuses a
  // session's changes without it (or a same-origin Origin), which a page of
  // another site cannot add.
  PC.PAGE_HEADER = { 'X-Parkcam-Page': '1' };
  PC.post = function (url, body) {
    var init = { method: 'POST', credentials: 'same-origin', cache: 'no-store',
                 headers: PC.PAGE_HEADER };
    if (body !== null && body !== undefined) init.body = JSON.stringify(body);
    PC.pending++;
    var done = function (v) { PC.pending--; return v; };
    return fetch(url, init).then(function (r) {
      return r.text().then(function (text) {
        if (isLoginPage(r, text)) {
          PC.toLogin();
          return new Promise(function () {});
        }
        try {
          return JSON.parse(text);
        } catch (e) {
          return { state: 0, error_msg: PC.t('err.notjson') };
        }
      });
    }, function () {
      return { state: 0, error_msg: PC.t('err.network') };
    }).then(done);
  };

  // A request of the business server's command table.
  PC.bus = function (type, body) {
    var req = { type: type };
    if (body !== undefined) req.body = body;
    return PC.post('/bus_request_message.php', req);
  };

  PC.ok = function (reply) { return reply && reply.state === 200; };

  // Shows the camera's answer ("state" and "error_msg") in `el`.
  PC.showReply = function (el, reply) {
    var ok = PC.ok(reply);
    el.className = 'answer ' + (ok ? 'ok' : 'bad');
    el.dataset.state = String(reply.state);
    var msg = reply.error_msg === undefined ? '' : reply.error_msg;
    // State 0: no answer from the camera, or the page's own refusal.
    el.textContent = reply.state === 0 ? msg : PC.t(ok ? 'ans.ok' : 'ans.bad', reply.state, msg);
  };

  // Shows a refusal of the page itself (nothing was sent).
  PC.showLocal = function (el, text) {
    el.className = 'answer bad';
    el.dataset.state = 'local';
    el.textContent = text;
  };

  PC.clearReply = function (el) {
    el.className = 'answer';
    delete el.dataset.state;
    el.textContent = '';
  };

  // Tells other open pages (the live view) that a setting changed; the web
  // server relays websocket texts between its browsers.
  PC.notify = function (what) {
    if (!window.WebSocket) return;
    try {
      var ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') +
                             location.host + '/ws');
      ws.onopen = function () {
        ws.send(JSON.stringify({ type: 'settings_changed', what: what }));
        setTimeout(function () { ws.close(); }, 200);
      };
      ws.onerror = function () { /* relay not up: the live view polls anyway */ };
    } catch (e) { /* no websocket */ }
  };

  // ---- forms ----

  // Reads the inputs of `form` that carry a name. Checks data-min/data-max
  // (integers), data-maxlen (UTF-8 bytes), data-pattern and required; marks
  // refused inputs and returns null (with the reason in `answer`) when one is
  // refused. Values: numbers for type=number and data-int selects, booleans
  // become 0/1, the rest text.
  PC.readForm = function (form, answer) {
    var out = {};
    var bad = null;
    form.querySelectorAll('[name]').forEach(function (el) {
      el.classList.remove('invalid');
      if (el.disabled) return;
      var v = readInput(el);
      var why = checkInput(el, v);
      if (why && !bad) bad = { el: el, why: why };
      if (why) el.classList.add('invalid');
      out[el.name] = v;
    });
    if (bad) {
      PC.showLocal(answer, bad.why);
      bad.el.focus();
      return null;
    }
    return out;
  };

  function readInput(el) {
    if (el.type === 'checkbox') return el.checked ? 1 : 0;
    if (el.type === 'number' || el.hasAttribute('data-int')) {
      return el.value.trim() === '' ? NaN : Number(el.value);
    }
    return el.value;
  }

  function labelOf(el) {
    var l = el.closest('label');
    var span = l && l.querySelector('[data-i18n]');
    return span ? span.textContent : el.name;
  }

  function utf8Length(s) { return new TextEncoder().encode(s).length; }

  function checkInput(el, v) {
    var name = labelOf(el);
    if (typeof v === 'number') {
      var min = el.getAttribute('data-min'), max = el.getAttribute('data-max');
      if (!Number.isInteger(v)) return PC.t('val.int', name);
      if (min !== null && v < Number(min) || max !== null && v > Number(max)) {
        return PC.t('val.range', name, min, max);
      }
      var allowed = el.getAttribute('data-allowed');
      if (allowed && allowed.split(',').map(Number).indexOf(v) < 0) {
        return PC.t('val.oneof', name, allowed.split(',').join(', '));
      }
      return null;
    }
    if (typeof v !== 'string') return null;
    if (el.required && v.trim() === '') return PC.t('val.required', name);
    var maxlen = el.getAttribute('data-maxlen');
    if (maxlen !== null && utf8Length(v) > Number(maxlen)) {
      return PC.t('val.length', name, maxlen);
    }
    var pattern = el.getAttribute('data-pattern');
    if (pattern && v !== '' && !new RegExp('^(?:' + pattern + ')$').test(v)) {
      return PC.t('val.pattern', name, PC.t(el.getAttribute('data-pattern-hint') || 'val.format'));
    }
    return null;
  }

  // Puts the members of `values` into the inputs of `form` with those names.
  PC.fillForm = function (form, values) {
    Object.keys(values || {}).forEach(function (k) {
      var el = form.querySelector('[name="' + k + '"]');
      if (!el || values[k] === undefined || values[k] === null) return;
      if (el.type === 'checkbox') el.checked = Number(values[k]) !== 0;
      else el.value = String(values[k]);
    });
  };

  // Wires a settings form: on submit reads and checks it, builds the request
  // with `send(values)` (a promise of the camera's answer) and shows the
  // answer; the inputs are never cleared.
  PC.bindForm = function (form, send) {
    var answer = form.querySelector('.answer');
    form.noValidate = true;  // the checks above say why, in the page's language
    form.addEventListener('submit', function (ev) {
      ev.preventDefault();
      PC.clearReply(answer);
      var values = PC.readForm(form, answer);
      if (!values) return;
      var button = form.querySelector('button[type=submit]');
      if (button) button.disabled = true;
      send(values).then(function (reply) {
        PC.showReply(answer, reply);
        if (PC.ok(reply)) PC.notify(form.id);
      }).then(function () {
        if (button) button.disabled = false;
      });
    });
  };

  // Runs a "get" request and fills `form` from the part of the reply body
  // that `pick` returns; a failed read shows its answer in the form.
  PC.load = function (form, request, pick) {
    return request.then(function (reply) {
      if (!PC.ok(reply)) {
        PC.showReply(form.querySelector('.answer'), reply);
        return null;
      }
      var values = pick ? pick(reply.body || {}) : reply.body;
      PC.fillForm(form, values);
      return reply;
    });
  };

  PC.el = function (tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  // ---- page frame ----

  var PAGES = [
    ['result.html', 'nav.live'], ['led.html', 'nav.led'], ['rs485.html', 'nav.rs485'],
    ['beacon.html', 'nav.beacon'], ['device.html', 'nav.device'], ['video.html', 'nav.video'],
    ['maint.html', 'nav.maint']
  ];

  function buildNav() {
    var nav = document.getElementById('nav');
    if (!nav) return;
    var here = location.pathname.split('/').pop();
    PAGES.forEach(function (p) {
      var a = PC.el('a', p[0] === here ? 'here' : '', PC.t(p[1]));
      a.href = '/html/htmldata/' + p[0];
      nav.appendChild(a);
    });
    nav.appendChild(langSelect());
    var out = PC.el('a', 'logout', PC.t('nav.logout'));
    out.href = '/logout';
    out.id = 'logout';
    nav.appendChild(out);
  }

  PC.langSelect = langSelect;
  function langSelect() {
    var sel = PC.el('select', 'lang');
    sel.id = 'lang';
    sel.setAttribute('aria-label', 'Language / 语言');
    [['en', 'English'], ['zh', '中文']].forEach(function (l) {
      var o = PC.el('option', '', l[1]);
      o.value = l[0];
      sel.appendChild(o);
    });
    sel.value = PC.lang();
    sel.addEventListener('change', function () { PC.setLang(sel.value); });
    return sel;
  }

  document.addEventListener('DOMContentLoaded', function () {
    if (document.body.hasAttribute('data-gated')) rememberPage();
    PC.translate();
    buildNav();
  });
})();
