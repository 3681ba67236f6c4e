// Device page: information, name, network and clock (answered by the system
// service), the result-encryption setting and the controlled-device log
// (the business server), the address of the site service (the business
// server stores it; the camera's site link uses it).
(function () {
  'use strict';
  var STATES = ['state.free', 'state.occupied', 'state.reserved', 'state.alarm'];
  var INFO = [['devicename', 'dev.name'], ['model', 'dev.model'], ['serial', 'dev.serial'],
              ['version', 'dev.version'], ['mac', 'dev.mac'], ['deviceip', 'dev.ip']];

  function pad(n) { return (n < 10 ? '0' : '') + n; }

  function row(table, label, value, id) {
    var tr = table.insertRow();
    if (id) tr.id = id;
    tr.appendChild(PC.el('th', '', label));
    tr.appendChild(PC.el('td', '', value === undefined || value === null ? '—' : String(value)));
  }

  function showInfo() {
    var table = document.getElementById('info');
    Promise.all([PC.post('/get_device_info.php', {}),
                 PC.post('/get_device_current_state_cfg.php', {})]).then(function (r) {
      table.textContent = '';
      var info = r[0].body || {}, state = r[1].body || {};
      INFO.forEach(function (f) { row(table, PC.t(f[1]), info[f[0]], 'info-' + f[0]); });
      if (PC.ok(r[1])) {
        row(table, PC.t('dev.online'), PC.t(state.online ? 'dev.yes' : 'dev.no'));
        row(table, PC.t('dev.uptime'), PC.t('dev.seconds', state.uptime));
      }
    });
  }

  function localText(t) {
    return t.d_year + '-' + pad(t.d_mon) + '-' + pad(t.d_day) + 'T' + pad(t.d_hour) + ':' +
        pad(t.d_min) + ':' + pad(t.d_sec);
  }

  function showTime() {
    return PC.post('/get_device_time.php', {}).then(function (r) {
      var t = PC.ok(r) && r.body && r.body.devicetime;
      var out = document.getElementById('camera-time');
      out.textContent = t ? localText(t).replace('T', ' ') : '';
      if (t) out.dataset.value = localText(t);
      return t;
    });
  }

  function bindClock() {
    var form = document.getElementById('clock');
    var input = form.querySelector('[name=when]');
    showTime().then(function (t) { if (t && !input.value) input.value = localText(t); });
    document.getElementById('use-local').addEventListener('click', function () {
      var d = new Date();
      input.value = localText({ d_year: d.getFullYear(), d_mon: d.getMonth() + 1, d_day: d.getDate(),
                                d_hour: d.getHours(), d_min: d.getMinutes(), d_sec: d.getSeconds() });
    });
    PC.bindForm(form, function (v) {
      var m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?$/.exec(v.when);
      if (!m) return Promise.resolve({ state: 0, error_msg: PC.t('val.format') });
      var n = m.slice(1).map(function (x) { return Number(x || 0); });
      return PC.post('/set_device_time.php', { devicetime: {
        d_year: n[0], d_mon: n[1], d_day: n[2], d_hour: n[3], d_min: n[4], d_sec: n[5] } })
          .then(function (r) { showTime(); return r; });
    });
  }

  function keyBytes(b64) {
    try { return atob(b64).length; } catch (e) { return -1; }
  }

  function bindSettings() {
    var name = document.getElementById('devname');
    PC.load(name, PC.post('/get_device_name.php', {}));
    PC.bindForm(name, function (v) {
      return PC.post('/set_device_name.php', { devicename: v.devicename })
          .then(function (r) { showInfo(); return r; });
    });
    var net = document.getElementById('net');
    PC.load(net, PC.post('/get_device_ip.php', {}), function (body) {
      document.getElementById('mac').textContent = body.mac || '';
      return body;
    });
    PC.bindForm(net, function (v) { return PC.post('/set_device_ip.php', v); });
    var enc = document.getElementById('enc');
    PC.load(enc, PC.bus('get_enc_cfg'));
    PC.bindForm(enc, function (v) {
      var n = keyBytes(v.data);
      if (n < 1 || n > 16) return Promise.resolve({ state: 0, error_msg: PC.t('dev.badkey') });
      return PC.bus('set_enc_cfg', { level: v.level, data: v.data, data_len: n });
    });
    var site = document.getElementById('site');
    PC.load(site, PC.bus('get_site_cfg'));
    PC.bindForm(site, function (v) {
      return PC.bus('set_site_cfg', { enable: v.enable, host: v.host, port: v.port });
    });
    // Kept by the web server itself: who may use the open paths.
    var trusted = document.getElementById('trusted');
    PC.load(trusted, PC.post('/trusted_addr.php', { type: 'get_trusted_addr' }));
    PC.bindForm(trusted, function (v) {
      return PC.post('/trusted_addr.php', { type: 'set_trusted_addr', body: { addrs: v.addrs } });
    });
  }

  // Newest first; the log is a ring of eight records.
  function showLog() {
    PC.bus('quary_controled_log').then(function (r) {
      var table = document.getElementById('log');
      while (table.rows.length > 1) table.deleteRow(1);
      var logs = (PC.ok(r) && r.body && r.body.logs) || [];
      logs.slice().sort(function (a, b) {
        return String(b.log_time).localeCompare(String(a.log_time));
      }).forEach(function (l) {
        var tr = table.insertRow();
        tr.className = 'log-row';
        [l.log_time, l.log_ip, PC.t(STATES[l.frame_status] || 'state.unknown') + ' (' +
         l.frame_status + ')', l.log_msg].forEach(function (v) {
          tr.appendChild(PC.el('td', '', String(v)));
        });
      });
      if (!logs.length) {
        var td = table.insertRow().insertCell();
        td.colSpan = 4;
        td.textContent = PC.t('dev.nolog');
      }
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    showInfo();
    bindSettings();
    bindClock();
    showLog();
    document.getElementById('log-refresh').addEventListener('click', showLog);
  });
})();
