// The configuration pages in Debian's chromium against the simulated camera.
// One case per run (argument): each changes settings through the forms and
// checks the effect where the camera shows it (the store, the LED register
// in the memory file, the guidance-screen and beacon simulators' logs, the
// system service's settings file), and one refused value per page (the
// camera's answer shown, the input kept).
//
// Environment: BASE_URL, WEB_USER, WEB_PASSWORD, RUN_DIR (logs of the camera's
// processes; screenshots go to RUN_DIR/screenshots), DEV_ROOT (memory file),
// WEB_ROOT, DPCTL (bus tool), GUIDESCREEN_PID.
'use strict';
const { chromium } = require('playwright-core');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { execFileSync } = require('child_process');

const env = process.env;
const base = env.BASE_URL || 'http://127.0.0.1';
const PAGES = ['result', 'led', 'rs485', 'beacon', 'device', 'video', 'maint'];
// Data-register value of each LED colour code.
const LED_VALUE = [0x04, 0x08, 0x10, 0xFF, 0x00, 0x0C, 0x14, 0x18];

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
}

async function waitFor(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// ---- where the camera shows things ----

// GET of a store key (a key may end in its NUL byte): the value, or null.
function storeGet(key) {
  return new Promise((resolve, reject) => {
    const k = Buffer.from(key, 'latin1');
    const sock = net.connect(5299, '127.0.0.1');
    let buf = Buffer.alloc(0);
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      const nl = buf.indexOf('\r\n');
      if (nl < 0) return;
      const head = buf.slice(0, nl).toString();
      if (head === '$-1') { sock.end(); resolve(null); return; }
      if (head[0] !== '$') { sock.end(); reject(new Error('store: ' + head)); return; }
      const len = Number(head.slice(1));
      if (buf.length < nl + 2 + len) return;
      sock.end();
      resolve(buf.slice(nl + 2, nl + 2 + len).toString('utf8'));
    });
    sock.on('error', reject);
    sock.write(Buffer.concat([Buffer.from('*2\r\n$3\r\nGET\r\n$' + k.length + '\r\n'), k,
                              Buffer.from('\r\n')]));
  });
}

async function storeJson(key) {
  const text = await storeGet(key);
  return text === null ? null : JSON.parse(text);
}

function ledRegister() {
  const fd = fs.openSync(path.join(env.DEV_ROOT, 'mem'), 'r');
  const b = Buffer.alloc(4);
  fs.readSync(fd, b, 0, 4, 0x201B03FC);
  fs.closeSync(fd);
  return b.readUInt32LE(0);
}

function log(name) {
  try { return fs.readFileSync(path.join(env.RUN_DIR, name), 'utf8'); } catch (e) { return ''; }
}

function dpctl(args) { return execFileSync(env.DPCTL, args, { encoding: 'utf8' }); }

// ---- browser ----

async function launch() {
  return chromium.launch({
    executablePath: env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

async function newPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => { console.error('page error: ' + e.message); process.exitCode = 1; });
  return page;
}

function onPage(name) {
  return (url) => url.pathname === '/html/htmldata/' + name;
}

async function login(page, password = env.WEB_PASSWORD) {
  if (!page.url().includes('/Login.html')) await page.goto(base + '/');
  await page.waitForURL(onPage('Login.html'));
  await page.fill('#user', env.WEB_USER);
  await page.fill('#password', password);
  await page.click('#submit');
  if (password === env.WEB_PASSWORD) await page.waitForURL((u) => !u.pathname.endsWith('/Login.html'));
}

// Opens a page and waits until its requests are answered.
async function open(page, name) {
  await page.goto(base + '/html/htmldata/' + name + '.html');
  await settled(page);
}

async function settled(page) {
  await page.waitForFunction(() => window.PC && PC.pending === 0 && document.readyState === 'complete');
}

// Submits `form` and returns the answer shown beside it.
async function submit(page, form) {
  await page.click(form + ' button[type=submit]');
  const sel = form + ' .answer[data-state]';
  await page.waitForSelector(sel);
  return { state: await page.getAttribute(sel, 'data-state'), text: await page.textContent(sel) };
}

async function expectAnswer(page, form, state, text) {
  const a = await submit(page, form);
  check(a.state === String(state), form + ' answered ' + a.state + ' (' + a.text + '), not ' + state);
  if (text) check(a.text.includes(text), form + ' shows "' + text + '": ' + a.text);
  return a;
}

async function value(page, sel) { return page.inputValue(sel); }

async function shot(page, name) {
  const dir = path.join(env.RUN_DIR, 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name + '.png'), fullPage: true });
}

