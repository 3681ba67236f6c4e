// Runs the page's frame builder (web/html/js/rs485frame.js) outside the
// browser: reads [{layout, sample}, ...] as JSON on standard input and prints
// one line per case, the frame as hex bytes or "refused".
'use strict';
const fs = require('fs');
const path = require('path');

global.window = {};
require(path.join(process.env.PARKCAM_SOURCE_DIR || path.join(__dirname, '../../..'),
                  'web/html/js/rs485frame.js'));
const cases = JSON.parse(fs.readFileSync(0, 'utf8'));
for (const c of cases) {
  const built = window.PCFrame.build(c.layout, c.sample, null);
  console.log(built.error ? 'refused' : window.PCFrame.hex(built.bytes));
}
