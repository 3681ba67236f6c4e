// Browser flow through the firmware upload page in Debian's chromium: log in,
// choose an image, watch the progress bar, read the camera's result; then a
// refused image.
//
// Environment: BASE_URL (http://127.0.0.1), WEB_USER, WEB_PASSWORD,
// GOOD_IMAGE and BAD_IMAGE (paths of an accepted and a refused image).
'use strict';
const { chromium } = require('playwright-core');

const base = process.env.BASE_URL || 'http://127.0.0.1';

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
}

async function upload(page, path) {
  await page.setInputFiles('#file', path);
  await page.click('#submit');
  await page.waitForSelector('#result[data-outcome]', { timeout: 60000 });
  return {
    outcome: await page.getAttribute('#result', 'data-outcome'),
    text: await page.textContent('#result'),
    progress: await page.evaluate(() => document.getElementById('progress').value),
    percent: await page.textContent('#percent'),
    barShown: await page.isVisible('#progress'),
    buttonEnabled: await page.isEnabled('#submit'),
  };
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(base + '/html/htmldata/Login.html');
    await page.fill('#user', process.env.WEB_USER);
    await page.fill('#password', process.env.WEB_PASSWORD);
    await page.click('#submit');
    await page.waitForURL('**/html/htmldata/result.html');
    await page.click('#nav >> text=Maintenance');
    await page.click('text=firmware');
    await page.waitForURL('**/html/htmldata/upload.html');
    check(!(await page.isVisible('#progress')), 'no progress bar before an upload');

    const good = await upload(page, process.env.GOOD_IMAGE);
    check(good.outcome === 'success', 'accepted image: ' + JSON.stringify(good));
    check(good.text === 'All upload success', 'the camera\'s verdict is shown');
    check(good.barShown && good.progress === 100 && good.percent === '100 %',
          'the bar shows the whole image sent: ' + JSON.stringify(good));
    check(good.buttonEnabled, 'the form can be used again');

    const bad = await upload(page, process.env.BAD_IMAGE);
    check(bad.outcome === 'failure', 'refused image: ' + JSON.stringify(bad));
    check(bad.text === 'All upload failed', 'the refusal is shown: ' + bad.text);
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(0), (err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(1);
});
