// Guidance screen page: the RS-485 line, the output protocol and display
// addresses, the device position, and the configurable frame layout with a
// preview of the bytes a sample result produces.
(function () {
  'use strict';
  var HEX_FIELDS = ['header', 'end'];
  var NUMBER_FIELDS = ['checkbegin', 'checkend', 'encode'];
  var DEFAULT = [{ header: 'BB88' }, { enable: 1 }, { license: 1 }, { licensecolor: 0 },
                 { licenseconf: 0 }, { licensetype: 0 }, { trigger: 0 }, { carcolor: 0 },
                 { time: 0 }, { framestatus: 1 }, { occupyline: 0 }, { headconf: 0 },
                 { freenum: 1 }, { framenum: 1 }, { framename: 1 }, { checkbegin: 2 },
                 { checkend: 2 }, { checksum: 2 }, { end: '33' }];
  var applied = null;  // check range and mode of the layout the camera uses

  function bindSettings() {
    var line = document.getElementById('line');
    PC.load(line, PC.bus('get_ttyio_cfg'));
    PC.bindForm(line, function (v) { return PC.bus('set_ttyio_cfg', v); });
    var proto = document.getElementById('proto');
    PC.load(proto, PC.bus('get_ext_ttyio_cfg'), function (body) {
      var sel = proto.querySelector('[name=proto]');
      if (!sel.querySelector('option[value="' + body.proto + '"]')) {
        var o = PC.el('option', '', String(body.proto));
        o.value = String(body.proto);
        sel.appendChild(o);
      }
      return body;
    });
    PC.bindForm(proto, function (v) { return PC.bus('set_ext_ttyio_cfg', v); });
    // Bytes written by the camera as they are: a test of the wiring and of a screen.
    PC.bindForm(document.getElementById('raw'), function (v) {
      var bytes = v.bytes.replace(/\s+/g, '').match(/../g).map(function (h) { return parseInt(h, 16); });
      return PC.post('/bus_broadcast_message.php', { type: 'send_ttyio_data', body: {
        data: btoa(String.fromCharCode.apply(null, bytes)), data_len: bytes.length } });
    });
    var pos = document.getElementById('pos');
    PC.load(pos, PC.bus('get_dev_pos'));
    PC.bindForm(pos, function (v) { return PC.bus('set_dev_pos', { pos: v.pos }); });
  }

  // ---- layout editor ----

  function valueInput(field, value) {
    var input;
    if (field === 'checksum') {
      input = PC.el('select', 'value');
      ['0', '1', '2'].forEach(function (m) {
        var o = PC.el('option', '', PC.t('rs.sum' + m));
        o.value = m;
        input.appendChild(o);
      });
    } else if (HEX_FIELDS.indexOf(field) >= 0 || NUMBER_FIELDS.indexOf(field) >= 0) {
      input = PC.el('input', 'value');
      input.size = 10;
    } else {
      input = PC.el('select', 'value');
      [['1', 'rs.on'], ['0', 'rs.off']].forEach(function (m) {
        var o = PC.el('option', '', PC.t(m[1]));
        o.value = m[0];
        input.appendChild(o);
      });
    }
    input.value = value === undefined ? (HEX_FIELDS.indexOf(field) >= 0 ? '' : '1') : String(value);
    return input;
  }

  function addField(field, value) {
    var list = document.getElementById('fields');
    if (list.children.length >= 20) return;
    var li = PC.el('li', 'field');
    var sel = PC.el('select', 'name');
    PCFrame.FIELDS.forEach(function (f) {
      var o = PC.el('option', '', PC.t('fld.' + f));
      o.value = f;
      sel.appendChild(o);
    });
    sel.value = field;
    li.appendChild(sel);
    li.appendChild(valueInput(field, value));
    sel.addEventListener('change', function () {
      li.replaceChild(valueInput(sel.value), li.querySelector('.value'));
      preview();
    });
    [['up', '↑'], ['down', '↓'], ['remove', '×']].forEach(function (b) {
      var button = PC.el('button', b[0], b[1]);
      button.type = 'button';
      button.title = PC.t('btn.' + b[0]);
      button.addEventListener('click', function () { move(li, b[0]); });
      li.appendChild(button);
    });
    list.appendChild(li);
    document.getElementById('field-add').disabled = list.children.length >= 20;
  }

  function move(li, how) {
    var list = li.parentNode;
    if (how === 'remove') li.remove();
    if (how === 'up' && li.previousElementSibling) list.insertBefore(li, li.previousElementSibling);
    if (how === 'down' && li.nextElementSibling) list.insertBefore(li.nextElementSibling, li);
    document.getElementById('field-add').disabled = list.children.length >= 20;
    preview();
  }

  function showLayout(list) {
    document.getElementById('fields').textContent = '';
    list.forEach(function (el) {
      var name = Object.keys(el).sort()[0];
      addField(name, el[name]);
    });
  }

  // The editor's list as the camera takes it; {error} when a value is refused.
  function readLayout() {
    var out = [];
    var rows = document.querySelectorAll('#fields .field');
    for (var i = 0; i < rows.length; i++) {
      var name = rows[i].querySelector('.name').value;
      var input = rows[i].querySelector('.value');
      var text = input.value.trim();
      input.classList.remove('invalid');
      var el = {};
      if (HEX_FIELDS.indexOf(name) >= 0) {
        if (!/^[0-9A-Fa-f]{0,32}$/.test(text)) {
          input.classList.add('invalid');
          return { error: PC.t('rs.badhex', i + 1) };
        }
        el[name] = text.toUpperCase();
      } else {
        var n = Number(text);
        if (text === '' || !Number.isInteger(n) || n < 0 || n > 4294967295) {
          input.classList.add('invalid');
          return { error: PC.t('rs.badnum', i + 1) };
        }
        el[name] = n;
      }
      out.push(el);
    }
    return { list: out };
  }

  function sample() {
    var s = {};
    document.querySelectorAll('#sample [name]').forEach(function (el) {
      var k = el.name.slice(2);
      s[k] = el.type === 'number' ? Number(el.value) : el.value;
    });
    return s;
  }

  function preview() {
    var out = document.getElementById('preview-bytes');
    var note = document.getElementById('preview-note');
    var layout = readLayout();
    var built = layout.error ? { error: layout.error } : PCFrame.build(layout.list, sample(), applied);
    if (built.error) {
      out.textContent = '';
      out.dataset.hex = '';
      note.textContent = PC.t(built.error);
      return;
    }
    out.textContent = built.bytes.length ? PCFrame.hex(built.bytes) : PC.t('rs.empty');
    out.dataset.hex = PCFrame.hex(built.bytes);
    note.textContent = PC.t('rs.length', built.bytes.length);
  }

  function rememberApplied(list) {
    var a = PCFrame.apply(list, applied);
    if (!a.error) applied = { begin: a.state.begin, end: a.state.end, mode: a.state.mode };
  }

  function bindLayout() {
    var form = document.getElementById('layout');
    var answer = form.querySelector('.answer');
    PC.bus('get_rs485pro_cfg').then(function (r) {
      if (!PC.ok(r)) { PC.showReply(answer, r); return; }
      var list = (r.body && r.body.pro_cfg) || [];
      rememberApplied(list);
      showLayout(list);
      preview();
    });
    document.getElementById('field-add').addEventListener('click', function () {
      addField('framestatus');
      preview();
    });
    document.getElementById('field-default').addEventListener('click', function () {
      showLayout(DEFAULT);
      preview();
    });
    document.getElementById('counts-now').addEventListener('click', function () {
      PC.bus('get_net_status').then(function (r) {
        if (!PC.ok(r) || !r.body) { PC.showReply(answer, r); return; }
        form.querySelector('[name=s-free]').value = r.body.free;
        form.querySelector('[name=s-total]').value = r.body.totle;
        preview();
      });
    });
    form.addEventListener('input', preview);
    form.addEventListener('change', preview);
    form.addEventListener('submit', function (ev) {
      ev.preventDefault();
      PC.clearReply(answer);
      var layout = readLayout();
      if (layout.error) { PC.showLocal(answer, layout.error); return; }
      PC.bus('set_rs485pro_cfg', { pro_cfg: layout.list }).then(function (r) {
        PC.showReply(answer, r);
        if (PC.ok(r)) rememberApplied(layout.list);
        preview();
      });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    bindSettings();
    bindLayout();
  });
})();
