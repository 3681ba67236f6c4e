// Shared by the site pages' browser flows: Debian's chromium through
// playwright-core, and simulated cameras that speak the site protocol to the
// site broker through mosquitto_pub (one MQTT v5 connection per camera with
// its last will, as the camera's link keeps one).
//
// Environment: BASE_URL (sitehub's pages), BROKER_PORT (1883), SHOTS (a
// directory for screenshots, optional), SITE_USER, SITE_PASSWORD.
'use strict';
const { chromium } = require('playwright-core');
const { spawn } = require('child_process');
const http = require('http');
const fs = require('fs');
const path = require('path');

const base = process.env.BASE_URL || 'http://127.0.0.1:8090';
const brokerPort = process.env.BROKER_PORT || '1883';
const pageErrors = [];  // script errors of every page, a failure of the flow

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
}

async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// A page of a fresh context (UTC, English unless `lang` is given).
async function newPage(browser, opts) {
  const o = opts || {};
  const context = await browser.newContext({
    timezoneId: 'UTC', locale: o.lang === 'zh' ? 'zh-CN' : 'en-US',
    viewport: { width: o.width || 1280, height: o.height || 900 }, acceptDownloads: true,
  });
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(page.url() + ': ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy/.test(m.text())) pageErrors.push(page.url() + ': ' + m.text());
  });
  return page;
}

async function login(page, user, password) {
  await page.goto(base + '/login.html');
  await page.fill('#user', user || process.env.SITE_USER);
  await page.fill('#password', password || process.env.SITE_PASSWORD);
  await page.click('#submit');
}

async function shot(page, name) {
  if (!process.env.SHOTS) return;
  fs.mkdirSync(process.env.SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(process.env.SHOTS, name + '.png'), fullPage: true });
}

// A camera of the site: its own connection (last will: offline), its status
// retained, its events numbered from 1.
class Camera {
  constructor(id, addr) {
    this.id = id;
    this.addr = addr || '';
    this.seq = 0;
    this.proc = null;
  }

  async start() {
    const will = JSON.stringify({ online: false });
    this.proc = spawn('mosquitto_pub', ['-h', '127.0.0.1', '-p', brokerPort, '-V', '5', '-q', '1',
      '-i', 'test-' + this.id, '-k', '5', '--will-topic', `site/v1/cam/${this.id}/status`,
      '--will-payload', will, '--will-retain', '--will-qos', '1', '-t', `site/v1/cam/${this.id}/ev`, '-l'],
    { stdio: ['pipe', 'inherit', 'inherit'] });
    await this.status(true);
  }

  // Publishes the camera's status (retained), as the link does at connect.
  status(online) {
    const body = online ? { online: true, addr: this.addr, next_seq: this.seq + 1, held: 0, lost: 0, t: Date.now() }
      : { online: false };
    return run('mosquitto_pub', ['-h', '127.0.0.1', '-p', brokerPort, '-V', '5', '-q', '1', '-r',
      '-t', `site/v1/cam/${this.id}/status`, '-m', JSON.stringify(body)]);
  }

  // Sends events [{space, state, plate, t, pic}] in batches of at most 64.
  send(events) {
    for (let i = 0; i < events.length; i += 64) {
      const batch = events.slice(i, i + 64).map((e) => ({ seq: ++this.seq, space: e.space, state: e.state,
        plate: e.plate || '', conf: 90, t: e.t || Date.now(), pic: e.pic || '' }));
      this.proc.stdin.write(JSON.stringify({ cam: this.id, dropped_through: 0, events: batch }) + '\n');
    }
  }

  // The camera dies without a word: the broker sends its last will.
  kill() {
    this.proc.kill('SIGKILL');
  }

  stop() {
    if (this.proc && this.proc.exitCode === null) this.proc.stdin.end();
  }
}

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: 'inherit' });
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(cmd + ' exited ' + code))));
  });
}

// A tiny picture server playing the cameras' web servers: /snap/NAME.svg is
// a picture with NAME written on it.
function pictureServer() {
  const server = http.createServer((req, res) => {
    const m = /^\/snap\/([A-Za-z0-9_-]+)\.svg$/.exec(req.url);
    if (!m) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': 'image/svg+xml' });
    res.end(`<svg xmlns="http://www.w3.org/2000/svg" width="180" height="120"><rect width="180" height="120" fill="#4a5568"/>` +
      `<rect x="40" y="30" width="100" height="60" rx="12" fill="#cbd5e0"/><text x="90" y="112" font-size="14" fill="#fff" text-anchor="middle">${m[1]}</text></svg>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The zone's counts as the JSON interface has them (with the page's cookies).
async function zones(page) {
  return page.evaluate(async () => (await (await fetch('api/zones')).json()).zones);
}

async function main(flow) {
  const browser = await launch();
  try {
    await flow(browser);
    check(pageErrors.length === 0, 'script errors in the pages:\n' + pageErrors.join('\n'));
  } finally {
    await browser.close();
  }
}

function runMain(flow) {
  main(flow).then(() => process.exit(0), (e) => {
    console.error(e && e.stack ? e.stack : e);
    process.exit(1);
  });
}

module.exports = { base, check, launch, newPage, login, shot, Camera, pictureServer, zones, runMain };
