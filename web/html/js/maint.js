// Maintenance page: the way to the firmware upload page, a reboot after the
// user confirmed it, and logging out.
(function () {
  'use strict';
  document.addEventListener('DOMContentLoaded', function () {
    var answer = document.getElementById('reboot-answer');
    document.getElementById('reboot').addEventListener('click', function () {
      if (!window.confirm(PC.t('mt.confirm'))) {
        PC.clearReply(answer);
        return;
      }
      // The camera answers, then goes down.
      fetch('/reboot_device.php', { method: 'POST', credentials: 'same-origin',
                                    headers: PC.PAGE_HEADER })
        .catch(function () { /* the connection ends with the reboot */ });
      answer.className = 'answer ok';
      answer.dataset.state = 'sent';
      answer.textContent = PC.t('mt.rebooting');
    });
    document.getElementById('logout-button').addEventListener('click', function () {
      window.location.href = '/logout';
    });
  });
})();
