// The cameras page: online cameras with their last event and picture; a
// camera that dies shows as offline (its last will, sent by the broker once
// its 5 s keep-alive passes), and stands out.
'use strict';
const { base, check, newPage, login, Camera, pictureServer, runMain } = require('./lib');

runMain(async (browser) => {
  const pics = await pictureServer();
  const addr = '127.0.0.1:' + pics.address().port;
  const cam1 = new Camera('SIM0000001', addr), cam4 = new Camera('SIM0000004', addr);
  await cam1.start();
  await cam4.start();
  cam1.send([{ space: 1, state: 1, plate: '京A12345', pic: '/snap/SIM0000001.svg' }]);
  cam4.send([{ space: 2, state: 1, plate: '京B12345', pic: '/snap/SIM0000004.svg' }]);
  const page = await newPage(browser);
  await login(page);
  await page.waitForURL('**/live.html');
  await page.goto(base + '/cameras.html');
  await page.waitForSelector('tr[data-camera="SIM0000004"].online');
  await page.waitForSelector('tr[data-camera="SIM0000001"].online');
  await page.waitForFunction(() => document.querySelector('tr[data-camera="SIM0000004"] img').naturalWidth > 0);
  check(await page.textContent('tr[data-camera="SIM0000002"] .state') === 'OFFLINE', 'a camera never seen is offline');
  check(await page.textContent('tr[data-camera="SIM0000004"] .lost') === '0', 'nothing lost');
  const t = Date.now();
  cam4.kill();
  await page.waitForSelector('tr[data-camera="SIM0000004"].offline', { timeout: 120000 });
  const colour = await page.$eval('tr[data-camera="SIM0000004"] td', (e) => getComputedStyle(e).backgroundColor);
  check(colour !== await page.$eval('tr[data-camera="SIM0000001"] td', (e) => getComputedStyle(e).backgroundColor),
    'the offline row stands out');
  check(await page.textContent('tr[data-camera="SIM0000001"] .state') === 'Online', 'the other stays online');
  console.log(`cameras: ok (offline shown ${Date.now() - t} ms after the camera died, keep-alive 5 s)`);
  cam1.stop();
  pics.close();
});
