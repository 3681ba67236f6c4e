// Shared by every page: the text table of the chosen language, the header
// with its links and language switch, and the JSON requests.
'use strict';
const SP = (() => {
  const LANGS = ['en', 'zh'];
  const KEY = 'sitepages.lang';
  let table = {};
  let lang = 'en';

  function chosenLang() {
    const kept = localStorage.getItem(KEY);
    if (LANGS.includes(kept)) return kept;
    return (navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
  }

  // The text of `key` with {name} replaced from `args`.
  function t(key, args) {
    const s = table[key] !== undefined ? table[key] : key;
    return s.replace(/\{(\w+)\}/g, (m, k) => (args && args[k] !== undefined ? args[k] : m));
  }

  // Fills every [data-t] element's text and [data-tp] placeholder.
  function translate(root) {
    (root || document).querySelectorAll('[data-t]').forEach((e) => { e.textContent = t(e.dataset.t); });
    (root || document).querySelectorAll('[data-tp]').forEach((e) => { e.placeholder = t(e.dataset.tp); });
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
  }

  function el(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const k of kids) e.append(k instanceof Node ? k : document.createTextNode(String(k)));
    return e;
  }

  // GET (or POST with `body`) of JSON; an operator page without a session
  // goes to the login page.
  async function api(path, body) {
    const opt = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    };
    const r = await fetch(path, opt);
    if (r.status === 401 && document.body.dataset.operator) {
      location.href = 'login.html?next=' + encodeURIComponent(location.pathname.slice(1));
      throw new Error('login needed');
    }
    const data = await r.json().catch(() => ({}));
    if (!r.ok) { const e = new Error(data.error || r.statusText); e.status = r.status; throw e; }
    return data;
  }

  function header(onLang) {
    const nav = document.getElementById('nav');
    if (!nav) return;
    nav.textContent = '';
    const page = location.pathname.split('/').pop() || 'index.html';
    const links = document.body.dataset.operator
      ? [['live.html', 'nav.live'], ['history.html', 'nav.history'], ['cameras.html', 'nav.cameras']]
      : [];
    for (const [href, key] of links) {
      nav.append(el('a', { href, class: href === page ? 'here' : '' }, t(key)));
    }
    if (document.body.dataset.operator) {
      nav.append(el('button', { id: 'logout', type: 'button', onclick: async () => {
        await fetch('logout', { method: 'POST' });
        location.href = 'login.html';
      } }, t('nav.logout')));
    }
    for (const l of LANGS) {
      if (l === lang) continue;
      nav.append(el('button', { type: 'button', class: 'lang', 'data-lang': l, onclick: () => {
        localStorage.setItem(KEY, l);
        load(l).then(() => { header(onLang); translate(); if (onLang) onLang(); });
      } }, l === 'zh' ? '中文' : 'English'));
    }
  }

  async function load(l) {
    const r = await fetch('lang/' + l + '.json');
    table = await r.json();
    lang = l;
  }

  // Loads the language, fills the page, then runs `start`; `onLang` again
  // after a change of language.
  async function ready(start, onLang) {
    await load(chosenLang());
    translate();
    header(onLang);
    document.body.classList.add('ready');
    if (start) await start();
  }

  function pad(n) { return String(n).padStart(2, '0'); }
  // Local date and time as "YYYY-MM-DD HH:MM".
  function time(ms) {
    const d = new Date(ms);
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes());
  }
  function duration(ms) {
    const m = Math.max(0, Math.floor(ms / 60000));
    if (m < 60) return t('dur.min', { m });
    if (m < 1440) return t('dur.hmin', { h: Math.floor(m / 60), m: m % 60 });
    return t('dur.dh', { d: Math.floor(m / 1440), h: Math.floor((m % 1440) / 60) });
  }

  return { t, translate, el, api, ready, time, duration, lang: () => lang };
})();
