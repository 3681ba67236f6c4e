// The live page: every change of a space reaches the zone, level and sign
// values without a reload, through the event stream and, without one, by
// polling. Writes the time from the camera's event to the page (p50/p95
// over 100 changes) to $OUT/live_latency.txt when OUT is set.
'use strict';
const fs = require('fs');
const path = require('path');
const { base, check, newPage, login, Camera, runMain } = require('./lib');

async function value(page, sel) {
  return page.$eval(sel, (e) => e.textContent.trim());
}

runMain(async (browser) => {
  const cam = new Camera('SIM0000001');
  await cam.start();
  cam.send([1, 2, 3].map((space) => ({ space, state: 0 })));
  const page = await newPage(browser);
  await login(page);
  await page.waitForURL('**/live.html');
  await page.waitForSelector('[data-zone="L1-A"][data-free="3"]');
  await page.waitForSelector('#mode[data-mode="stream"]');
  check(await value(page, '[data-level="L1"] .free') === '3' && await value(page, '[data-level="L1"] .total') === '6',
    'level L1: 3 free of 6 (L1-B never reported)');
  check(await value(page, 'tr[data-sign="ENTRANCE-1"][data-addr="1"] .value') === '3', 'sign shows 3');

  // Every render that changes L1-A's free count is noted with its time.
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => {
      const z = document.querySelector('[data-zone="L1-A"]');
      const f = z && Number(z.dataset.free);
      if (window.seen.length === 0 || window.seen[window.seen.length - 1].free !== f) {
        window.seen.push({ free: f, t: Date.now(),
          sign: document.querySelector('tr[data-sign="ENTRANCE-1"][data-addr="1"] .value').textContent });
      }
    }).observe(document.getElementById('zones'), { childList: true, subtree: true, attributes: true });
  });
  const lat = [];
  for (let i = 0; i < 100; i++) {
    const arrive = i % 2 === 0;  // a car arrives in space 1, then leaves
    const want = arrive ? 2 : 3;
    const n = await page.evaluate(() => window.seen.length);
    const t = Date.now();
    cam.send([{ space: 1, state: arrive ? 1 : 0, plate: arrive ? '京A1234' + (i % 10) : '', t }]);
    const got = await (await page.waitForFunction(([n0, w]) => {
      const s = window.seen.slice(n0).find((x) => x.free === w);
      return s || false;
    }, [n, want], { polling: 'raf' })).jsonValue();
    check(got.sign === String(want), 'the sign follows: ' + JSON.stringify(got));
    lat.push(got.t - t);
  }
  check(await page.evaluate(() => performance.getEntriesByType('navigation').length) === 1, 'no reload');
  lat.sort((a, b) => a - b);
  const p50 = lat[49], p95 = lat[94];
  const line = `live latency over ${lat.length} changes: p50 ${p50} ms, p95 ${p95} ms, max ${lat[lat.length - 1]} ms`;
  console.log(line);
  if (process.env.OUT) fs.writeFileSync(path.join(process.env.OUT, 'live_latency.txt'), line + '\n');

  // Without server-sent events the page polls and still follows.
  const ctx = page.context();
  const polling = await ctx.newPage();
  await polling.addInitScript(() => { delete window.EventSource; });
  await polling.goto(base + '/live.html');
  await polling.waitForSelector('#mode[data-mode="poll"]');
  await polling.waitForSelector('[data-zone="L1-A"][data-free="3"]');
  cam.send([{ space: 2, state: 1, plate: '京B00001' }]);
  await polling.waitForSelector('[data-zone="L1-A"][data-free="2"]');
  await polling.waitForSelector('tr[data-sign="ENTRANCE-1"][data-addr="1"] .value:text-is("2")');
  await polling.waitForSelector('[data-level="L1"][data-free="2"]');
  cam.stop();
  console.log('live: ok');
});
