// Every page in both languages at 1920 px and at 360 px: nothing wider than
// the screen, and a screenshot of each (to $SHOTS) to look at.
'use strict';
const { base, check, newPage, login, shot, Camera, pictureServer, runMain } = require('./lib');

const BIN = 1800 * 1000;

async function fits(page, what) {
  const w = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  check(w[0] <= w[1], `${what}: ${w[0]} px wide in a ${w[1]} px window`);
}

runMain(async (browser) => {
  const pics = await pictureServer();
  const addr = '127.0.0.1:' + pics.address().port;
  const now = Date.now();
  const cams = ['SIM0000001', 'SIM0000002', 'SIM0000003', 'SIM0000004'].map((id) => new Camera(id, addr));
  for (const c of cams) await c.start();
  // Two days of traffic for the plots, then today's parked cars.
  cams.forEach((c, n) => {
    const ev = [];
    for (let t = now - 9 * 86400000 + n * 900000; t < now - 3600000; t += 3600000 * (1 + ((t / 3600000 + n) % 3))) {
      const h = new Date(t).getUTCHours();
      for (const space of [1, 2, 3]) ev.push({ space, state: h > 7 && h < 19 && (space + h) % 3 ? 1 : 0, t: t + space * 60000 });
    }
    c.send(ev);
    c.send([1, 2, 3].map((space) => ({ space, state: space === 3 && n % 2 ? 0 : 1, plate: ['京A8B5S2', '沪C77123', '苏E77456', '浙F77789'][n].slice(0, 7) + space,
      t: now - (n + 1) * 2400000, pic: `/snap/${c.id}-${space}.svg` })));
  });
  cams[3].stop();
  await cams[3].status(false);
  for (const lang of ['en', 'zh']) {
    for (const width of [1920, 360]) {
      const page = await newPage(browser, { lang, width, height: width > 1000 ? 1080 : 740 });
      const tag = `${lang}-${width}`;
      await page.goto(base + '/find.html');
      await page.waitForSelector('#keys button');
      await fits(page, 'find ' + tag);
      await shot(page, `find-${tag}`);
      await page.fill('#plate', 'a8b5');
      await page.click('#search');
      await page.waitForSelector('#results .result');
      await page.waitForFunction(() => [...document.querySelectorAll('#results img')].every((i) => i.complete));
      await fits(page, 'find results ' + tag);
      await shot(page, `find-results-${tag}`);
      await page.click('#results .result');
      await page.waitForSelector('svg.plan #mine');
      await fits(page, 'plan ' + tag);
      await shot(page, `find-plan-${tag}`);
      await page.goto(base + '/login.html');
      await page.waitForSelector('#submit');
      await fits(page, 'login ' + tag);
      await shot(page, `login-${tag}`);
      await login(page);
      await page.waitForURL('**/live.html');
      await page.waitForSelector('#mode[data-mode="stream"]');
      await page.waitForSelector('[data-zone="L2-B"]');
      await fits(page, 'live ' + tag);
      await shot(page, `live-${tag}`);
      const to = Math.floor(now / BIN) * BIN;
      await page.goto(`${base}/history.html?what=level:L1&from=${to - 2 * 86400000}&to=${to}`);
      await page.waitForSelector('#flows canvas');
      await page.waitForSelector('#busiest tbody tr');
      await fits(page, 'history ' + tag);
      await shot(page, `history-${tag}`);
      await page.goto(base + '/cameras.html');
      await page.waitForSelector('tr[data-camera="SIM0000004"].offline');
      await page.waitForFunction(() => [...document.querySelectorAll('#cams img')].every((i) => i.complete));
      await fits(page, 'cameras ' + tag);
      await shot(page, `cameras-${tag}`);
      await page.goto(base + '/index.html');
      await fits(page, 'index ' + tag);
      await shot(page, `index-${tag}`);
      await page.context().close();
    }
  }
  for (const c of cams) c.stop();
  pics.close();
  console.log('screens: ok');
});