// A request from the page, with its session: the text of the answer.
async function postText(page, url, body) {
  return page.evaluate(([u, b]) => fetch(u, { method: 'POST', body: b, credentials: 'same-origin' })
      .then((r) => r.text()), [url, body]);
}

async function busRequest(page, type, body) {
  return JSON.parse(await postText(page, '/bus_request_message.php', JSON.stringify({ type, body })));
}

// ---- cases ----

const cases = {};

cases.session = async (browser) => {
  const page = await newPage(browser);
  await page.goto(base + '/');
  await page.waitForURL(onPage('Login.html'));
  await page.selectOption('#lang', 'zh');
  await page.waitForFunction(() => document.getElementById('submit').textContent === '登录');
  await login(page, 'not the password');
  await page.waitForSelector('#error:has-text("用户名或密码错误。")');
  await page.selectOption('#lang', 'en');
  await page.waitForFunction(() => document.getElementById('submit').textContent === 'Log in');
  await login(page, 'not the password');
  await page.waitForSelector('#error:has-text("Wrong user name or password.")');
  await login(page);
  await page.waitForURL(onPage('result.html'));
  const cookies = await page.context().cookies();
  check(cookies.some((c) => c.name === 'korvane_parking' && c.value !== ''), 'session cookie');

  // The language is switched on one page and kept on the next.
  await page.selectOption('#lang', 'zh');
  await page.waitForFunction(() => document.querySelector('h1').textContent === '实时画面');
  await open(page, 'led');
  check(await page.textContent('h1') === '指示灯', 'Chinese kept on the next page');
  check(await page.textContent('#nav a.here') === '指示灯', 'navigation in Chinese');
  await page.selectOption('#lang', 'en');
  await page.waitForFunction(() => document.querySelector('h1').textContent === 'LED');

  await page.click('#logout');
  await page.waitForURL(onPage('Login.html'));
  await page.goto(base + '/html/htmldata/led.html');
  await page.waitForURL(onPage('Login.html'));
  check((await postText(page, '/bus_request_message.php', '{"type":"get_ctr_mdl"}'))
            .includes('<HTML>'), 'the session ended with the logout');
};

cases.expiry = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await page.waitForURL(onPage('result.html'));
  await open(page, 'beacon');
  await page.fill('#name [name=name]', 'gate-9');
  // The log names a session by a short digest of its identifier: wait for this
  // page's own session to end (other sessions may end at other times).
  const cookie = (await page.context().cookies()).find((c) => c.name === 'korvane_parking');
  const id = Buffer.alloc(8);
  id.writeBigInt64LE(BigInt(cookie.value));
  const tag = '#' + crypto.createHash('sha1').update(id).digest('hex').slice(0, 6);
  await waitFor(() => log('webportal.log').includes('DestroySession ID : ' + tag),
                'the session ' + tag + ' to expire', 30000);
  await page.click('#name button[type=submit]');
  await page.waitForURL((u) => u.pathname.endsWith('/Login.html') &&
                              u.searchParams.get('back') === '/html/htmldata/beacon.html');
  await login(page);
  await page.waitForURL(onPage('beacon.html'));
  await settled(page);
  check(await value(page, '#name [name=name]') === 'ibeacon', 'the beacon page shows the camera again');
};

