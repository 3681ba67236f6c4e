// Posts the credentials as JSON; on success the server sets the session
// cookie and the browser goes back to the page that sent it here (the "back"
// parameter, else the last page shown in this tab), or to the live view.
(function () {
  'use strict';
  var HOME = '/html/htmldata/result.html';

  // Only pages of this interface are returned to, never another site.
  function target() {
    var back = new URLSearchParams(location.search).get('back');
    if (!back) {
      try { back = sessionStorage.getItem('pc.back'); } catch (e) { back = null; }
    }
    return back && /^\/html\/htmldata\/[A-Za-z0-9_]+\.html$/.test(back) &&
        !/Login\.html$|loginerror\.html$/.test(back) ? back : HOME;
  }

  document.addEventListener('DOMContentLoaded', function () {
    var form = document.getElementById('login');
    var error = document.getElementById('error');
    document.getElementById('lang-box').appendChild(PC.langSelect());
    form.addEventListener('submit', function (ev) {
      ev.preventDefault();
      error.textContent = '';
      var body = JSON.stringify({
        user: document.getElementById('user').value,
        password: document.getElementById('password').value
      });
      fetch('/logincheck.php', { method: 'POST', body: body, credentials: 'same-origin' })
        .then(function (r) { return r.json(); })
        .then(function (reply) {
          if (reply.status === 200) {
            window.location.href = target();
          } else {
            error.textContent = PC.t('login.wrong');
          }
        })
        .catch(function () { error.textContent = PC.t('err.network'); });
    });
  });
})();
