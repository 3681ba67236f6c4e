// The kiosk: parked cars found by part of the plate (typed) and by a
// look-alike spelling (on the screen's keys), at most a few candidates, the
// chosen car's space marked on its level's plan, and the search limit.
'use strict';
const { base, check, newPage, Camera, pictureServer, runMain } = require('./lib');

async function stored(page, n) {
  await page.waitForFunction(async (want) =>
    (await (await fetch('api/health')).json()).events_stored >= want, n, { polling: 100, timeout: 60000 });
}

runMain(async (browser) => {
  const pics = await pictureServer();
  const addr = '127.0.0.1:' + pics.address().port;
  const cam1 = new Camera('SIM0000001', addr), cam4 = new Camera('SIM0000004', addr);
  await cam1.start();
  await cam4.start();
  const t0 = Date.now() - 2 * 3600 * 1000 - 5 * 60 * 1000;
  cam1.send([
    { space: 1, state: 1, plate: '京A8B5S2', t: t0, pic: '/snap/A-001.svg' },
    { space: 2, state: 1, plate: '沪C77123', t: t0 + 60000, pic: '/snap/A-002.svg' },
    { space: 3, state: 1, plate: '苏E77456', t: t0 + 120000, pic: '/snap/A-003.svg' },
  ]);
  cam4.send([
    { space: 1, state: 1, plate: '浙F77789', t: t0 + 180000 },
    { space: 2, state: 1, plate: '粤G77012', t: t0 + 240000 },
    { space: 3, state: 1, plate: '京H77345', t: t0 + 300000 },
    // A car that has left no longer shows.
    { space: 3, state: 0, plate: '', t: t0 + 360000 },
    { space: 3, state: 1, plate: '闽K77678', t: t0 + 420000 },
  ]);
  const page = await newPage(browser);
  await page.clock.install();
  await page.goto(base + '/find.html');
  await stored(page, 8);

  // Part of the plate, typed.
  await page.fill('#plate', 'a8b5');
  await page.click('#search');
  await page.waitForSelector('#results .result');
  let cards = await page.$$eval('#results .result', (r) => r.map((e) => e.innerText));
  check(cards.length === 1, 'one candidate for a8b5: ' + JSON.stringify(cards));
  check(cards[0].includes('京A8B5S2') && cards[0].includes('L1') && cards[0].includes('L1-A') &&
    cards[0].includes('A-001'), 'plate, level, zone and space: ' + cards[0]);
  check(/2 h (5|6) min/.test(cards[0]), 'time parked: ' + cards[0]);
  await page.waitForFunction(() => document.querySelector('#results img').naturalWidth > 0);

  // A look-alike spelling on the screen's keys: 8 for B, S for 5, Z for 2.
  await page.click('.keys button.wide:nth-last-child(1)');  // clear
  for (const k of ['A', 'B', '8', 'S', 'S', 'Z']) await page.click(`.keys button:text-is("${k}")`);
  check(await page.inputValue('#plate') === 'AB8SSZ', 'keys typed');
  await page.click('#search');
  await page.waitForSelector('#results .result');
  cards = await page.$$eval('#results .result', (r) => r.map((e) => e.innerText));
  check(cards.length === 1 && cards[0].includes('京A8B5S2'), 'look-alike finds it: ' + JSON.stringify(cards));

  // Choosing it shows the level's plan with that space marked where the site file puts it.
  await page.click('#results .result');
  await page.waitForSelector('svg.plan #mine');
  const mark = await page.$eval('svg.plan', (s) => {
    const r = s.querySelector('#mine rect');
    return { space: s.querySelector('#mine').dataset.space, box: s.getAttribute('viewBox'),
      cx: Number(r.getAttribute('x')) + Number(r.getAttribute('width')) / 2,
      cy: Number(r.getAttribute('y')) + Number(r.getAttribute('height')) / 2,
      others: s.querySelectorAll('rect.space').length };
  });
  check(mark.space === 'A-001' && mark.box === '0 0 1200 800' && mark.cx === 150 && mark.cy === 200,
    'space marked on the plan: ' + JSON.stringify(mark));
  check(mark.others === 5, 'the other spaces of the level drawn: ' + mark.others);
  check((await page.textContent('#where')).includes('A-001'), 'where text');
  await page.click('#back');
  // Left alone, the kiosk forgets the search.
  check((await page.$$('#results .result')).length === 1, 'the results are back');
  await page.clock.runFor(61000);
  check(await page.inputValue('#plate') === '' && (await page.$$('#results .result')).length === 0,
    'an idle kiosk clears the last search');

  // Many matches: only a few candidates, only cars parked now, one per space.
  await page.fill('#plate', '77');
  await page.click('#search');
  await page.waitForSelector('#results .result');
  cards = await page.$$eval('#results .result', (r) => r.map((e) => e.innerText));
  check(cards.length === 4, 'five parked cars match, four candidates shown: ' + cards.length);
  check(!cards.some((c) => c.includes('京H77345')), 'a car that left is not shown');
  const nothing = await page.evaluate(async () => (await (await fetch('api/kiosk/find?plate=QQQQ9')).json()).results.length);
  check(nothing === 0, 'no match');

  // The kiosk's answer carries only what a driver needs.
  const one = await page.evaluate(async () => (await (await fetch('api/kiosk/find?plate=A8B5')).json()).results[0]);
  check(JSON.stringify(Object.keys(one).sort()) === '["level","name","picture","plate","since","x","y","zone"]',
    'kiosk fields: ' + Object.keys(one));
  // Operator data stays behind the login.
  const closed = await page.evaluate(async () => (await fetch('api/find?plate=A8B5')).status);
  check(closed === 401, 'the full search needs a login: ' + closed);

  // The searches of one client are limited.
  const codes = await page.evaluate(async () => {
    const out = [];
    for (let i = 0; i < 15; i++) out.push((await fetch('api/kiosk/find?plate=77')).status);
    return out;
  });
  check(codes.includes(429), 'searches limited: ' + codes);
  await page.click('#search');
  await page.waitForFunction(() => document.getElementById('msg').textContent.includes('Too many'));
  check((await page.$$('#results .result')).length === 0, 'no results while limited');

  cam1.stop();
  cam4.stop();
  pics.close();
  console.log('find: ok');
});
