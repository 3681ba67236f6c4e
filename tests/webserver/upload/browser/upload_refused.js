// Refused uploads in Debian's chromium: the camera refuses the image while
// the browser is still sending it, and the upload page shows the camera's
// verdict. The sending is slowed down so that it lasts well beyond the
// refusal. Refusals, in this order: a header of another product; another
// upload running (started in a second page, which then succeeds); no session.
//
// Environment: BASE_URL (http://127.0.0.1), WEB_USER, WEB_PASSWORD,
// IMAGE (an image the camera takes), OTHER_IMAGE (a large image of another
// product), UPLOAD_BYTES_PER_S (the browser's upload rate).
'use strict';
const { chromium } = require('playwright-core');

const base = process.env.BASE_URL || 'http://127.0.0.1';

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
}

// An upload page of `context` whose uploads are sent at the test's rate.
async function uploadPage(context) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: 0, downloadThroughput: -1,
    uploadThroughput: Number(process.env.UPLOAD_BYTES_PER_S),
  });
  await page.goto(base + '/html/htmldata/upload.html');
  return page;
}

async function startUpload(page, path) {
  await page.setInputFiles('#file', path);
  await page.click('#submit');
}

// What the page shows once the camera has answered.
async function verdict(page) {
  await page.waitForSelector('#result[data-outcome]', { timeout: 120000 });
  return {
    outcome: await page.getAttribute('#result', 'data-outcome'),
    text: await page.textContent('#result'),
  };
}

async function expectRefused(page, path, what) {
  const started = Date.now();
  await startUpload(page, path);
  const shown = await verdict(page);
  shown.seconds = (Date.now() - started) / 1000;
  console.log(what + ': ' + JSON.stringify(shown));
  check(shown.outcome === 'failure' && shown.text === 'All upload failed',
        what + ': the page shows the camera\'s refusal: ' + JSON.stringify(shown));
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const context = await browser.newContext();
    const login = await context.newPage();
    await login.goto(base + '/html/htmldata/Login.html');
    await login.fill('#user', process.env.WEB_USER);
    await login.fill('#password', process.env.WEB_PASSWORD);
    await login.click('#submit');
    await login.waitForURL('**/html/htmldata/result.html');
    const page = await uploadPage(context);

    await expectRefused(page, process.env.OTHER_IMAGE, 'header of another product');

    const first = await uploadPage(context);
    await startUpload(first, process.env.IMAGE);
    await first.waitForFunction(() => document.getElementById('progress').value >= 5);
    await expectRefused(page, process.env.IMAGE, 'another upload running');
    const taken = await verdict(first);
    check(taken.outcome === 'success', 'the running upload goes on: ' + JSON.stringify(taken));

    await context.clearCookies();  // the session ends while the page stays open
    await expectRefused(page, process.env.IMAGE, 'no session');
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(0), (err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(1);
});