cases.live = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await page.waitForURL(onPage('result.html'));
  dpctl(['result', '--space', '1', '--plate', '京A12345', '--status', '1', '--enable', '1',
         '--ischange', '1', '--space', '2', '--enable', '0', '--space', '3', '--enable', '0']);
  await page.waitForFunction(() => {
    const el = document.querySelector('#space-0 .plate');
    return el && el.textContent === '京A12345';
  });
  check((await page.textContent('#space-0 .state')).startsWith('occupied'), 'space 1 occupied');
  check(await page.textContent('#space-1 .state') === 'not in use', 'space 2 not in use');
  // The lamp shows the colour the LED register holds.
  await waitFor(async () => {
    const code = await page.getAttribute('#led-text', 'data-code');
    return code !== null && LED_VALUE[Number(code)] === ledRegister();
  }, 'the lamp to show the LED register');
  const status = await busRequest(page, 'get_net_status', {});
  await page.waitForFunction((t) => {
    const el = document.querySelector('#count-all .total');
    return el && el.textContent === String(t);
  }, status.body.totle);

  await page.click('#take-picture');
  await page.waitForSelector('#action-answer[data-state="200"]');
  await page.waitForFunction(() => {
    const img = document.getElementById('snapshot');
    return img.complete && img.naturalWidth > 0;
  });
  const snap = new URL(await page.evaluate(() => document.getElementById('snapshot').src)).pathname;
  check(fs.existsSync(path.join(env.WEB_ROOT, snap)), 'picture ' + snap + ' under the web root');

  const seen = Number(await page.textContent('#plate-index'));
  await page.click('#trigger-now');
  await page.waitForSelector('#action-answer[data-state="200"]');
  await page.waitForFunction((n) => Number(document.getElementById('plate-index').textContent) > n,
                             seen);
  await page.waitForFunction(() => {
    const img = document.querySelector('#space-0 img.small');
    const full = document.getElementById('full-image');
    return img && img.complete && img.naturalWidth > 0 && full.complete && full.naturalWidth > 0;
  });
  check((await page.textContent('#space-0 .state')).startsWith('free'), 'triggered result shown');

  // A colour setting saved on another page reaches the lamp.
  const other = await page.context().newPage();
  await open(other, 'led');
  await other.check('#colors [name=parkingfreeledcolortwinkle]');
  await expectAnswer(other, '#colors', 200);
  await page.waitForSelector('#led-swatch.twinkle[data-twinkle="1"]');
  await other.close();
  await shot(page, 'case-live');

  // The video service cannot store a picture: its refusal is shown.
  const dir = path.join(env.WEB_ROOT, 'snap');
  fs.renameSync(dir, dir + '.away');
  fs.writeFileSync(dir, 'not a directory');
  try {
    await page.click('#take-picture');
    await page.waitForSelector('#action-answer[data-state="404"]');
    check((await page.textContent('#action-answer')).includes('404 set error'), 'refusal shown');
  } finally {
    fs.unlinkSync(dir);
    fs.renameSync(dir + '.away', dir);
  }
};

cases.led = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'led');
  check(await value(page, '#colors [name=parkingfreeledcolor]') === '1', 'stored colours shown');
  for (const k of ['free', 'occupy', 'retain', 'alarm']) {
    await page.selectOption('#colors [name=parking' + k + 'ledcolor]', '6');
  }
  await page.check('#colors [name=parkingalarmledcolortwinkle]');
  await expectAnswer(page, '#colors', 200, 'All done');
  const doc = await storeJson('bus_led_color_value');
  check(doc.parkingledcolorcfg.parkingfreeledcolor === 6 &&
        doc.parkingledcolorcfg.parkingalarmledcolortwinkle === 1, 'colours stored');
  await waitFor(() => ledRegister() === 0x14, 'LED1+LED3 in the register');

  // Manual colour in control model 0: the camera refuses, the choice stays.
  await page.selectOption('#devled [name=led]', '7');
  await expectAnswer(page, '#devled', 404, '404 set error');
  check(await value(page, '#devled [name=led]') === '7', 'manual colour kept');
  check(ledRegister() === 0x14, 'LED unchanged by the refused colour');

  await page.selectOption('#model [name=model]', '1');
  await expectAnswer(page, '#model', 200);
  check((await storeJson('bus_dev_ctrl_mdl\0')).model === 1, 'control model stored');
  await expectAnswer(page, '#devled', 200);
  await waitFor(() => ledRegister() === 0x18, 'manual colour in the register');

  await page.selectOption('#check [name=led]', '3');
  await page.fill('#check [name=time]', '1');
  await expectAnswer(page, '#check', 200);
  await waitFor(() => ledRegister() === 0xFF, 'check colour');
  await waitFor(() => ledRegister() === 0x18, 'manual colour after the check');
  await page.waitForFunction(() => document.getElementById('led-now').dataset.code === '7');

  // Reservations: a row refused by the page, then a stored one.
  await page.click('#reserve-add');
  const row = '#reserve-table .reserve-row:last-child';
  await page.fill(row + ' .r-plate', 'ABCDEFGHIJKLMNOP');
  await expectAnswer(page, '#reserve', 'local');
  check(!(await storeGet('bus_parking_reserve_cfg_value')).includes('ABCDEFGHIJKLMNOP'),
        'refused row not sent');
  await page.fill(row + ' .r-plate', 'B12345');
  await page.fill(row + ' .r-frame', 'A02');
  await expectAnswer(page, '#reserve', 200);
  const res = await storeJson('bus_parking_reserve_cfg_value');
  check(res.reservecfg.reservenum === 2 && res.reservecfg.reserve[1].plate === 'B12345',
        'reservation stored');
  await shot(page, 'case-led');
};

