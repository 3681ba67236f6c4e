// Live view: polls the newest parking result and the LED state once a second,
// the installation's counts and the device state every five seconds (at once
// when another page tells through the websocket relay that a setting
// changed), and offers a picture now and a triggered result now.
// Plates arrive as Base64 of UTF-8 text.
(function () {
  'use strict';
  // LED colour codes: LED1 red, LED2 green, LED3 blue, and their mixes.
  var LED = ['#d22', '#2b2', '#23d', '#fff', '#333', '#dd2', '#d2d', '#2dd'];
  var STATES = ['state.free', 'state.occupied', 'state.reserved', 'state.alarm'];
  var TWINKLE = ['parkingfreeledcolortwinkle', 'parkingoccupyledcolortwinkle',
                 'parkingretainledcolortwinkle', 'parkingalarmledcolortwinkle'];
  var seen = 0;
  var colours = null;  // "parkingledcolorcfg" of the camera
  var frameStatus = null;
  var ledCode = null;

  function decodePlate(text) {
    if (!text) return '';
    var bin = atob(text);
    var bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder('utf-8').decode(bytes);
  }

  // The lamp blinks when the colour settings make the current state twinkle.
  function showLed() {
    if (ledCode === null) return;
    var swatch = document.getElementById('led-swatch');
    swatch.style.background = LED[ledCode] || '#999';
    var text = document.getElementById('led-text');
    text.textContent = PC.t('led.c' + ledCode) + ' (' + ledCode + ')';
    text.dataset.code = String(ledCode);
    var twinkle = colours && frameStatus !== null && TWINKLE[frameStatus] &&
        Number(colours[TWINKLE[frameStatus]]) === 1;
    swatch.classList.toggle('twinkle', !!twinkle);
    swatch.dataset.twinkle = twinkle ? '1' : '0';
    document.getElementById('led-state').textContent =
        frameStatus === null ? '' : PC.t('live.devstate', PC.t(STATES[frameStatus] || 'state.unknown'));
  }

  function spaceState(s) {
    if (!s.enable) return PC.t('space.unused');
    if (s.occupysplitline) return PC.t('state.alarm');
    return PC.t(s.parkingstatus ? 'state.occupied' : 'state.free');
  }

  function two(n) { return (n < 10 ? '0' : '') + n; }

  function timeText(tv) {
    if (!tv || !tv.dyear) return '';
    return tv.dyear + '-' + two(tv.dmon) + '-' + two(tv.dday) + ' ' + two(tv.dhour) + ':' +
        two(tv.dmin) + ':' + two(tv.dsec);
  }

  function showSpaces(list) {
    var box = document.getElementById('spaces');
    box.textContent = '';
    list.forEach(function (s, i) {
      var div = PC.el('div', 'card space' + (s.enable ? '' : ' disabled'));
      div.id = 'space-' + i;
      div.appendChild(PC.el('h2', 'name', s.parkingframename || PC.t('space.n', i + 1)));
      if (s.enable && s.imageSmallPath) {
        var img = PC.el('img', 'small');
        img.src = s.imageSmallPath;
        img.alt = '';
        div.appendChild(img);
      }
      // A plate beginning with "_" is the camera's "no plate read".
      var plate = s.enable ? decodePlate(s.license) : '';
      div.appendChild(PC.el('div', 'plate', plate.charAt(0) === '_' ? '' : plate));
      div.appendChild(PC.el('div', 'state',
          spaceState(s) + (s.enable ? PC.t('space.conf', s.confidence) : '')));
      div.appendChild(PC.el('div', 'time note', s.enable ? timeText(s.timestamp && s.timestamp.Timeval) : ''));
      box.appendChild(div);
    });
  }

  function showFull(path) {
    document.getElementById('full-box').hidden = !path;
    if (path) document.getElementById('full-image').src = path;
  }

  function poll() {
    PC.post('/get_plate_result_poll.php', { plate_index: seen }).then(function (reply) {
      var status = document.getElementById('status');
      if (reply.state === 0) {
        status.textContent = PC.t('live.unreachable');
        return;
      }
      if (reply.led_status !== ledCode) {
        ledCode = reply.led_status;
        showLed();
        refreshState();
      }
      status.textContent = PC.t('live.uptodate');
      if (reply.state !== 200) return;
      seen = reply.plate_index;
      document.getElementById('plate-index').textContent = String(seen);
      showSpaces(reply.parkingresult.plateresult);
      showFull(reply.parkingresult.imagePath);
      refreshCounts();
    }).then(function () { setTimeout(poll, 1000); });
  }

  function refreshState() {
    PC.bus('get_device_frame_status').then(function (r) {
      if (PC.ok(r) && r.body) frameStatus = r.body.frame_status;
      showLed();
    });
  }

  var GROUPS = [['', 'totle', 'free', 'live.all'], ['n', 'n_totles', 'n_frees', 'pos.0'],
                ['l', 'l_totles', 'l_frees', 'pos.1'], ['r', 'r_totles', 'r_frees', 'pos.2'],
                ['f', 'f_totles', 'f_frees', 'pos.3']];

  function refreshCounts() {
    PC.bus('get_net_status').then(function (r) {
      if (!PC.ok(r) || !r.body) return;
      var table = document.getElementById('counts');
      while (table.rows.length > 1) table.deleteRow(1);
      GROUPS.forEach(function (g) {
        var row = table.insertRow();
        row.id = 'count-' + (g[0] || 'all');
        row.appendChild(PC.el('th', '', PC.t(g[3])));
        row.appendChild(PC.el('td', 'total', String(r.body[g[1]])));
        row.appendChild(PC.el('td', 'free', String(r.body[g[2]])));
      });
    });
  }

  function refreshColours() {
    PC.bus('get_parking_color_cfg').then(function (r) {
      if (PC.ok(r) && r.body) colours = r.body.parkingledcolorcfg || null;
      refreshState();
    });
  }

  // Texts relayed by the web server from other pages of this interface.
  function listen() {
    if (!window.WebSocket) return;
    var ws = new WebSocket('ws://' + location.host + '/ws');
    ws.onmessage = function (ev) {
      var msg;
      try { msg = JSON.parse(ev.data); } catch (e) { return; }
      if (msg && msg.type === 'settings_changed') {
        refreshColours();
        refreshCounts();
      }
    };
    ws.onclose = function () { setTimeout(listen, 10000); };
  }

  function bindActions() {
    var answer = document.getElementById('action-answer');
    document.getElementById('take-picture').addEventListener('click', function () {
      PC.clearReply(answer);
      PC.post('/trigger_image.php', {}).then(function (r) {
        PC.showReply(answer, r);
        if (PC.ok(r) && r.body && r.body.imagePath) {
          document.getElementById('snap-box').hidden = false;
          document.getElementById('snapshot').src = r.body.imagePath;
        }
      });
    });
    document.getElementById('trigger-now').addEventListener('click', function () {
      PC.clearReply(answer);
      PC.post('/manual_trigger.php', {}).then(function (r) { PC.showReply(answer, r); });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    bindActions();
    refreshColours();
    refreshCounts();
    setInterval(function () { refreshState(); refreshCounts(); }, 5000);
    listen();
    poll();
  });
})();
