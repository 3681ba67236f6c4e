// The configurable RS-485 frame, built in the page by the rules the camera
// builds it with, so the installer sees the bytes a guidance screen will get.
// PCFrame.build(layout, sample, previous) -> {bytes: [...]} or {error: text}.
(function () {
  'use strict';
  // Province characters of the plate table; the index is the code sent.
  // "WJ" (index 36) is written as two ASCII letters in plates.
  var PLATE_CHARS = '京津冀晋蒙辽吉黑沪苏浙皖闽赣鲁豫鄂湘粤桂琼渝川贵云藏陕甘青宁新港澳台警使' +
      '\u0000领学民航';
  var PLATE_ROOM = 16;  // bytes of the plate field, terminating zero included
  var NAME_ROOM = 32;
  var FIELDS = ['header', 'enable', 'license', 'licensecolor', 'licenseconf', 'licensetype',
                'trigger', 'carcolor', 'time', 'framename', 'framestatus', 'occupyline',
                'headconf', 'freenum', 'framenum', 'checkbegin', 'checkend', 'checksum', 'end',
                'encode'];

  // The plate text as the record holds it: ASCII bytes, and two bytes per
  // Chinese character, the first one 0x80 or more. Only whether a pair is in
  // the table matters to the frame, so characters outside it get a pair that
  // is not. An empty text is the record's "no plate read".
  function plateBytes(text) {
    if (text === '') return [0x5F, 0xCE, 0xDE, 0x5F];
    var out = [];
    Array.from(text).forEach(function (ch) {
      var code = ch.charCodeAt(0);
      if (code < 0x80) { out.push(code); return; }
      var i = PLATE_CHARS.indexOf(ch);
      out.push(0xF0, i < 0 ? 0xFF : i);  // a private pair standing for code i
    });
    return out.slice(0, PLATE_ROOM - 1);
  }

  function pairCode(b, i) {
    if (i + 1 >= b.length) return 255;
    return b[i] === 0xF0 && b[i + 1] < 41 ? b[i + 1] : 255;
  }

  function copyPlate(b, ti, out, oi) {
    for (var chars = 0; chars < 16 && ti < PLATE_ROOM && ti < b.length && b[ti] !== 0; ++chars) {
      if (b[ti] < 0x7A) { out[oi++] = b[ti++]; continue; }
      if (ti + 1 >= PLATE_ROOM) break;
      out[oi++] = pairCode(b, ti);
      ti += 2;
    }
  }

  function le32(v) { v = v >>> 0; return [v & 255, v >>> 8 & 255, v >>> 16 & 255, v >>> 24]; }
  function percent(v) { return v >= 100 ? 100 : v & 255; }

  // Hex text to bytes, two characters per byte; the frame carries the bytes
  // up to the first zero byte.
  function hexBytes(text) {
    text = String(text).slice(0, 32);
    var nib = function (c) { var n = parseInt(c, 16); return isNaN(n) ? 0 : n; };
    var out = [];
    for (var i = 0; i + 1 < text.length; i += 2) out.push(nib(text[i]) << 4 | nib(text[i + 1]));
    if (text.length % 2 === 1) out.push(nib(text[text.length - 1]));
    var z = out.indexOf(0);
    return z < 0 ? out : out.slice(0, z);
  }

  var WRITERS = {
    header: function (e, st) { return st.header; },
    end: function (e, st) { return st.endBytes; },
    enable: function (e) { return [e.plate[0] === 0x5F ? 0xBB : 0xAA]; },
    license: function (e, st) {
      st.checkLicense = st.begin <= st.len && st.len < st.end;
      var b = e.plate, out = [0, 0, 0, 0, 0, 0, 0, 0];
      var noPlate = b[0] === 0x5F && b[1] === 0xCE && b[2] === 0xDE && b[3] === 0x5F;
      if (noPlate) return out.slice(0, 7);
      var width = 7;
      if (b[0] > 0x7A) {
        var code = pairCode(b, 0);
        if (e.type === 19) { out[0] = (code + 0x80) & 255; width = 8; } else out[0] = code;
        copyPlate(b, 2, out, 1);
      } else if (b[0] === 0x57 && b[1] === 0x4A && b[2] > 0x7A) {
        out[0] = 0x24;
        out[1] = pairCode(b, 2);
        copyPlate(b, 4, out, 2);
      } else {
        copyPlate(b, 0, out, 0);
      }
      return out.slice(0, width);
    },
    licensecolor: function (e) {
      var map = [4, 0, 1, 3, 2, 4];
      return [map[e.colorType >= 0 && e.colorType <= 5 ? e.colorType : 0]];
    },
    licenseconf: function (e) { return [percent(e.confidence)]; },
    licensetype: function (e) { return [(e.type <= 19 ? e.type : 0) & 255]; },
    trigger: function (e) { return [(e.triggertype <= 8 ? e.triggertype : 0) & 255]; },
    carcolor: function (e) { return [e.carColor > 4 || e.direction < 0 ? 1 : e.direction & 255]; },
    time: function (e) { return le32(e.sec); },
    framename: function (e) {
      var name = Array.from(new TextEncoder().encode(e.name)).slice(0, NAME_ROOM);
      if (name.some(function (c) { return c >= 0x80; })) return [];
      return [name.length].concat(name);
    },
    framestatus: function (e) { return [(e.status <= 3 ? e.status : 0) & 255]; },
    occupyline: function (e) { return [e.splitline & 255]; },
    headconf: function (e) { return [percent(e.headconf)]; },
    freenum: function (e, st) { return le32(st.free); },
    framenum: function (e, st) { return le32(st.total); },
    checksum: function (e, st, frame) {
      var begin = st.begin, end = st.end, len = frame.length;
      if (begin > len || len < end || begin >= end) return [];
      if (st.checkLicense && e.type === 19 && end < len) ++end;
      var sum = 0;
      for (var i = begin; i < end; ++i) sum = st.mode === 0 ? sum ^ frame[i] : (sum + frame[i]) & 255;
      return st.mode > 1 ? [] : [sum];
    }
  };

  function isUint(v) { return Number.isInteger(v) && v >= 0 && v <= 0xFFFFFFFF; }

  // Applies the layout as the camera does: 20 elements at most, each named by
  // its first member in sorted order; the check range and mode keep the values
  // of `previous` (the camera's current state) unless the layout sets them.
  function apply(layout, previous) {
    var st = Object.assign({ begin: 2, end: 1, mode: 2, header: [], endBytes: [] }, previous || {});
    var slots = [];
    if (!Array.isArray(layout) || layout.length > 20) return { error: 'frame.toolong' };
    for (var i = 0; i < layout.length; i++) {
      var names = Object.keys(layout[i] || {}).sort();
      var name = names[0], v = layout[i][name];
      if (FIELDS.indexOf(name) < 0) return { error: 'frame.unknown' };
      if (name === 'header' || name === 'end') {
        st[name === 'end' ? 'endBytes' : 'header'] = hexBytes(v);
        slots.push(name);
      } else if (name === 'checkbegin' || name === 'checkend' || name === 'checksum' ||
                 name === 'encode') {
        var n = name === 'checkend' ? v - 1 : v;
        if (!isUint(v) || n < 0 || n > 0x7FFFFFFF) return { error: 'frame.refused' };
        if (name === 'checkbegin') st.begin = n;
        if (name === 'checkend') st.end = n;
        if (name === 'checksum') { st.mode = n; slots.push(name); }
      } else {
        if (!isUint(v)) return { error: 'frame.refused' };
        if (v !== 0) slots.push(name);
      }
    }
    return { state: st, slots: slots };
  }

  function sampleOf(s) {
    return {
      plate: plateBytes(s.plate || ''), type: s.type | 0, colorType: s.colorType | 0,
      confidence: s.confidence | 0, triggertype: s.triggertype | 0, carColor: s.carColor | 0,
      direction: s.direction | 0, sec: s.sec | 0, name: s.name || '', status: s.status | 0,
      splitline: s.splitline | 0, headconf: s.headconf | 0
    };
  }

  window.PCFrame = {
    FIELDS: FIELDS,
    apply: apply,
    // The frame for one space of `sample` ({plate, type, colorType, confidence,
    // triggertype, status, splitline, name, sec, free, total}).
    build: function (layout, sample, previous) {
      var a = apply(layout, previous);
      if (a.error) return a;
      var st = a.state;
      st.free = sample.free >>> 0;
      st.total = sample.total >>> 0;
      var e = sampleOf(sample);
      var frame = [];
      for (var i = 0; i < a.slots.length; i++) {
        st.len = frame.length;
        var w = WRITERS[a.slots[i]](e, st, frame);
        if (frame.length + w.length > 1024) break;  // the camera cuts the frame there
        frame = frame.concat(w);
      }
      return { bytes: frame, state: st };
    },
    hex: function (bytes) {
      return bytes.map(function (b) { return (b < 16 ? '0' : '') + b.toString(16).toUpperCase(); })
          .join(' ');
    }
  };
})();