cases.rs485 = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'rs485');
  check(await page.locator('#fields .field').count() === 19, 'stored layout shown');

  await page.selectOption('#line [name=baudrate]', '19200');
  await page.selectOption('#line [name=checkbit]', '2');
  await expectAnswer(page, '#line', 200);
  const line = await storeJson('device_ttyio_value\0');
  check(line.baudrate === 19200 && line.checkbit === 2, 'line settings stored');

  // The check byte over bytes 2..11 (XOR): set in the editor.
  const fields = page.locator('#fields .field');
  const setField = async (name, v) => {
    const n = await fields.count();
    for (let i = 0; i < n; i++) {
      if (await fields.nth(i).locator('.name').inputValue() === name) {
        const input = fields.nth(i).locator('.value');
        if (await input.evaluate((e) => e.tagName) === 'SELECT') await input.selectOption(String(v));
        else await input.fill(String(v));
        return;
      }
    }
    throw new Error('no field ' + name);
  };
  await setField('checkend', 12);
  await setField('checksum', 0);
  await setField('header', 'A55A');
  await expectAnswer(page, '#layout', 200);
  const stored = await storeGet('rs485pro_value\0');
  check(JSON.parse(stored).pro_cfg[0].header === 'A55A', 'layout stored');
  fs.writeFileSync(path.join(env.RUN_DIR, 'layout.json'), stored);
  process.kill(Number(env.GUIDESCREEN_PID), 'SIGHUP');
  await waitFor(() => log('guidescreen.log').includes('loaded'), 'the screen to read the layout');

  dpctl(['result', '--space', '1', '--plate', '京A12345', '--status', '1', '--ischange', '1',
         '--space', '2', '--enable', '0', '--space', '3', '--enable', '0']);
  await waitFor(async () => (await busRequest(page, 'get_net_status', {})).body.totle === 1,
                'the counts of the result');
  await page.fill('[name=s-plate]', '京A12345');
  await page.fill('[name=s-name]', 'space1');
  await page.fill('[name=s-status]', '1');
  await page.click('#counts-now');
  await page.waitForFunction(() => document.querySelector('[name=s-total]').value === '1');
  const hex = await page.getAttribute('#preview-bytes', 'data-hex');
  check(hex.startsWith('A5 5A AA 00 41 31 32 33 34 35'), 'preview ' + hex);
  await waitFor(() => log('guidescreen.log').includes('[' + hex + ']'),
                'the screen to receive the previewed frame ' + hex);
  check(log('guidescreen.log').includes('check=ok'), 'the screen finds the check byte right');
  await shot(page, 'case-rs485');

  // A check end of 0 is refused by the camera; the editor keeps it.
  await setField('checkend', 0);
  await expectAnswer(page, '#layout', 404, '404 set error');
  check(await storeGet('rs485pro_value\0') === stored, 'refused layout not stored');
  const kept = await page.evaluate(() => Array.from(document.querySelectorAll('#fields .field'))
      .filter((f) => f.querySelector('.name').value === 'checkend')[0].querySelector('.value').value);
  check(kept === '0', 'refused value kept in the editor');

  await page.fill('#raw [name=bytes]', 'AA 01 17 01 35 8B');
  await expectAnswer(page, '#raw', 200);
  await waitFor(() => log('guidescreen.log').includes('YB display 1: 5 free'), 'the sent bytes');
  await page.fill('#raw [name=bytes]', 'AA 0');
  await expectAnswer(page, '#raw', 'local');

  await page.fill('#pos [name=pos]', '4');
  await expectAnswer(page, '#pos', 'local');
  await page.fill('#pos [name=pos]', '3');
  await expectAnswer(page, '#pos', 200);
  check((await storeJson('bus_dev_pos_value\0')).pos === 3, 'position stored');
  await page.fill('#proto [name=frame1_addr]', '7');
  await expectAnswer(page, '#proto', 200);
  check((await storeJson('ext_ttyio_value\0')).frame1_addr === 7, 'SW address stored');
};

