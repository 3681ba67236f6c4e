// Beacon page: the module's name, broadcast period, send and test power and
// its identity (uuid, major, minor). The camera sends each setting to the
// module and stores it only when the module accepted it.
(function () {
  'use strict';
  var FORMS = [['name', 'get_ibc_name', 'set_ibc_name'], ['period', 'get_ibc_broper', 'set_ibc_broper'],
               ['power', 'get_ibc_pow', 'set_ibc_pow'], ['txpower', 'get_ibc_txp', 'set_ibc_txp'],
               ['identity', 'get_bt', 'set_bt']];

  // The module's uuid is 16 bytes; the camera takes a new one as text, so
  // only a printable one is put into the field. The bytes are shown in hex.
  function identity(body) {
    var text = String(body.uuid || '');
    var hex = Array.from(new TextEncoder().encode(text)).map(function (b) {
      return (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
    }).join(' ');
    document.getElementById('uuid-hex').textContent = PC.t('bc.uuidnow', hex);
    return { uuid: /^[\x20-\x7e]*$/.test(text) ? text : '', major: body.major, minor: body.minor };
  }

  document.addEventListener('DOMContentLoaded', function () {
    FORMS.forEach(function (f) {
      var form = document.getElementById(f[0]);
      PC.load(form, PC.bus(f[1]), f[0] === 'identity' ? identity : null);
      PC.bindForm(form, function (v) { return PC.bus(f[2], v); });
    });
    PC.bus('get_ibc_conntime').then(function (r) {
      if (PC.ok(r) && r.body) document.getElementById('conntime').textContent = r.body.time + ' ms';
    });
    PC.bus('get_ibc_id').then(function (r) {
      if (PC.ok(r) && r.body) document.getElementById('beacon-id').textContent = String(r.body.id);
    });
  });
})();
