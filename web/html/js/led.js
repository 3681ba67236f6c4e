// LED page: the colour of each state and its twinkle flag, external control,
// the control model, the manual colour of model 1, the device check, the
// reservations and the current state.
(function () {
  'use strict';
  var LED = ['#d22', '#2b2', '#23d', '#fff', '#333', '#dd2', '#d2d', '#2dd'];
  var STATES = ['state.free', 'state.occupied', 'state.reserved', 'state.alarm'];
  var COLOUR_KEYS = ['parkingfreeledcolor', 'parkingfreeledcolortwinkle', 'parkingoccupyledcolor',
                     'parkingoccupyledcolortwinkle', 'parkingretainledcolor',
                     'parkingretainledcolortwinkle', 'parkingalarmledcolor',
                     'parkingalarmledcolortwinkle'];

  function fillColourSelects() {
    document.querySelectorAll('select.colour').forEach(function (sel) {
      for (var i = 0; i < 8; i++) {
        var o = PC.el('option', '', i + ' ' + PC.t('led.c' + i));
        o.value = String(i);
        sel.appendChild(o);
      }
    });
  }

  // The lamp shows what is lit (the web server hears every colour change);
  // the state is the business server's.
  function showNow() {
    PC.post('/get_plate_result_poll.php', { plate_index: 0 }).then(function (r) {
      if (r.led_status === undefined) return;
      var code = r.led_status;
      document.getElementById('led-lamp').style.background = LED[code] || '#999';
      var now = document.getElementById('led-now');
      now.textContent = PC.t('led.c' + code) + ' (' + code + ')';
      now.dataset.code = String(code);
    });
    PC.bus('get_device_frame_status').then(function (r) {
      if (!PC.ok(r) || !r.body) return;
      document.getElementById('frame-now').textContent =
          PC.t('live.devstate', PC.t(STATES[r.body.frame_status] || 'state.unknown'));
    });
  }

  function bindColours() {
    var form = document.getElementById('colors');
    PC.load(form, PC.bus('get_parking_color_cfg'), function (body) {
      var v = Object.assign({}, body.parkingledcolorcfg || {});
      v.externalcontrol_enable = body.externalcontrol_enable;
      return v;
    });
    PC.bindForm(form, function (v) {
      var cfg = {};
      COLOUR_KEYS.forEach(function (k) { cfg[k] = v[k]; });
      return PC.bus('set_parking_color_cfg',
                    { externalcontrol_enable: v.externalcontrol_enable, parkingledcolorcfg: cfg })
          .then(function (r) { showNow(); return r; });
    });
  }

  function bindSimple() {
    var model = document.getElementById('model');
    PC.load(model, PC.bus('get_ctr_mdl'));
    PC.bindForm(model, function (v) { return PC.bus('set_ctr_mdl', { model: v.model }); });
    PC.bindForm(document.getElementById('devled'), function (v) {
      return PC.bus('set_dev_led', { led: v.led }).then(function (r) { showNow(); return r; });
    });
    PC.bindForm(document.getElementById('check'), function (v) {
      return PC.bus('check_dev', { led: v.led, time: v.time }).then(function (r) {
        showNow();
        setTimeout(showNow, v.time * 1000 + 500);
        return r;
      });
    });
    document.getElementById('refresh').addEventListener('click', showNow);
  }

  // ---- reservations ----

  function pad(n) { return (n < 10 ? '0' : '') + n; }

  function toLocal(y, mo, d, h, mi, s) {
    return y + '-' + pad(mo) + '-' + pad(d) + 'T' + pad(h) + ':' + pad(mi) + ':' + pad(s);
  }

  function addRow(r) {
    var table = document.getElementById('reserve-table');
    var row = table.insertRow();
    row.className = 'reserve-row';
    function cell(input) { row.insertCell().appendChild(input); return input; }
    var plate = cell(PC.el('input', 'r-plate'));
    plate.value = r.plate || '';
    var frame = cell(PC.el('input', 'r-frame'));
    frame.value = r.frame || '';
    var alarm = cell(PC.el('input', 'r-alarm'));
    alarm.type = 'checkbox';
    alarm.checked = Number(r.occupyalarm) === 1;
    var start = cell(PC.el('input', 'r-start'));
    start.type = 'datetime-local';
    start.step = 1;
    start.value = toLocal(r.startyear || 2025, r.startmon || 1, r.startday || 1, r.starthour || 0,
                          r.startmin || 0, r.pstartsec || 0);
    var end = cell(PC.el('input', 'r-end'));
    end.type = 'datetime-local';
    end.step = 1;
    end.value = toLocal(r.endyear || 2025, r.endmon || 1, r.endday || 1, r.endhour || 0,
                        r.endmin || 0, r.endsec || 0);
    var del = cell(PC.el('button', 'remove', PC.t('btn.remove')));
    del.type = 'button';
    del.addEventListener('click', function () { row.remove(); });
  }

  function parts(value) {
    var m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?/.exec(value);
    return m ? m.slice(1).map(function (x) { return Number(x || 0); }) : null;
  }

  // One stored entry per row; null (with the reason shown) when a row is refused.
  function readRows(answer) {
    var out = [];
    var rows = document.querySelectorAll('#reserve-table .reserve-row');
    for (var i = 0; i < rows.length; i++) {
      var q = function (c) { return rows[i].querySelector('.r-' + c); };
      var s = parts(q('start').value), e = parts(q('end').value);
      var plate = q('plate').value, frame = q('frame').value;
      var why = new TextEncoder().encode(plate).length > 15 ? PC.t('res.badplate', i + 1)
          : new TextEncoder().encode(frame).length > 31 ? PC.t('res.badframe', i + 1)
          : !s || !e ? PC.t('res.badtime', i + 1)
          : q('start').value > q('end').value ? PC.t('res.order', i + 1) : null;
      if (why) { PC.showLocal(answer, why); return null; }
      out.push({ plate: plate, frame: frame, occupyalarm: q('alarm').checked ? 1 : 0,
                 startyear: s[0], startmon: s[1], startday: s[2], starthour: s[3], startmin: s[4],
                 pstartsec: s[5], endyear: e[0], endmon: e[1], endday: e[2], endhour: e[3],
                 endmin: e[4], endsec: e[5] });
    }
    return out;
  }

  function bindReserve() {
    var form = document.getElementById('reserve');
    var answer = form.querySelector('.answer');
    PC.bus('get_parking_reserve_cfg').then(function (r) {
      if (!PC.ok(r)) { PC.showReply(answer, r); return; }
      var list = (r.body && r.body.reservecfg && r.body.reservecfg.reserve) || [];
      list.forEach(addRow);
    });
    document.getElementById('reserve-add').addEventListener('click', function () {
      var now = new Date();
      addRow({ startyear: now.getFullYear(), startmon: now.getMonth() + 1, startday: now.getDate(),
               endyear: now.getFullYear(), endmon: now.getMonth() + 1, endday: now.getDate(),
               endhour: 23, endmin: 59, endsec: 59 });
    });
    form.addEventListener('submit', function (ev) {
      ev.preventDefault();
      PC.clearReply(answer);
      var list = readRows(answer);
      if (!list) return;
      PC.bus('set_parking_reserve_cfg', { reservecfg: { reservenum: list.length, reserve: list } })
          .then(function (r) { PC.showReply(answer, r); });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    fillColourSelects();
    bindColours();
    bindSimple();
    bindReserve();
    showNow();
  });
})();
