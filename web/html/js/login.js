// Posts the credentials as JSON; on success the server sets the session
// cookie and the browser goes on to the result page.
(function () {
  'use strict';
  var form = document.getElementById('login');
  var error = document.getElementById('error');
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
          window.location.href = '/html/htmldata/result.html';
        } else {
          error.textContent = 'Wrong user name or password.';
        }
      })
      .catch(function () { error.textContent = 'The camera did not answer.'; });
  });
})();
