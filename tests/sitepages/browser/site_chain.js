// The pages on a whole site as scripts/run-site.sh starts it (simulated
// cameras with their scenarios and sitelink, the site broker, sitehub with
// --pages, sitesign on the guidance-screen simulator): a parked scenario car
// found on the kiosk by part of its plate and by a look-alike spelling with
// its space marked on the plan; then camera 1's space 1 changed on the
// camera's bus (dpctl) 100 times, each change followed on the live page (zone
// and sign value) and on the sign's line; camera 2's link frozen until the
// cameras page shows it offline, then back online. Prints p50/p95 of the time from the
// bus to the page and to the sign (figures; nothing asserted on time).
//
// Environment: BASE_URL, SITE_USER, SITE_PASSWORD, DPCTL (how to run camera
// 1's dpctl, e.g. "nsenter --net=/run/netns/ps-cam1 build/src/platform/dpctl"),
// ZONE (camera 1's zone, L1-Z1), SIGN_LOG (the simulator's log), SIGN_ADDR (1),
// CHANGES (100), OUT (a directory for the figures, optional), SITELINK_PID
// (camera 2's sitelink pid file: frozen, the camera must show as offline).
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { base, check, newPage, login, runMain } = require('./lib');

const ZONE = process.env.ZONE || 'L1-Z1';
const CHANGES = Number(process.env.CHANGES || 100);
const SIGN_ADDR = process.env.SIGN_ADDR || '1';
const FOLD = { 0: 'O', O: '0', 1: 'I', I: '1', 8: 'B', B: '8', 5: 'S', S: '5', 2: 'Z', Z: '2' };

function dpctl(args) {
  return new Promise((resolve, reject) => {
    const p = spawn('sh', ['-c', process.env.DPCTL + ' ' + args + ' >/dev/null']);
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error('dpctl ' + args + ': ' + code))));
  });
}

// The sign's log from its current end: resolves when the line of the
// display showing `free` comes, with the time it was read.
class SignLog {
  constructor(file) { this.file = file; this.pos = fs.statSync(file).size; }
  async wait(free, timeoutMs) {
    const want = `YB display ${SIGN_ADDR}: ${free} free`;
    const end = Date.now() + timeoutMs;
    let buf = '';
    while (Date.now() < end) {
      const size = fs.statSync(this.file).size;
      if (size > this.pos) {
        const fd = fs.openSync(this.file, 'r');
        const chunk = Buffer.alloc(size - this.pos);
        fs.readSync(fd, chunk, 0, chunk.length, this.pos);
        fs.closeSync(fd);
        this.pos = size;
        buf += chunk.toString();
        if (buf.includes(want)) return Date.now();
      }
      await new Promise((r) => setTimeout(r, 2));
    }
    throw new Error('the sign never showed ' + want);
  }
}

function pct(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]; }

// Where each plate is parked now (space name -> plate), by the operator's view.
async function parkedNow(op) {
  return op.evaluate(async () => {
    const out = {};
    for (const z of (await (await fetch('api/zones')).json()).zones) {
      for (const s of (await (await fetch('api/spaces?zone=' + z.zone)).json()).spaces) {
        if (s.state === 1) out[s.name] = s.plate;
      }
    }
    return out;
  });
}

// One try: a parked scenario car (not camera 1's), searched on the kiosk by
// part of its plate and by a look-alike spelling; a candidate must be that
// plate in a space where it is parked now, and the plan marks that space.
// The scenarios move cars, so a car may leave between the looks: false then.
async function findOnce(kiosk, op) {
  const before = await parkedNow(op);
  const name = Object.keys(before).find((n) => !n.startsWith('C1-') && /[0-9A-Z]{4}/.test(before[n]) &&
    [...before[n]].some((c) => FOLD[c] !== undefined));
  if (!name) return false;
  const plate = before[name];
  const part = plate.replace(/^[^0-9A-Z]+/, '').slice(-5);
  for (const [what, text] of [['partial', part.toLowerCase()],
    ['look-alike', [...part].map((c) => FOLD[c] || c).join('')]]) {
    await kiosk.fill('#plate', text);
    await kiosk.click('#search');
    await kiosk.waitForSelector('#results .result, #msg:has-text("No parked")');
    const cards = await kiosk.$$eval('#results .result', (r) => r.map((e) => e.innerText));
    const now = await parkedNow(op);
    const i = cards.findIndex((c) => c.includes(plate) && Object.keys(now).some((n) => now[n] === plate && c.includes('Space ' + n)));
    if (i < 0) {
      console.log(`${what} "${text}": ${plate} not among ${JSON.stringify(cards)} (moved?)`);
      return false;
    }
    const space = Object.keys(now).find((n) => now[n] === plate && cards[i].includes('Space ' + n));
    await kiosk.click(`#results .result[data-index="${i}"]`);
    await kiosk.waitForSelector('svg.plan #mine');
    const mark = await kiosk.$eval('#mine', (m) => m.dataset.space);
    check(mark === space, 'the plan marks ' + space + ': ' + mark);
    await kiosk.click('#back');
    console.log(`found ${plate} in ${space} by ${what} "${text}"`);
  }
  return true;
}

