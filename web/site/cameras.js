// Cameras: online or offline (an offline one stands out), last event,
// events lost to a full outbox, events still waiting on the camera, and the
// newest picture. Refreshed every 2 s.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  let cams = [];
  let pictures = {};

  function render() {
    const body = document.querySelector('#cams tbody');
    body.textContent = '';
    let on = 0, off = 0;
    for (const c of cams) {
      if (c.online) on++; else off++;
      const pic = pictures[c.camera];
      const img = SP.el('img', { class: 'thumb', alt: '', src: pic || 'data:,' });
      img.addEventListener('error', () => { img.style.visibility = 'hidden'; });
      body.append(SP.el('tr', { class: c.online ? 'online' : 'offline', 'data-camera': c.camera },
        SP.el('td', { 'data-label': SP.t('cameras.camera') }, c.camera, SP.el('div', { class: 'muted' }, c.addr || '')),
        SP.el('td', { 'data-label': SP.t('cameras.state') },
          SP.el('span', { class: 'badge state' }, SP.t(c.online ? 'cameras.online' : 'cameras.offline'))),
        SP.el('td', { 'data-label': SP.t('cameras.last') }, c.last_event ? SP.time(c.last_event) : SP.t('cameras.never')),
        SP.el('td', { class: 'num lost', 'data-label': SP.t('cameras.lost') }, c.lost),
        SP.el('td', { class: 'num', 'data-label': SP.t('cameras.held') }, c.held),
        SP.el('td', { 'data-label': SP.t('cameras.picture') }, img)));
    }
    $('summary').textContent = SP.t('cameras.summary', { on, off });
  }

  async function refresh() {
    try {
      const [c, p] = await Promise.all([SP.api('api/cameras'), SP.api('api/pictures')]);
      cams = c.cameras;
      pictures = p.pictures;
      render();
    } catch (e) {
      $('summary').textContent = SP.t('error.load');
    }
  }

  SP.ready(async () => {
    await refresh();
    setInterval(refresh, 2000);
  }, render);
})();
