// The page's script: shows the current parameters, toggles bypass and starts the audio on
// the default devices. Everything goes through the window bridge.
const bridge = window.__ORVANE__;

const byId = (id) => document.getElementById(id);

function log(message) {
  if (bridge) bridge.invoke('debug_log', { msg: message }).catch(() => {});
}

async function call(command, args = {}) {
  try {
    return await bridge.invoke(command, args);
  } catch (error) {
    log(command + ' failed: ' + error);
    throw error;
  }
}

function showParams(params) {
  const rows = byId('params').tBodies[0];
  rows.replaceChildren(...Object.entries(params).map(([key, value]) => {
    const row = document.createElement('tr');
    row.dataset.key = key;
    const name = document.createElement('td');
    name.textContent = key.replaceAll('_', ' ');
    const shown = document.createElement('td');
    shown.textContent = String(value);
    row.append(name, shown);
    return row;
  }));
  byId('bypass-btn').classList.toggle('active', params.bypass === true);
}

async function refreshParams() {
  showParams(await call('get_all_params'));
}

async function toggleBypass() {
  const params = await call('get_all_params');
  await call('set_param', { key: 'bypass', value: params.bypass ? 0 : 1 });
  await refreshParams();
}

async function startAudio() {
  const status = byId('status');
  try {
    await call('start_stream', { inputName: null, outputName: null });
    status.textContent = 'audio running on the default devices';
  } catch (error) {
    status.textContent = 'audio not running: ' + error;
  }
}

async function start() {
  if (!bridge) return;
  byId('bypass-btn').addEventListener('click', () => { toggleBypass().catch(() => {}); });
  await refreshParams().catch(() => {});
  document.body.dataset.ready = 'yes';
  performance.mark('orvane-ready');
  log('page ready');
  await startAudio();
}

start();