async function findScenarioCar(browser, op) {
  const kiosk = await newPage(browser);
  await kiosk.goto(base + '/find.html');
  for (let k = 0; k < 4; k++) {
    if (await findOnce(kiosk, op)) return;
    await op.waitForTimeout(3000);  // a search token back, and the scenario moves on
  }
  throw new Error('no scenario car found on the kiosk in 4 tries');
}

runMain(async (browser) => {
  const op = await newPage(browser);
  await login(op);
  await op.waitForURL('**/live.html');
  await findScenarioCar(browser, op);

  // Camera 1's space 1 starts free; the zone's count from there.
  await dpctl('result --space 1 --status 0 --enable 1 --ischange 1 --plate ""');
  await op.waitForFunction(async (z) => {
    const zs = (await (await fetch('api/spaces?zone=' + z)).json()).spaces;
    return zs[0].state === 0;
  }, ZONE, { polling: 100 });
  await op.reload();
  await op.waitForSelector('#mode[data-mode="stream"]');
  const baseFree = Number(await op.getAttribute(`[data-zone="${ZONE}"]`, 'data-free'));
  await op.evaluate((zone) => {
    window.seen = [];
    new MutationObserver(() => {
      const f = Number(document.querySelector(`[data-zone="${zone}"]`).dataset.free);
      if (!window.seen.length || window.seen[window.seen.length - 1].free !== f) window.seen.push({ free: f, t: Date.now() });
    }).observe(document.getElementById('zones'), { childList: true, subtree: true });
  }, ZONE);
  const sign = new SignLog(process.env.SIGN_LOG);
  const page = [], line = [];
  for (let k = 0; k < CHANGES; k++) {
    const arrive = k % 2 === 0;
    const want = arrive ? baseFree - 1 : baseFree;
    const n = await op.evaluate(() => window.seen.length);
    const t0 = Date.now();
    await dpctl(`result --space 1 --status ${arrive ? 1 : 0} --enable 1 --ischange 1 --plate LAT${10000 + k}`);
    const seen = await (await op.waitForFunction(([n0, w]) => window.seen.slice(n0).find((x) => x.free === w) || false,
      [n, want], { polling: 'raf' })).jsonValue();
    page.push(seen.t - t0);
    line.push((await sign.wait(want, 30000)) - t0);
    check(await op.textContent(`tr[data-sign][data-addr="${SIGN_ADDR}"] .value`) === String(want), 'sign value on the page');
  }
  // Camera 2's link frozen (no keep-alive pings, the socket left open): the
  // broker gives up on it after 1.5 keep-alives and sends its last will.
  let offline = '';
  if (process.env.SITELINK_PID) {
    const pid = Number(fs.readFileSync(process.env.SITELINK_PID, 'utf8'));
    await op.goto(base + '/cameras.html');
    await op.waitForSelector('tr[data-camera="SIM0000002"].online');
    const t = Date.now();
    process.kill(pid, 'SIGSTOP');
    try {
      await op.waitForSelector('tr[data-camera="SIM0000002"].offline', { timeout: 300000 });
    } finally {
      process.kill(pid, 'SIGCONT');
    }
    offline = `\ncamera 2 shown offline ${Date.now() - t} ms after its link froze (keep-alive 30 s)`;
    await op.waitForSelector('tr[data-camera="SIM0000002"].online', { timeout: 300000 });
  }
  page.sort((a, b) => a - b);
  line.sort((a, b) => a - b);
  const text = `bus -> live page over ${CHANGES} changes: p50 ${pct(page, 50)} ms, p95 ${pct(page, 95)} ms, max ${page[page.length - 1]} ms\n` +
    `bus -> sign line over ${CHANGES} changes: p50 ${pct(line, 50)} ms, p95 ${pct(line, 95)} ms, max ${line[line.length - 1]} ms${offline}`;
  console.log(text);
  if (process.env.OUT) fs.writeFileSync(path.join(process.env.OUT, 'site_chain.txt'), text + '\n');
});