cases.beacon = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'beacon');
  check(await value(page, '#name [name=name]') === 'ibeacon', 'stored name shown');
  await page.fill('#name [name=name]', 'lot-B2');
  await expectAnswer(page, '#name', 200);
  await waitFor(() => log('beacon.log').includes('rx DTM:NAM-lot-B2'), 'the module to get the name');
  check((await storeJson('ibc_name_value\0')).name === 'lot-B2', 'name stored');

  await page.fill('#name [name=name]', 'ABCDEFGHIJKLMNOP');
  await expectAnswer(page, '#name', 'local', '15');
  check(!log('beacon.log').includes('ABCDEFGHIJKLMNOP'), 'a 16-byte name is not sent');
  await page.fill('#period [name=time]', '333');
  await expectAnswer(page, '#period', 'local', '100, 200, 330, 500, 1000');
  await page.fill('#period [name=time]', '1000');
  await expectAnswer(page, '#period', 200);
  await page.fill('#power [name=power]', '12');
  await expectAnswer(page, '#power', 200);
  await page.fill('#txpower [name=power]', '-60');
  await expectAnswer(page, '#txpower', 200);
  await page.fill('#identity [name=uuid]', 'PARKCAM-0000001');
  await page.fill('#identity [name=major]', '258');
  await page.fill('#identity [name=minor]', '7');
  await expectAnswer(page, '#identity', 200);
  const sent = log('beacon.log');
  for (const c of ['DTM:INT-1000', 'DTM:TXP-12', 'DTM:MEA--60', 'DTM:MAJ-0x0102', 'DTM:MIN-0x0007']) {
    check(sent.includes('rx ' + c), 'module got ' + c);
  }
  // The identity shown after a reload is the module's own.
  await open(page, 'beacon');
  check(await value(page, '#identity [name=major]') === '258', 'module identity shown');
  check(await value(page, '#period [name=time]') === '1000', 'period shown');
  await shot(page, 'case-beacon');

  // The module stops answering: the camera's refusal is shown, the name kept.
  fs.appendFileSync(path.join(env.RUN_DIR, 'beacon.ctl'), 'silent\n');
  await waitFor(() => log('beacon.log').includes('mode: silent'), 'the module to fall silent');
  await page.fill('#name [name=name]', 'lot-C3');
  await expectAnswer(page, '#name', 404, '404 set error');
  check(await value(page, '#name [name=name]') === 'lot-C3', 'name kept');
  check((await storeJson('ibc_name_value\0')).name === 'lot-B2', 'refused name not stored');
  fs.appendFileSync(path.join(env.RUN_DIR, 'beacon.ctl'), 'answer\n');
};

