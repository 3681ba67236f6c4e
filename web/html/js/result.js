// Polls the newest parking result and the LED state once a second and shows
// the three spaces. Plates arrive as Base64 of UTF-8 text.
(function () {
  'use strict';
  // LED colour codes: LED1 red, LED2 green, LED3 blue, and their mixes.
  var LED = [
    ['LED1', '#d22'], ['LED2', '#2b2'], ['LED3', '#23d'], ['white', '#fff'],
    ['off', '#333'], ['LED1+LED2', '#dd2'], ['LED1+LED3', '#d2d'], ['LED2+LED3', '#2dd']
  ];
  var seen = 0;

  function decodePlate(text) {
    if (!text) return '';
    var bin = atob(text);
    var bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder('utf-8').decode(bytes);
  }

  function showLed(code) {
    var led = LED[code] || ['code ' + code, '#999'];
    document.getElementById('led-swatch').style.background = led[1];
    var text = document.getElementById('led-text');
    text.textContent = led[0] + ' (' + code + ')';
    text.dataset.code = String(code);
  }

  function spaceState(s) {
    if (!s.enable) return 'not in use';
    if (s.occupysplitline) return 'alarm';
    return s.parkingstatus ? 'occupied' : 'free';
  }

  function showSpaces(list) {
    var box = document.getElementById('spaces');
    box.textContent = '';
    list.forEach(function (s, i) {
      var div = document.createElement('div');
      div.className = 'space' + (s.enable ? '' : ' disabled');
      div.id = 'space-' + i;
      var name = document.createElement('div');
      name.textContent = s.parkingframename || ('space ' + (i + 1));
      var plate = document.createElement('div');
      plate.className = 'plate';
      plate.textContent = decodePlate(s.license);
      var state = document.createElement('div');
      state.className = 'state';
      state.textContent = spaceState(s) + (s.enable ? ', confidence ' + s.confidence : '');
      div.appendChild(name);
      div.appendChild(plate);
      div.appendChild(state);
      box.appendChild(div);
    });
  }

  function poll() {
    fetch('/get_plate_result_poll.php', {
      method: 'POST', credentials: 'same-origin', body: JSON.stringify({ plate_index: seen })
    }).then(function (r) {
      if ((r.headers.get('content-type') || '').indexOf('text/html') >= 0) {
        window.location.href = '/html/htmldata/Login.html';  // the session has ended
        return null;
      }
      return r.json();
    }).then(function (reply) {
      if (!reply) return;
      showLed(reply.led_status);
      document.getElementById('status').textContent = 'up to date';
      if (reply.state !== 200) return;
      seen = reply.plate_index;
      document.getElementById('plate-index').textContent = String(seen);
      showSpaces(reply.parkingresult.plateresult);
    }).catch(function () {
      document.getElementById('status').textContent = 'camera not reachable';
    }).then(function () { setTimeout(poll, 1000); });
  }

  poll();
})();
