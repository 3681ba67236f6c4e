// The kiosk: a driver types part of the plate (on the screen's keys or a
// keyboard), picks the car among at most a few candidates, and sees the
// level's plan with the space marked.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const SVG = 'http://www.w3.org/2000/svg';
  const IDLE_MS = 60000;  // a kiosk left alone forgets the last driver's search
  let results = [];
  let chosen = null;
  let idle = null;

  function reset() {
    results = [];
    chosen = null;
    $('plate').value = '';
    $('results').textContent = '';
    $('msg').textContent = '';
    $('show').hidden = true;
    $('ask').hidden = false;
  }

  function touched() {
    clearTimeout(idle);
    idle = setTimeout(reset, IDLE_MS);
  }

  function keys() {
    const box = $('keys');
    box.textContent = '';
    const chars = '1234567890QWERTYUIOPASDFGHJKLZXCVBNM'.split('');
    for (const c of chars) {
      box.append(SP.el('button', { type: 'button', onclick: () => { $('plate').value += c; } }, c));
    }
    box.append(SP.el('button', { type: 'button', class: 'wide', onclick: () => {
      $('plate').value = $('plate').value.slice(0, -1);
    } }, SP.t('find.delete')));
    box.append(SP.el('button', { type: 'button', class: 'wide', onclick: () => {
      $('plate').value = ''; $('results').textContent = ''; $('msg').textContent = '';
    } }, SP.t('find.clear')));
  }

  async function search(ev) {
    if (ev) ev.preventDefault();
    const plate = $('plate').value.trim();
    $('results').textContent = '';
    if (plate.replace(/[\s.-]/g, '').length < 2) { $('msg').textContent = SP.t('find.short'); return; }
    $('msg').textContent = '';
    try {
      results = (await SP.api('api/kiosk/find?plate=' + encodeURIComponent(plate))).results;
    } catch (e) {
      $('msg').textContent = SP.t(e.status === 429 ? 'find.limited' : 'find.failed');
      return;
    }
    list();
  }

  function list() {
    const box = $('results');
    box.textContent = '';
    if (!results.length) { $('msg').textContent = SP.t('find.none'); return; }
    $('msg').textContent = SP.t('find.choose');
    results.forEach((r, i) => {
      const img = SP.el('img', { alt: '', src: r.picture || 'data:,' });
      img.addEventListener('error', () => { img.style.visibility = 'hidden'; });
      box.append(SP.el('button', { type: 'button', class: 'result', 'data-index': i, onclick: () => show(r) },
        img,
        SP.el('div', {},
          SP.el('div', { class: 'plate' }, r.plate),
          SP.el('div', {}, SP.t('find.level') + ' ' + r.level + ' · ' + SP.t('find.zone') + ' ' + r.zone +
            ' · ' + SP.t('find.space') + ' ' + r.name),
          SP.el('div', { class: 'muted' }, SP.t('find.since') + ' ' + SP.time(r.since) + ' (' +
            SP.t('find.for', { d: SP.duration(Date.now() - r.since) }) + ')'))));
    });
  }

  function svg(tag, attrs, text) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The level's plan: every space of the level, the chosen one marked.
  async function show(r) {
    chosen = r;
    $('ask').hidden = true;
    $('show').hidden = false;
    $('where').textContent = SP.t('find.here') + ': ' + SP.t('find.level') + ' ' + r.level + ' · ' +
      SP.t('find.zone') + ' ' + r.zone + ' · ' + SP.t('find.space') + ' ' + r.name;
    $('plan').textContent = '';
    let plan;
    try { plan = await SP.api('api/kiosk/plan?level=' + encodeURIComponent(r.level)); } catch (e) {
      $('where').textContent += ' — ' + SP.t('find.failed');
      return;
    }
    const w = plan.width, h = plan.height;
    // A space's half width in plan units: apart from its nearest neighbour.
    let near = Math.min(w, h) / 4;
    for (const a of plan.spaces) {
      for (const b of plan.spaces) {
        if (a !== b) near = Math.min(near, Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y)) || near);
      }
    }
    const s = Math.max(Math.min(w, h) / 60, near * 0.42);
    const root = svg('svg', { class: 'plan', viewBox: `0 0 ${w} ${h}`, role: 'img',
      'aria-label': SP.t('find.plan', { level: plan.level }) });
    root.append(svg('rect', { x: 0, y: 0, width: w, height: h, fill: '#f7f9fb', stroke: '#8593a8' }));
    for (const sp of plan.spaces) {
      const mine = sp.name === r.name && sp.zone === r.zone;
      if (mine) continue;
      root.append(svg('rect', { class: 'space', x: sp.x - s, y: sp.y - s * 0.6, width: 2 * s, height: 1.2 * s }));
      root.append(svg('text', { x: sp.x, y: sp.y + s * 1.3, 'text-anchor': 'middle',
        'font-size': s * 0.7 }, sp.name));
    }
    const mark = svg('g', { id: 'mine', 'data-space': r.name });
    mark.append(svg('rect', { class: 'mine', x: r.x - s * 1.2, y: r.y - s * 0.8, width: 2.4 * s, height: 1.6 * s }));
    mark.append(svg('circle', { cx: r.x, cy: r.y, r: s * 1.6, fill: 'none', stroke: '#b3261e',
      'stroke-width': 3, 'stroke-dasharray': '8 5' }));
    mark.append(svg('text', { class: 'mine', x: r.x, y: Math.max(s * 1.2, r.y - s * 1.8), 'text-anchor': 'middle',
      'font-size': s * 1.1 }, r.name));
    root.append(mark);
    $('plan').append(root);
  }

  function back() {
    chosen = null;
    $('show').hidden = true;
    $('ask').hidden = false;
  }

  SP.ready(async () => {
    keys();
    $('form').addEventListener('submit', search);
    $('back').addEventListener('click', back);
    for (const ev of ['pointerdown', 'keydown', 'input']) document.addEventListener(ev, touched, true);
    $('plate').focus();
  }, () => { keys(); if (chosen) show(chosen); else if (results.length) list(); });
})();
