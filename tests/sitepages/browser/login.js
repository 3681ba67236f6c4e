// Logins of the operator pages: a page without a session leads to the login,
// a wrong password is refused, the right one opens the page, logout ends the
// session; the language switch (English / Simplified Chinese) is kept across
// pages and reloads.
'use strict';
const fs = require('fs');
const path = require('path');
const { base, check, newPage, login, runMain } = require('./lib');

const zh = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../web/site/lang/zh.json'), 'utf8'));
const en = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../web/site/lang/en.json'), 'utf8'));

runMain(async (browser) => {
  const page = await newPage(browser);
  for (const p of ['live.html', 'history.html', 'cameras.html']) {
    await page.goto(base + '/' + p);
    await page.waitForURL('**/login.html?next=' + p);
  }
  const status = await page.evaluate(async () => (await fetch('api/zones')).status);
  check(status === 401, 'the JSON interface needs a login: ' + status);

  await login(page, process.env.SITE_USER, 'not the password');
  await page.waitForSelector('#msg:text-is("' + en['login.refused'] + '")');
  check(page.url().includes('/login.html'), 'still on the login page');
  await login(page, 'nobody', process.env.SITE_PASSWORD);
  await page.waitForSelector('#msg:text-is("' + en['login.refused'] + '")');

  await login(page);
  await page.waitForURL('**/live.html');
  const cookie = (await page.context().cookies()).find((c) => c.name === 'sitehub_session');
  check(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', 'session cookie: ' + JSON.stringify(cookie));
  await page.goto(base + '/cameras.html');
  await page.waitForSelector('#cams tbody tr');
  await page.click('#logout');
  await page.waitForURL('**/login.html');
  await page.goto(base + '/live.html');
  await page.waitForURL('**/login.html?next=live.html');
  // The old token is worthless too: put back, it opens nothing.
  await page.context().addCookies([cookie]);
  const again = await page.evaluate(async () => (await fetch('api/zones')).status);
  check(again === 401, 'the ended session after logout: ' + again);
  await page.context().clearCookies();

  // Languages: the switch changes every text and is kept.
  check(await page.textContent('#submit') === en['login.submit'], 'English first');
  await page.click('button.lang[data-lang="zh"]');
  await page.waitForSelector('#submit:text-is("' + zh['login.submit'] + '")');
  check(await page.getAttribute('html', 'lang') === 'zh-CN', 'html lang');
  await page.reload();
  await page.waitForSelector('#submit:text-is("' + zh['login.submit'] + '")');
  await page.goto(base + '/find.html');
  await page.waitForSelector('#search:text-is("' + zh['find.search'] + '")');
  check(await page.textContent('h1') === zh['find.title'], 'kiosk title in Chinese');
  await login(page);
  await page.waitForURL('**/live.html');
  await page.waitForSelector('h1:text-is("' + zh['live.title'] + '")');
  await page.waitForSelector('#mode:text-is("' + zh['live.mode.stream'] + '")');
  await page.click('button.lang[data-lang="en"]');
  await page.waitForSelector('h1:text-is("' + en['live.title'] + '")');
  // A browser asking for Chinese gets it first.
  const zhPage = await newPage(browser, { lang: 'zh' });
  await zhPage.goto(base + '/find.html');
  await zhPage.waitForSelector('h1:text-is("' + zh['find.title'] + '")');
  console.log('login: ok');
});
