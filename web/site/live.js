// Live occupancy: every level and zone with free/total and the value each
// entrance sign shows, kept current by the server's event stream; without
// one (or once it is refused) the page polls every 2 s.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const POLL_MS = 2000;
  let site = { levels: [], zones: [], signs: [] };
  const counts = {};  // zone -> {free, total, level}
  let mode = 'stream';
  let pollTimer = null;

  function card(kind, name, label, c) {
    const full = c.total > 0 && c.free === 0;
    const pct = c.total > 0 ? Math.round((100 * c.free) / c.total) : 0;
    const bar = SP.el('span', {});
    bar.style.width = pct + '%';
    return SP.el('div', { class: 'card', ['data-' + kind]: name, 'data-free': c.free, 'data-total': c.total },
      SP.el('div', { class: 'muted' }, label),
      SP.el('div', { class: 'big' + (full ? ' full' : '') },
        SP.el('span', { class: 'free' }, c.free), ' / ', SP.el('span', { class: 'total' }, c.total)),
      SP.el('div', { class: 'muted' }, SP.t('live.free') + ' ' + pct + ' %'),
      SP.el('div', { class: 'bar' }, bar));
  }

  function render() {
    const levels = $('levels'), zones = $('zones'), signs = document.querySelector('#signs tbody');
    levels.textContent = ''; zones.textContent = ''; signs.textContent = '';
    for (const l of site.levels) {
      const sum = { free: 0, total: 0 };
      for (const z of site.zones.filter((z) => z.level === l.level)) {
        const c = counts[z.zone] || { free: 0, total: 0 };
        sum.free += c.free; sum.total += c.total;
      }
      levels.append(card('level', l.level, SP.t('live.level') + ' ' + l.level, sum));
    }
    for (const z of site.zones) {
      zones.append(card('zone', z.zone, SP.t('live.zone') + ' ' + z.zone + ' · ' + z.level,
        counts[z.zone] || { free: 0, total: 0 }));
    }
    for (const s of site.signs) {
      const c = counts[s.zone];
      signs.append(SP.el('tr', { 'data-sign': s.sign, 'data-addr': s.addr },
        SP.el('td', {}, s.sign), SP.el('td', { class: 'num' }, s.addr), SP.el('td', {}, s.zone),
        SP.el('td', { class: 'num value' }, c ? c.free : '–')));
    }
    $('mode').textContent = SP.t('live.mode.' + mode);
    $('mode').dataset.mode = mode;
  }

  async function poll() {
    try {
      const z = await SP.api('api/zones');
      for (const c of z.zones) counts[c.zone] = { free: c.free, total: c.total, level: c.level };
      if (mode === 'lost') mode = 'poll';
    } catch (e) {
      if (mode !== 'poll') mode = 'lost';
    }
    render();
  }

  function startPolling() {
    mode = 'poll';
    render();
    if (!pollTimer) pollTimer = setInterval(poll, POLL_MS);
  }

  function startStream() {
    if (typeof EventSource !== 'function') return startPolling();
    const es = new EventSource('api/events');
    es.addEventListener('zone', (ev) => {
      const c = JSON.parse(ev.data);
      counts[c.zone] = { free: c.free, total: c.total, level: c.level };
      mode = 'stream';
      render();
    });
    es.addEventListener('error', () => {
      // Closed for good (refused): poll instead; else the browser retries.
      if (es.readyState === EventSource.CLOSED) startPolling();
      else { mode = 'lost'; render(); }
    });
    es.addEventListener('open', () => { mode = 'stream'; render(); });
  }

  SP.ready(async () => {
    try {
      site = await SP.api('api/site');
      await poll();
    } catch (e) {
      $('mode').textContent = SP.t('error.load');
      return;
    }
    startStream();
  }, render);
})();
