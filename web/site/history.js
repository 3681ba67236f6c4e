// History of a zone or a level: occupied spaces in 30-minute bins over the
// chosen range beside the same range one week earlier, entries and exits
// per bin, the busiest hours, and the bins as CSV. A level is the sum of
// its zones. The range may come in the address: ?what=zone:NAME|level:NAME
// &from=MS&to=MS.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const BIN_S = 1800;
  const WEEK_MS = 7 * 86400 * 1000;
  let site = { levels: [], zones: [] };
  let shown = null;  // {what, from, to, bins, before, total}
  let plots = [];

  function localInput(ms) {
    const d = new Date(ms - new Date(ms).getTimezoneOffset() * 60000);
    return d.toISOString().slice(0, 16);
  }
  function fromInput(v) { return new Date(v).getTime(); }

  function options() {
    const sel = $('what');
    const keep = sel.value;
    sel.textContent = '';
    for (const l of site.levels) {
      sel.append(SP.el('option', { value: 'level:' + l.level }, SP.t('history.levelopt', { level: l.level })));
      for (const z of site.zones.filter((z) => z.level === l.level)) {
        sel.append(SP.el('option', { value: 'zone:' + z.zone }, '\u00a0\u00a0' + SP.t('history.zoneopt', { zone: z.zone })));
      }
    }
    if (keep) sel.value = keep;
  }

  function zonesOf(what) {
    const [kind, name] = [what.slice(0, what.indexOf(':')), what.slice(what.indexOf(':') + 1)];
    return kind === 'level' ? site.zones.filter((z) => z.level === name).map((z) => z.zone) : [name];
  }

  // The bins of `zones` summed, and their total of spaces.
  async function bins(zones, from, to) {
    const replies = await Promise.all(zones.map((z) => SP.api('api/history?zone=' + encodeURIComponent(z) +
      '&from=' + from + '&to=' + to + '&bin=' + BIN_S)));
    const out = replies[0].bins.map((b) => ({ start: b.start, end: b.end, occupied: 0, entries: 0, exits: 0 }));
    let total = 0;
    for (const r of replies) {
      total += r.total;
      r.bins.forEach((b, i) => { out[i].occupied += b.occupied; out[i].entries += b.entries; out[i].exits += b.exits; });
    }
    return { bins: out, total };
  }

  async function load(ev) {
    if (ev) ev.preventDefault();
    const what = $('what').value;
    const from = fromInput($('from').value), to = fromInput($('to').value);
    $('msg').textContent = '';
    if (!(from < to)) { $('msg').textContent = SP.t('history.bad'); return; }
    try {
      const zones = zonesOf(what);
      const [now, before] = await Promise.all([bins(zones, from, to), bins(zones, from - WEEK_MS, to - WEEK_MS)]);
      shown = { what, from, to, bins: now.bins, before: before.bins, total: now.total };
    } catch (e) {
      $('msg').textContent = SP.t('history.failed');
      return;
    }
    const u = new URL(location.href);
    u.search = new URLSearchParams({ what, from, to }).toString();
    history.replaceState(null, '', u);
    render();
  }

  function render() {
    for (const p of plots) p.destroy();
    plots = [];
    if (!shown) return;
    const b = shown.bins;
    const xs = b.map((x) => x.start / 1000);
    const width = Math.max(300, $('occ').clientWidth - 16);
    const height = width < 600 ? 220 : 300;
    plots.push(new uPlot({
      width, height,
      series: [{ label: SP.t('history.time') }, { label: SP.t('history.this'), stroke: '#1f3a5f', width: 2 },
        { label: SP.t('history.before'), stroke: '#e08a00', width: 2, dash: [6, 4] }],
      scales: { y: { range: [0, Math.max(1, shown.total)] } },
      axes: [{}, { label: SP.t('live.occupied') }],
    }, [xs, b.map((x) => x.occupied), shown.before.map((x) => x.occupied)], $('occ')));
    const bars = uPlot.paths.bars({ size: [0.4, 40], align: 0 });
    plots.push(new uPlot({
      width, height,
      series: [{ label: SP.t('history.time') }, { label: SP.t('history.entries'), stroke: '#2e7d32', fill: '#2e7d3299', paths: bars },
        { label: SP.t('history.exits'), stroke: '#b3261e', fill: '#b3261e99', paths: uPlot.paths.bars({ size: [0.4, 40], align: 1 }) }],
      axes: [{}, {}],
    }, [xs, b.map((x) => x.entries), b.map((x) => x.exits)], $('flows')));
    const entries = b.reduce((s, x) => s + x.entries, 0), exits = b.reduce((s, x) => s + x.exits, 0);
    const peak = b.reduce((s, x) => Math.max(s, x.occupied), 0);
    $('totals').textContent = SP.t('history.totals', { e: entries, x: exits, p: peak, t: shown.total });
    $('totals').dataset.entries = entries;
    $('totals').dataset.exits = exits;
    busiest(b);
  }

  // Hours of the day by average occupied spaces, the five highest.
  function busiest(b) {
    const hours = Array.from({ length: 24 }, (_, h) => ({ h, sum: 0, n: 0, entries: 0 }));
    for (const x of b) {
      const h = hours[new Date(x.start).getHours()];
      h.sum += x.occupied; h.n++; h.entries += x.entries;
    }
    const top = hours.filter((h) => h.n).map((h) => ({ ...h, avg: h.sum / h.n }))
      .sort((a, c) => c.avg - a.avg || c.entries - a.entries).slice(0, 5);
    const body = document.querySelector('#busiest tbody');
    body.textContent = '';
    for (const h of top) {
      body.append(SP.el('tr', {}, SP.el('td', {}, String(h.h).padStart(2, '0') + ':00–' + String(h.h + 1).padStart(2, '0') + ':00'),
        SP.el('td', { class: 'num' }, h.avg.toFixed(1)), SP.el('td', { class: 'num' }, h.entries)));
    }
  }

  function csv() {
    if (!shown) return;
    const rows = ['start,end,occupied,total,entries,exits,occupied_week_before'];
    shown.bins.forEach((x, i) => {
      rows.push([new Date(x.start).toISOString(), new Date(x.end).toISOString(), x.occupied, shown.total,
        x.entries, x.exits, shown.before[i] ? shown.before[i].occupied : ''].join(','));
    });
    const a = SP.el('a', { href: URL.createObjectURL(new Blob([rows.join('\n') + '\n'], { type: 'text/csv' })),
      download: 'history-' + shown.what.replace(':', '-') + '-' + new Date(shown.from).toISOString().slice(0, 10) + '.csv' });
    document.body.append(a);
    a.click();
    a.remove();
  }

  SP.ready(async () => {
    try { site = await SP.api('api/site'); } catch (e) { $('msg').textContent = SP.t('error.load'); return; }
    options();
    const q = new URLSearchParams(location.search);
    const to = Number(q.get('to')) || Math.ceil(Date.now() / (BIN_S * 1000)) * BIN_S * 1000;
    const from = Number(q.get('from')) || to - WEEK_MS;
    if (q.get('what')) $('what').value = q.get('what');
    $('from').value = localInput(from);
    $('to').value = localInput(to);
    $('form').addEventListener('submit', load);
    $('csv').addEventListener('click', csv);
    let last = window.innerWidth;
    window.addEventListener('resize', () => { if (Math.abs(window.innerWidth - last) > 40) { last = window.innerWidth; render(); } });
    await load();
  }, () => { options(); render(); });
})();
