// Browser flow through the camera's pages in Debian's chromium: the login
// page (wrong, then right credentials), the result page showing the newest
// result and LED state, then logout.
//
// Environment: BASE_URL (http://127.0.0.1), WEB_USER, WEB_PASSWORD,
// EXPECT_PLATE (the plate text of space 1), EXPECT_LED (the LED code).
'use strict';
const { chromium } = require('playwright-core');

const base = process.env.BASE_URL || 'http://127.0.0.1';

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
}

async function login(page, user, password) {
  await page.fill('#user', user);
  await page.fill('#password', password);
  await page.click('#submit');
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const context = await browser.newContext();
    const page = await context.newPage();

    await page.goto(base + '/');
    check(page.url().endsWith('/html/htmldata/Login.html'), '"/" leads to the login page');

    await login(page, process.env.WEB_USER, 'not the password');
    await page.waitForSelector('#error:has-text("Wrong user name or password.")');

    await login(page, process.env.WEB_USER, process.env.WEB_PASSWORD);
    await page.waitForURL('**/html/htmldata/result.html');
    const cookies = await context.cookies();
    check(cookies.some((c) => c.name === 'korvane_parking' && c.value !== ''), 'session cookie');

    await page.waitForFunction(
        (plate) => {
          const el = document.querySelector('#space-0 .plate');
          return el && el.textContent === plate;
        },
        process.env.EXPECT_PLATE, { timeout: 10000 });
    const led = await page.getAttribute('#led-text', 'data-code');
    check(led === process.env.EXPECT_LED, 'LED code ' + led + ' shown');
    check((await page.textContent('#space-0 .state')).startsWith('occupied'), 'space 1 occupied');
    check((await page.textContent('#space-1 .state')) === 'not in use', 'space 2 not in use');

    await page.click('text=log out');
    await page.waitForURL('**/html/htmldata/Login.html');
    // The session is gone: the result page sends the browser back to login.
    await page.goto(base + '/html/htmldata/result.html');
    await page.waitForURL('**/html/htmldata/Login.html');
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(0), (err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(1);
});
