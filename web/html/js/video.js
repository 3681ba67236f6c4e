// Video page: the three parking areas and the two split lines drawn over the
// latest full picture, movable with the mouse (an area by its body or its
// corner handle, a line by its ends), the on-screen display and the
// recognition distance. Coordinates are pixels of the 1920x1080 frame.
(function () {
  'use strict';
  var W = 1920, H = 1080;
  var SVG = 'http://www.w3.org/2000/svg';
  var AREA_KEYS = ['left', 'top', 'right', 'bottom'];
  var LINE_KEYS = ['x1', 'y1', 'x2', 'y2'];
  var COLOURS = ['#ffd21f', '#38e0ff', '#ff5fd2'];

  function input(name, type, min, max) {
    var el = PC.el('input');
    el.name = name;
    el.type = type;
    if (type === 'number') { el.dataset.min = min; el.dataset.max = max; el.style.width = '6em'; }
    return el;
  }

  function buildTables() {
    var areas = document.getElementById('area-table');
    for (var i = 0; i < 3; i++) {
      var tr = areas.insertRow();
      tr.appendChild(PC.el('th', '', PC.t('space.n', i + 1)));
      tr.insertCell().appendChild(input('a' + i + '-on', 'checkbox'));
      var name = tr.insertCell().appendChild(input('a' + i + '-name', 'text'));
      name.dataset.maxlen = '31';
      name.style.width = '7em';
      AREA_KEYS.forEach(function (k) {
        tr.insertCell().appendChild(input('a' + i + '-' + k, 'number', 0, /left|right/.test(k) ? W : H));
      });
    }
    var lines = document.getElementById('line-table');
    for (var j = 0; j < 2; j++) {
      var row = lines.insertRow();
      row.appendChild(PC.el('th', '', PC.t('vid.line', j + 1, j + 2)));
      LINE_KEYS.forEach(function (k) {
        row.insertCell().appendChild(input('l' + j + '-' + k, 'number', 0, k[0] === 'x' ? W : H));
      });
    }
  }

  function num(name) { return Number(document.querySelector('[name="' + name + '"]').value); }
  function setNum(name, v) { document.querySelector('[name="' + name + '"]').value = String(Math.round(v)); }

  // ---- drawing ----

  function svgEl(tag, attrs) {
    var e = document.createElementNS(SVG, tag);
    Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    return e;
  }

  function draw() {
    var svg = document.getElementById('overlay');
    svg.textContent = '';
    for (var i = 0; i < 3; i++) {
      var l = num('a' + i + '-left'), t = num('a' + i + '-top');
      var r = num('a' + i + '-right'), b = num('a' + i + '-bottom');
      var on = document.querySelector('[name="a' + i + '-on"]').checked;
      var g = svgEl('g', { 'class': 'area', 'data-index': i, opacity: on ? 1 : 0.4 });
      g.appendChild(svgEl('rect', { x: Math.min(l, r), y: Math.min(t, b), width: Math.abs(r - l),
                                    height: Math.abs(b - t), fill: COLOURS[i], 'fill-opacity': 0.15,
                                    stroke: COLOURS[i], 'stroke-width': 6, 'data-drag': 'a' + i + ':move',
                                    id: 'area-' + i, style: 'cursor:move' }));
      var label = svgEl('text', { x: Math.min(l, r) + 12, y: Math.min(t, b) + 48, fill: COLOURS[i],
                                  'font-size': 44, 'pointer-events': 'none' });
      label.textContent = document.querySelector('[name="a' + i + '-name"]').value;
      g.appendChild(label);
      [['tl', l, t], ['br', r, b]].forEach(function (h) {
        g.appendChild(svgEl('rect', { x: h[1] - 18, y: h[2] - 18, width: 36, height: 36, fill: COLOURS[i],
                                      'data-drag': 'a' + i + ':' + h[0], id: 'area-' + i + '-' + h[0],
                                      style: 'cursor:nwse-resize' }));
      });
      svg.appendChild(g);
    }
    var linesOn = document.querySelector('#lines [name=enable]').checked;
    for (var j = 0; j < 2; j++) {
      var p = LINE_KEYS.map(function (k) { return num('l' + j + '-' + k); });
      var gl = svgEl('g', { opacity: linesOn ? 1 : 0.4 });
      gl.appendChild(svgEl('line', { x1: p[0], y1: p[1], x2: p[2], y2: p[3], stroke: '#f33',
                                     'stroke-width': 8, 'stroke-dasharray': '30 14' }));
      [[1, p[0], p[1]], [2, p[2], p[3]]].forEach(function (e) {
        gl.appendChild(svgEl('circle', { cx: e[1], cy: e[2], r: 22, fill: '#f33',
                                         'data-drag': 'l' + j + ':' + e[0], id: 'line-' + j + '-' + e[0],
                                         style: 'cursor:move' }));
      });
      svg.appendChild(gl);
    }
  }

  function framePoint(svg, ev) {
    var pt = svg.createSVGPoint();
    pt.x = ev.clientX;
    pt.y = ev.clientY;
    var p = pt.matrixTransform(svg.getScreenCTM().inverse());
    return { x: Math.max(0, Math.min(W, p.x)), y: Math.max(0, Math.min(H, p.y)) };
  }

  // Moves what `what` names ("a1:move", "a0:br", "l1:2") by the pointer.
  function dragTo(what, start, now, origin) {
    var part = what.split(':'), id = part[0], kind = part[1];
    var dx = now.x - start.x, dy = now.y - start.y;
    if (id[0] === 'l') {
      setNum(id + '-x' + kind, now.x);
      setNum(id + '-y' + kind, now.y);
      return;
    }
    if (kind === 'move') {
      dx = Math.max(-origin.left, Math.min(W - origin.right, dx));
      dy = Math.max(-origin.top, Math.min(H - origin.bottom, dy));
      AREA_KEYS.forEach(function (k) { setNum(id + '-' + k, origin[k] + (/left|right/.test(k) ? dx : dy)); });
    } else if (kind === 'tl') {
      setNum(id + '-left', Math.min(now.x, origin.right - 1));
      setNum(id + '-top', Math.min(now.y, origin.bottom - 1));
    } else {
      setNum(id + '-right', Math.max(now.x, origin.left + 1));
      setNum(id + '-bottom', Math.max(now.y, origin.top + 1));
    }
  }

  function bindDrag() {
    var svg = document.getElementById('overlay');
    var drag = null;
    svg.addEventListener('pointerdown', function (ev) {
      var what = ev.target.getAttribute && ev.target.getAttribute('data-drag');
      if (!what) return;
      var id = what.split(':')[0], origin = {};
      if (id[0] === 'a') AREA_KEYS.forEach(function (k) { origin[k] = num(id + '-' + k); });
      drag = { what: what, start: framePoint(svg, ev), origin: origin };
      svg.setPointerCapture(ev.pointerId);
      ev.preventDefault();
    });
    svg.addEventListener('pointermove', function (ev) {
      if (!drag) return;
      dragTo(drag.what, drag.start, framePoint(svg, ev), drag.origin);
      draw();
    });
    var end = function () { drag = null; };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
  }

  // ---- camera ----

  function loadPicture(fresh) {
    var answer = document.getElementById('picture-answer');
    var take = function () {
      return PC.post('/trigger_image.php', {}).then(function (r) {
        if (!PC.ok(r)) { PC.showReply(answer, r); return; }
        PC.clearReply(answer);
        document.getElementById('frame').src = r.body.imagePath;
      });
    };
    if (fresh) return take();
    return PC.post('/get_plate_result_poll.php', { plate_index: 0 }).then(function (r) {
      var path = r.parkingresult && r.parkingresult.imagePath;
      if (path) document.getElementById('frame').src = path;
      else return take();
    });
  }

  function loadAreas() {
    var form = document.getElementById('areas');
    PC.post('/get_parking_area_cfg.php', {}).then(function (r) {
      if (!PC.ok(r)) { PC.showReply(form.querySelector('.answer'), r); return; }
      var list = (r.body.parkingareacfg && r.body.parkingareacfg.parkingframe) || [];
      var v = {};
      list.slice(0, 3).forEach(function (a, i) {
        v['a' + i + '-on'] = a.parkingframeenable;
        v['a' + i + '-name'] = a.parkingframename;
        AREA_KEYS.forEach(function (k) { v['a' + i + '-' + k] = a[k]; });
      });
      PC.fillForm(form, v);
      draw();
    });
    PC.bindForm(form, function (v) {
      var list = [0, 1, 2].map(function (i) {
        var a = { parkingframeenable: v['a' + i + '-on'], parkingframename: v['a' + i + '-name'] };
        AREA_KEYS.forEach(function (k) { a[k] = v['a' + i + '-' + k]; });
        return a;
      });
      return PC.post('/set_parking_area_cfg.php', { parkingareacfg: { parkingframe: list } });
    });
  }

  function loadLines() {
    var form = document.getElementById('lines');
    PC.post('/get_split_line_cfg.php', {}).then(function (r) {
      if (!PC.ok(r)) { PC.showReply(form.querySelector('.answer'), r); return; }
      var cfg = r.body.splitlinecfg || {};
      var v = { enable: cfg.enable };
      (cfg.line || []).slice(0, 2).forEach(function (l, j) {
        LINE_KEYS.forEach(function (k) { v['l' + j + '-' + k] = l[k]; });
      });
      PC.fillForm(form, v);
      draw();
    });
    PC.bindForm(form, function (v) {
      var lines = [0, 1].map(function (j) {
        var l = {};
        LINE_KEYS.forEach(function (k) { l[k] = v['l' + j + '-' + k]; });
        return l;
      });
      return PC.post('/set_split_line_cfg.php', { splitlinecfg: { enable: v.enable, line: lines } });
    });
  }

  function loadOthers() {
    var osd = document.getElementById('osd');
    PC.load(osd, PC.post('/get_osd_cfg.php', {}), function (b) { return b.osdcfg; });
    PC.bindForm(osd, function (v) { return PC.post('/set_osd_cfg.php', { osdcfg: v }); });
    var rec = document.getElementById('recdis');
    PC.load(rec, PC.post('/avs_request_message.php', { type: 'get_rec_dis' }));
    PC.bindForm(rec, function (v) {
      return PC.post('/avs_request_message.php', { type: 'set_rec_dis', body: { model: v.model } });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    buildTables();
    ['areas', 'lines'].forEach(function (id) {
      document.getElementById(id).addEventListener('input', draw);
      document.getElementById(id).addEventListener('change', draw);
    });
    bindDrag();
    loadAreas();
    loadLines();
    loadOthers();
    loadPicture(false);
    document.getElementById('new-picture').addEventListener('click', function () { loadPicture(true); });
  });
})();
