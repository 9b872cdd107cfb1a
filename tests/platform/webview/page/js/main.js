// Records every event the window sends, so that tests can read them back.
window.received = [];
const bridge = window.__ORVANE__;
const record = (e) => window.received.push({ event: e.event, payload: e.payload });
for (const name of ['early', 'ping', 'window-focus', 'window-blur', 'file-drag-enter', 'file-drop',
  'file-drag-leave']) {
  bridge.listen(name, record);
}
document.getElementById('status').textContent = 'ready';
document.body.dataset.ready = 'yes';
