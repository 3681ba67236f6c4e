// Operator login; on success back to the page that asked (or the live page).
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  function next() {
    const n = new URLSearchParams(location.search).get('next') || '';
    return /^[a-z]+\.html$/.test(n) ? n : 'live.html';
  }
  SP.ready(async () => {
    $('form').addEventListener('submit', async (ev) => {
      ev.preventDefault();
      $('submit').disabled = true;
      $('msg').textContent = SP.t('login.wait');
      try {
        await SP.api('login', { user: $('user').value, password: $('password').value });
        location.href = next();
      } catch (e) {
        $('msg').textContent = SP.t('login.refused');
        $('password').value = '';
      } finally {
        $('submit').disabled = false;
      }
    });
    $('user').focus();
  });
})();
