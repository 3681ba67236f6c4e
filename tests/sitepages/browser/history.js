// The history page over a seeded fortnight of events: the 30-minute bins of
// a zone and of a level (occupied at the bin's end, entries, exits, and the
// same bin one week earlier), as the CSV export gives them, against the
// counts this flow computes from the events it sent.
'use strict';
const fs = require('fs');
const { base, check, newPage, login, Camera, runMain } = require('./lib');

const BIN = 1800 * 1000;
const WEEK = 7 * 86400 * 1000;

function random(seed) {  // mulberry32
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Events of `spaces` from `start` to `end`: each space starts free, then
// changes state after 10 minutes to 5 hours.
function seed(rnd, spaces, start, end) {
  const events = [];
  for (const space of spaces) {
    let t = start + Math.floor(rnd() * 600000), taken = false;
    events.push({ space, state: 0, t });
    for (;;) {
      t += 600000 + Math.floor(rnd() * 5 * 3600000);
      if (t >= end) break;
      taken = !taken;
      events.push({ space, state: taken ? (rnd() < 0.1 ? 2 : 1) : 0, t,
        plate: taken ? 'A' + Math.floor(rnd() * 90000 + 10000) : '' });
    }
  }
  return events.sort((a, b) => a.t - b.t);
}

// The bins of [from, to) over the events of several spaces (keyed cam/space).
function expected(events, from, to) {
  const state = new Map();
  const bins = [];
  let i = 0;
  for (; i < events.length && events[i].t < from; i++) state.set(events[i].key, events[i].state);
  for (let s = from; s < to; s += BIN) {
    const b = { occupied: 0, entries: 0, exits: 0 };
    for (; i < events.length && events[i].t < s + BIN; i++) {
      const e = events[i];
      const known = state.has(e.key), was = known && state.get(e.key) !== 0, now = e.state !== 0;
      if (known && !was && now) b.entries++;
      if (was && !now) b.exits++;
      state.set(e.key, e.state);
    }
    for (const v of state.values()) b.occupied += v !== 0 ? 1 : 0;
    bins.push(b);
  }
  return bins;
}

async function csvOf(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const text = fs.readFileSync(await download.path(), 'utf8').trim().split('\n');
  check(text[0] === 'start,end,occupied,total,entries,exits,occupied_week_before', 'csv header: ' + text[0]);
  return text.slice(1).map((l) => l.split(','));
}

function compare(rows, now, before, from, total, what) {
  check(rows.length === now.length, `${what}: ${rows.length} rows, want ${now.length}`);
  rows.forEach((r, i) => {
    const want = [new Date(from + i * BIN).toISOString(), new Date(from + (i + 1) * BIN).toISOString(),
      now[i].occupied, total, now[i].entries, now[i].exits, before[i].occupied].map(String);
    check(JSON.stringify(r) === JSON.stringify(want), `${what} bin ${i}: ${r} want ${want}`);
  });
}

runMain(async (browser) => {
  const rnd = random(20270104);
  const to = Math.floor(Date.now() / BIN) * BIN - BIN;
  const from = to - WEEK;
  const cams = { SIM0000002: [1, 2, 3], SIM0000003: [1, 2] };
  const all = { SIM0000002: [], SIM0000003: [] };
  let sent = 0;
  for (const [id, spaces] of Object.entries(cams)) {
    const cam = new Camera(id);
    await cam.start();
    const ev = seed(rnd, spaces, from - 2 * WEEK - 3600000, to - 60000);
    cam.send(ev);
    sent += ev.length;
    all[id] = ev.map((e) => ({ ...e, key: id + '/' + e.space }));
    cam.stop();
  }
  const zoneA = all.SIM0000002;
  const level = [...all.SIM0000002, ...all.SIM0000003].sort((a, b) => a.t - b.t);

  const page = await newPage(browser, { width: 1600 });
  await login(page);
  await page.waitForURL('**/live.html');
  await page.waitForFunction(async (want) =>
    (await (await fetch('api/health')).json()).events_stored >= want, sent, { polling: 200, timeout: 120000 });

  await page.goto(`${base}/history.html?what=zone:L2-A&from=${from}&to=${to}`);
  await page.waitForSelector('#occ canvas');
  await page.waitForSelector('#flows canvas');
  const zoneBins = expected(zoneA, from, to);
  compare(await csvOf(page), zoneBins, expected(zoneA, from - WEEK, to - WEEK), from, 3, 'zone L2-A');
  const entries = zoneBins.reduce((s, b) => s + b.entries, 0);
  check(await page.getAttribute('#totals', 'data-entries') === String(entries), 'entries total ' + entries);
  check(entries > 20, 'the seeded week has traffic: ' + entries);
  check((await page.$$('#busiest tbody tr')).length === 5, 'five busiest hours');

  // A level: the sum of its zones, chosen on the form.
  await page.selectOption('#what', 'level:L2');
  await page.click('#show');
  await page.waitForURL(/what=level%3AL2/);
  compare(await csvOf(page), expected(level, from, to), expected(level, from - WEEK, to - WEEK), from, 5, 'level L2');
  console.log(`history: ok (${sent} events, ${entries} entries in zone L2-A)`);
});