cases.device = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'device');
  check(await value(page, '#devname [name=devicename]') === 'cam', 'device name shown');
  const settings = () => JSON.parse(log('system-service.json'));

  await page.fill('#devname [name=devicename]', 'gate-7');
  await expectAnswer(page, '#devname', 200);
  check((await storeJson('sys_device_name_value')).devicename === 'gate-7', 'name in the store');
  await waitFor(() => log('beacon.log').includes('rx DTM:NAM-gate-7'), 'the beacon to take the name');
  check(settings().devicename === 'gate-7', 'name kept by the system service');
  await page.waitForFunction(() => {
    const td = document.querySelector('#info-devicename td');
    return td && td.textContent === 'gate-7';
  });

  await page.fill('#net [name=deviceip]', '10.0.0.256');
  await expectAnswer(page, '#net', 'local');
  const net = { deviceip: '10.0.0.7', netmask: '255.255.255.0', gateway: '10.0.0.1',
                dnsserver: '10.0.0.1' };
  for (const k of Object.keys(net)) await page.fill('#net [name=' + k + ']', net[k]);
  await expectAnswer(page, '#net', 200);
  check(settings().deviceip === '10.0.0.7' && settings().gateway === '10.0.0.1', 'network kept');
  // A gateway outside the subnet: the system service refuses, the input stays.
  await page.fill('#net [name=gateway]', '10.0.1.1');
  await expectAnswer(page, '#net', 404, '404 set error');
  check(await value(page, '#net [name=gateway]') === '10.0.1.1', 'gateway input kept');
  check(settings().gateway === '10.0.0.1', 'refused gateway not kept');

  await page.fill('#clock [name=when]', '2030-01-02T03:04:05');
  await expectAnswer(page, '#clock', 200);
  await page.waitForFunction(() => (document.getElementById('camera-time').dataset.value || '')
      .startsWith('2030-01-02T03:0'));
  await page.click('#use-local');
  check((await value(page, '#clock [name=when]')).startsWith(String(new Date().getFullYear())),
        'this computer\'s time filled in');

  await page.selectOption('#enc [name=level]', '1');
  await page.fill('#enc [name=data]', 'AAECAwQFBgcICQoLDA0ODw==');
  await expectAnswer(page, '#enc', 200);
  const enc = await storeJson('enc_cfg_value\0');
  check(enc.level === 1 && enc.data_len === 16, 'encryption setting stored');

  // The site service: its default shown, a host the page refuses, then one stored.
  check(await value(page, '#site [name=port]') === '1883', 'site port default shown');
  await page.fill('#site [name=host]', 'bad host');
  await expectAnswer(page, '#site', 'local');
  await page.selectOption('#site [name=enable]', '1');
  await page.fill('#site [name=host]', '10.77.0.254');
  await page.fill('#site [name=port]', '1884');
  await expectAnswer(page, '#site', 200);
  const site = await storeJson('site_cfg_value');
  check(site.enable === 1 && site.host === '10.77.0.254' && site.port === 1884,
        'site setting stored');

  const r = await postText(page, '/external_control_message.php', JSON.stringify({
    type: 'external_control_framestatus', body: { ip: '10.0.0.99', frame_status: 2 } }));
  check(r.includes('external_control_framestatus'), 'external control answered');
  await page.click('#log-refresh');
  await page.waitForSelector('#log .log-row:has-text("10.0.0.99")');
  check((await page.textContent('#log .log-row')).includes('reserved (2)'), 'log entry shown');
  await shot(page, 'case-device');
};

cases.video = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'video');
  check(await value(page, '[name=a0-name]') === 'A01', 'stored areas shown');
  await page.waitForFunction(() => {
    const img = document.getElementById('frame');
    return img.complete && img.naturalWidth > 0;
  });
  // Drag the corner of space 1 and the top end of the first split line.
  const drag = async (sel, dx, dy) => {
    await page.locator(sel).scrollIntoViewIfNeeded();
    const box = await page.locator(sel).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2 + dy, { steps: 5 });
    await page.mouse.up();
  };
  const right = Number(await value(page, '[name=a0-right]'));
  await drag('#area-0-br', -60, -40);
  const moved = Number(await value(page, '[name=a0-right]'));
  check(moved < right - 60, 'dragging moved the right edge: ' + right + ' -> ' + moved);
  await expectAnswer(page, '#areas', 200);
  const areas = await storeJson('AVS_ALG_AREA_PARK');
  check(areas.parkingareacfg.parkingframe[0].right === moved, 'dragged area stored');
  const x1 = Number(await value(page, '[name=l0-x1]'));
  await drag('#line-0-1', 40, 0);
  const lineX1 = Number(await value(page, '[name=l0-x1]'));
  check(lineX1 > x1, 'line end dragged');
  await expectAnswer(page, '#lines', 200);
  check((await storeJson('AVS_ALG_SPLIT_LINE')).splitlinecfg.line[0].x1 === lineX1,
        'dragged line stored');

  await page.fill('#osd [name=text]', 'Level B2 east');
  await expectAnswer(page, '#osd', 200);
  check((await storeJson('AVS_OSD_CFG')).osdcfg.text === 'Level B2 east', 'OSD text stored');
  await page.fill('#recdis [name=model]', '4');
  await expectAnswer(page, '#recdis', 200);
  check((await storeJson('AVS_REC_DIS_CFG')).mode === 4, 'display mode stored');
  await open(page, 'video');
  check(await value(page, '#osd [name=text]') === 'Level B2 east', 'OSD text kept');
  check(await value(page, '#recdis [name=model]') === '4', 'display mode kept');
  check(Number(await value(page, '[name=l0-x1]')) > x1, 'line kept');
  await shot(page, 'case-video');

  // An empty area (left after right) is refused by the video service.
  await page.fill('[name=a1-left]', '1300');
  await page.fill('[name=a1-right]', '700');
  await expectAnswer(page, '#areas', 404, '404 set error');
  check(await value(page, '[name=a1-left]') === '1300', 'refused input kept');
  check((await storeJson('AVS_ALG_AREA_PARK')).parkingareacfg.parkingframe[1].left === 680,
        'refused areas not stored');
};

cases.maint = async (browser) => {
  const page = await newPage(browser);
  await login(page);
  await open(page, 'maint');
  page.once('dialog', (d) => d.dismiss());
  await page.click('#reboot');
  check(await page.getAttribute('#reboot-answer', 'data-state') === null, 'no reboot without yes');
  page.once('dialog', (d) => d.accept());
  await page.click('#reboot');
  await page.waitForSelector('#reboot-answer[data-state="sent"]');
  await waitFor(() => log('webportal.log').includes('reboot'), 'the reboot request');
  check((log('webportal.log').match(/not run on a workstation build: reboot/g) || []).length === 1,
        'one reboot, after the confirmation');

  // An image that is not firmware: the camera's refusal is shown.
  const junk = path.join(env.RUN_DIR, 'junk.bin');
  fs.writeFileSync(junk, Buffer.alloc(4096, 0x5a));
  await page.click('#firmware-link');
  await page.waitForURL(onPage('upload.html'));
  await page.setInputFiles('#file', junk);
  await page.click('#submit');
  await page.waitForSelector('#result[data-outcome]', { timeout: 60000 });
  check(await page.getAttribute('#result', 'data-outcome') === 'failure', 'junk image refused');
  check((await page.textContent('#result')).length > 0, 'the camera\'s verdict shown');
  await shot(page, 'case-upload');
  await open(page, 'maint');
  await page.click('#logout-button');
  await page.waitForURL(onPage('Login.html'));
};

// Every page in both languages, with no text left untranslated. Two cars of
// the video service's scenario have parked (京A12345 in space 1, 粤B6789学 in
// space 2): the pictures are the simulator's.
cases.screenshots = async (browser) => {
  const KEY = /\b(?:nav|login|err|ans|btn|val|state|space|pos|led|live|res|rs|frame|fld|bc|dev|vid|mt)\.[a-z0-9]+/;
  for (const lang of ['en', 'zh']) {
    const page = await newPage(browser);
    await page.goto(base + '/');
    await page.waitForURL(onPage('Login.html'));
    await page.selectOption('#lang', lang);
    await page.waitForFunction((l) => document.documentElement.lang.startsWith(l), lang);
    await shot(page, lang + '-login');
    await login(page);
    await page.waitForURL(onPage('result.html'));
    for (const name of PAGES) {
      await open(page, name);
      if (name === 'result') {
        await page.waitForSelector('#space-0 .plate:has-text("京A12345")');
        await page.waitForSelector('#space-1 .plate:has-text("粤B6789学")');
        // The crop the result record names, as the web root serves it.
        const small = await page.waitForFunction(() => {
          const img = document.querySelector('#space-0 img.small');
          return img && img.complete && img.naturalWidth > 0 && new URL(img.src).pathname;
        });
        const smallPath = await small.jsonValue();
        check(/^\/snap\/s1_\d+\.jpg$/.test(smallPath), 'space 1 shows its crop: ' + smallPath);
        check(fs.existsSync(path.join(env.WEB_ROOT, smallPath)), smallPath + ' under the web root');
        await page.click('#take-picture');
        await page.waitForSelector('#action-answer[data-state="200"]');
      }
      await page.waitForFunction(() => Array.from(document.images)
          .every((i) => !i.getAttribute('src') || i.complete));
      const text = await page.evaluate(() => document.body.innerText);
      const raw = KEY.exec(text);
      check(!raw, name + ' (' + lang + ') shows the key ' + (raw && raw[0]));
      if (lang === 'zh') check(/[\u4e00-\u9fff]/.test(await page.textContent('h1')), name + ' in Chinese');
      await shot(page, lang + '-' + name);
    }
    await page.context().close();
  }
};

async function main() {
  const name = process.argv[2];
  if (!cases[name]) throw new Error('no case ' + name);
  const browser = await launch();
  try {
    await cases[name](browser);
  } catch (err) {
    // What the pages showed when the case failed.
    let n = 0;
    for (const c of browser.contexts()) {
      for (const p of c.pages()) await shot(p, 'failed-' + name + '-' + n++).catch(() => {});
    }
    throw err;
  } finally {
    await browser.close();
  }
}

main().then(() => process.exit(process.exitCode || 0), (err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(1);
});
