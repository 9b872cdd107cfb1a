// ORVANE's page script. It reaches the program only through the window bridge: commands with
// `invoke`, and the window's events with `listen`. Every element lookup is guarded: a missing
// element skips the step that needs it.
//
// The file is cut into one section per part of the page, in the order of the page's
// start-up; each section begins with a "// ---- ... ----" line.

// ---- Frame: command wrapper, debug lines, focus and visibility, start-up ----

const bridge = window.__ORVANE__;

// Without the bridge every command resolves at once with nothing: the page keeps its defaults.
const invoke = bridge ? (command, args) => bridge.invoke(command, args) : () => Promise.resolve();

const byId = (id) => document.getElementById(id);

const clamp01 = (n) => Math.min(1, Math.max(0, n));

// Sends a line to the program's standard error; never waits and never fails.
function dbglog(msg) {
  try {
    invoke('debug_log', { msg: String(msg) }).catch(() => {});
  } catch {
    // a broken bridge must not break the caller
  }
}

// Runs a start-up step that is not awaited; its failure stays inside it.
function detach(step) {
  Promise.resolve(step).catch(() => {});
}

let _windowFocused = true;
let _focusedAt = 0;
let waveAnimationPaused = false;

function onWindowFocus() {
  dbglog('[focus] window focus event fired, _windowFocused was ' + _windowFocused);
  _windowFocused = true;
  _focusedAt = Date.now();
}

function onWindowBlur() {
  dbglog('[focus] window blur event fired');
  _windowFocused = false;
}

function onVisibilityChange() {
  if (document.hidden) {
    waveAnimationPaused = true;
    return;
  }
  waveAnimationPaused = false;
  lastFrameTime = 0;
  _focusedAt = Date.now();
  requestAnimationFrame(waveFrame);
}

function subscribeWindowFocus() {
  if (!bridge || typeof bridge.listen !== 'function') return;
  detach(bridge.listen('window-focus', onWindowFocus));
  detach(bridge.listen('window-blur', onWindowBlur));
}

async function startPage() {
  initKnobs();
  initBypass();
  initModePill();
  initHeadPill();
  initVBass();
  initMidComp();
  initHelp();
  detach(initPlatformUI());
  initPresetBar();
  initPlaylistPanel();
  detach(initDragDrop());
  initWaveCanvas();
  detach(loadDeviceLists());
  await restoreParams();
  startMeterPolls();
  detach(initPresets());
  subscribeWindowFocus();
  // Marks the end of start-up for the window tests and the start-up benchmark.
  performance.mark('orvane-ready');
}

// Read by the page tests: the focus and visibility state, which the page keeps to itself.
Object.defineProperty(window, '__orvaneFocusState', {
  value: () => ({ _windowFocused, _focusedAt, waveAnimationPaused }),
});

document.addEventListener('visibilitychange', onVisibilityChange);
document.addEventListener('DOMContentLoaded', () => { detach(startPage()); });

// ---- Knobs, option panels and parameter display ----

const KNOB_START = 0.75 * Math.PI;
const KNOB_SWEEP = 1.5 * Math.PI;
const DRAG_RATE = 0.006;
const DRAG_RATE_FINE = 0.002;
const CLIP_POLL_MS = 250;
const LEVEL_POLL_MS = 50;

// id, minimum, maximum, default: the order of the program's parameter set.
const PARAMETERS = [
  ['angle', 10, 45, 22.5],
  ['distance', 0.3, 1.5, 0.6],
  ['expansion', 0, 1, 0.5],
  ['clarity', -6, 6, 0],
  ['mode', 0, 1, 0],
  ['bypass', 0, 1, 0],
  ['head_size', 0, 2, 1],
  ['v_bass_on', 0, 1, 0],
  ['v_bass_freq', 40, 150, 80],
  ['v_bass_weight', 0, 1, 0.35],
  ['mid_comp_on', 0, 1, 0],
  ['mid_comp_amount', 0, 1, 0],
];

const paramStates = new Map();
let vBassLevelRaw = 0;  // the last polled sub-bass level, read by the visualisation
let activeKnob = null;
let activeKnobStartY = 0;
let activeKnobStartNorm = 0;

function createParamState(id, min, max, defaultValue) {
  paramStates.set(id, { norm: clamp01((defaultValue - min) / (max - min)), min, max, listeners: [] });
}

for (const [id, min, max, defaultValue] of PARAMETERS) createParamState(id, min, max, defaultValue);

function getNorm(id) {
  const state = paramStates.get(id);
  return state ? state.norm : 0;
}

function getScaled(id) {
  const state = paramStates.get(id);
  return state ? state.min + state.norm * (state.max - state.min) : 0;
}

function getCurrentMode() {
  return Math.round(getScaled('mode'));
}

function storeNorm(state, n) {
  const norm = Number(n);
  if (Number.isNaN(norm)) return false;
  state.norm = clamp01(norm);
  return true;
}

function notifyListeners(state) {
  for (const listener of state.listeners) listener(state.norm);
}

function setNormAndSend(id, n) {
  const state = paramStates.get(id);
  if (!state || !storeNorm(state, n)) return;
  try {
    invoke('set_param', { key: id, value: getScaled(id) }).catch(() => {});
  } catch {
    // a failed send leaves the control at its new value
  }
  notifyListeners(state);
}

function setNormSilent(id, n) {
  const state = paramStates.get(id);
  if (!state || !storeNorm(state, n)) return;
  notifyListeners(state);
}

function addParamListener(id, callback) {
  const state = paramStates.get(id);
  if (state) state.listeners.push(callback);
}

// Shows a parameter set from the program (start-up, loaded preset) without sending it back.
function showParamValues(values) {
  if (!values || typeof values !== 'object') return;
  for (const [id, state] of paramStates) {
    if (!Object.hasOwn(values, id)) continue;
    const raw = values[id];
    const value = typeof raw === 'boolean' ? (raw ? 1 : 0) : raw;
    if (typeof value !== 'number' || !Number.isFinite(value)) continue;
    setNormSilent(id, (value - state.min) / (state.max - state.min));
  }
}

function formatValue(id, raw) {
  switch (id) {
    case 'angle':
      return raw.toFixed(1) + '°';
    case 'distance':
      return (raw * (1 + getCurrentMode())).toFixed(2) + ' m';
    case 'expansion':
    case 'v_bass_weight':
      return Math.round(raw * 100) + '%';
    case 'clarity':
      return (raw >= 0 ? '+' : '') + raw.toFixed(1) + ' dB';
    case 'v_bass_freq':
      return raw.toFixed(0) + ' Hz';
    case 'mid_comp_amount': {
      const db = raw * 4.0;
      return (db < 0.05 ? '0.0' : '+' + db.toFixed(1)) + ' dB';
    }
    default:
      return raw.toFixed(2);
  }
}

function drawKnob(canvas, norm) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const s = canvas.width;
  const small = s < 50;
  const c = s / 2;
  const r = 0.36 * s;
  const valueAngle = KNOB_START + norm * KNOB_SWEEP;
  ctx.clearRect(0, 0, s, canvas.height);
  ctx.lineWidth = small ? 2.0 : 2.5;
  ctx.lineCap = 'round';
  ctx.strokeStyle = 'rgba(61,159,255,0.14)';
  ctx.beginPath();
  ctx.arc(c, c, r, KNOB_START, KNOB_START + KNOB_SWEEP);
  ctx.stroke();
  if (norm > 0.001) {
    ctx.strokeStyle = '#3d9fff';
    ctx.beginPath();
    ctx.arc(c, c, r, KNOB_START, valueAngle);
    ctx.stroke();
  }
  fillDisc(ctx, c + r * Math.cos(valueAngle), c + r * Math.sin(valueAngle), small ? 2.5 : 3, '#ffffff');
  fillDisc(ctx, c, c, small ? 4 : 5.5, 'rgba(61,159,255,0.25)');
  fillDisc(ctx, c, c, small ? 2 : 2.5, '#C8D8EE');
}

function fillDisc(ctx, x, y, radius, colour) {
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.fill();
}

function redrawKnob(canvas) {
  drawKnob(canvas, getNorm(canvas.dataset.param));
}

function updateValueDisplay(canvas) {
  const id = canvas.dataset.param;
  const text = byId('val-' + id);
  if (text) text.textContent = formatValue(id, getScaled(id));
}

function onKnobMousedown(event) {
  const canvas = event.currentTarget;
  activeKnob = canvas;
  activeKnobStartY = event.clientY;
  activeKnobStartNorm = getNorm(canvas.dataset.param);
  document.addEventListener('mousemove', onKnobMousemove);
  document.addEventListener('mouseup', onKnobMouseup);
  event.preventDefault();
}

function onKnobMousemove(event) {
  if (!activeKnob) return;
  const rate = event.shiftKey ? DRAG_RATE_FINE : DRAG_RATE;
  setNormAndSend(activeKnob.dataset.param, activeKnobStartNorm + (activeKnobStartY - event.clientY) * rate);
}

function onKnobMouseup() {
  activeKnob = null;
  document.removeEventListener('mousemove', onKnobMousemove);
  document.removeEventListener('mouseup', onKnobMouseup);
}

function onKnobDblclick(event) {
  const data = event.currentTarget.dataset;
  const min = Number(data.min);
  const max = Number(data.max);
  setNormAndSend(data.param, (Number(data.default) - min) / (max - min));
}

function initKnobs() {
  for (const canvas of document.querySelectorAll('canvas.knob')) {
    if (!paramStates.has(canvas.dataset.param)) continue;
    redrawKnob(canvas);
    updateValueDisplay(canvas);
    addParamListener(canvas.dataset.param, () => {
      redrawKnob(canvas);
      updateValueDisplay(canvas);
    });
    canvas.addEventListener('mousedown', onKnobMousedown);
    canvas.addEventListener('dblclick', onKnobDblclick);
  }
}

const isOn = (id) => getNorm(id) > 0.5;

// A flag button: a click sends the opposite value; `show` paints the flag's look.
function initFlagButton(buttonId, paramId, show) {
  const button = byId(buttonId);
  if (button) button.addEventListener('click', () => setNormAndSend(paramId, isOn(paramId) ? 0 : 1));
  addParamListener(paramId, show);
  show();
}

function initBypass() {
  initFlagButton('bypass-btn', 'bypass', () => {
    byId('bypass-btn')?.classList.toggle('bypassed', isOn('bypass'));
  });
}

function showSwitchWithColumns(buttonId, columnIds, on) {
  byId(buttonId)?.classList.toggle('active', on);
  for (const id of columnIds) byId(id)?.classList.toggle('enabled', on);
}

function initVBass() {
  initFlagButton('vbass-on-btn', 'v_bass_on', () => {
    showSwitchWithColumns('vbass-on-btn', ['vbass-freq-col', 'vbass-weight-col'], isOn('v_bass_on'));
  });
}

function initMidComp() {
  initFlagButton('mid-on-btn', 'mid_comp_on', () => {
    showSwitchWithColumns('mid-on-btn', ['mid-amount-col'], isOn('mid_comp_on'));
  });
}

// Buttons of which exactly one is active: button i stands for the value i of the parameter.
function initChoiceButtons(buttonIds, paramId, afterShow) {
  const last = buttonIds.length - 1;
  const show = () => {
    const chosen = Math.round(getScaled(paramId));
    buttonIds.forEach((id, i) => byId(id)?.classList.toggle('active', i === chosen));
    afterShow();
  };
  buttonIds.forEach((id, i) => {
    byId(id)?.addEventListener('click', () => setNormAndSend(paramId, i / last));
  });
  addParamListener(paramId, show);
  show();
}

function initModePill() {
  initChoiceButtons(['mode-near', 'mode-far'], 'mode', () => {
    const distance = byId('knob-distance');
    if (distance) updateValueDisplay(distance);
  });
}

function initHeadPill() {
  initChoiceButtons(['head-s', 'head-m', 'head-l'], 'head_size', () => {});
}

async function restoreParams() {
  let saved;
  try {
    saved = await invoke('get_all_params');
  } catch {
    return;
  }
  showParamValues(saved);
}

function pollClipLed() {
  invoke('get_clip_status').then((clipping) => {
    byId('clip-led')?.classList.toggle('clipping', clipping === true);
  }, () => {});
}

function pollVBassLevel() {
  invoke('get_vbass_level').then((level) => {
    const value = Number(level);
    if (Number.isFinite(value)) vBassLevelRaw = clamp01(value);
  }, () => {});
}

function startMeterPolls() {
  setInterval(pollClipLed, CLIP_POLL_MS);
  setInterval(pollVBassLevel, LEVEL_POLL_MS);
}

// ---- Cancellation-field visualisation ----

let lastFrameTime = 0;

function initWaveCanvas() {}

function waveFrame() {}

// ---- Preset bar ----

const SAVED_FLASH_MS = 1200;
const ERROR_FLASH_MS = 1500;
const RENAME_GRACE_MS = 150;

let presetList = [];
let presetIndex = 0;
let isRenaming = false;
let saveFlashTimer = null;

const nameList = (answer) => (Array.isArray(answer) ? answer.filter((n) => typeof n === 'string') : []);

function updatePresetDisplay() {
  const nameButton = byId('preset-name-btn');
  if (nameButton) nameButton.textContent = presetList.length ? presetList[presetIndex] : 'INIT';
  const deleteButton = byId('preset-delete-btn');
  if (deleteButton) deleteButton.style.visibility = presetList.length ? '' : 'hidden';
}

async function initPresets() {
  try {
    presetList = nameList(await invoke('list_presets'));
  } catch {
    presetList = [];
  }
  updatePresetDisplay();
}

// Reads the list again and shows `name` (the first entry when it is gone).
async function rereadPresets(name) {
  presetList = nameList(await invoke('list_presets'));
  presetIndex = Math.max(0, presetList.indexOf(name));
  updatePresetDisplay();
}

async function loadCurrentPreset() {
  if (!presetList.length) return;
  try {
    const values = await invoke('load_preset', { name: presetList[presetIndex] });
    if (values != null) showParamValues(values);
    updatePresetDisplay();
  } catch {
    // the index has moved; the name shown stays until the next display update
  }
}

function stepPreset(delta) {
  if (isRenaming) {
    cancelRename();
    return;
  }
  const count = presetList.length;
  if (!count) return;
  presetIndex = (presetIndex + delta + count) % count;
  detach(loadCurrentPreset());
}

function flashSaveButton(text, ms, saved) {
  const button = byId('preset-save-btn');
  if (!button) return;
  button.textContent = text;
  button.classList.toggle('saved', saved);
  clearTimeout(saveFlashTimer);
  saveFlashTimer = setTimeout(() => {
    button.textContent = 'SAVE';
    button.classList.remove('saved');
  }, ms);
}

async function saveCurrentPreset() {
  const name = presetList.length ? presetList[presetIndex] : 'INIT';
  try {
    await invoke('save_preset', { name });
    const list = nameList(await invoke('list_presets'));
    presetList = list;
    presetIndex = Math.max(0, list.indexOf(name));
    updatePresetDisplay();
    flashSaveButton('SAVED', SAVED_FLASH_MS, true);
  } catch {
    flashSaveButton('ERROR', ERROR_FLASH_MS, false);
  }
}

function showRenameInput(shown) {
  const nameButton = byId('preset-name-btn');
  const input = byId('preset-rename-input');
  if (nameButton) nameButton.style.display = shown ? 'none' : '';
  if (input) input.style.display = shown ? 'block' : '';
}

function startRename() {
  if (isRenaming) return;
  isRenaming = true;
  const input = byId('preset-rename-input');
  if (input) input.value = presetList.length ? presetList[presetIndex] : '';
  showRenameInput(true);
  if (input) {
    input.focus();
    input.select();
  }
}

function cancelRename() {
  if (!isRenaming) return;
  isRenaming = false;
  showRenameInput(false);
  updatePresetDisplay();
}

async function confirmRename() {
  if (!isRenaming) return;
  const name = (byId('preset-rename-input')?.value ?? '').trim().toUpperCase();
  if (!name) {
    cancelRename();
    return;
  }
  isRenaming = false;
  showRenameInput(false);
  try {
    await invoke('save_preset', { name });
    await rereadPresets(name);
  } catch {
    updatePresetDisplay();
  }
}

async function deleteCurrentPreset() {
  if (!presetList.length) return;
  try {
    await invoke('delete_preset', { name: presetList[presetIndex] });
    presetList = nameList(await invoke('list_presets'));
    presetIndex = Math.min(presetIndex, Math.max(0, presetList.length - 1));
    updatePresetDisplay();
    if (presetList.length) await loadCurrentPreset();
  } catch {
    updatePresetDisplay();
  }
}

function onRenameKeydown(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    detach(confirmRename());
  } else if (event.key === 'Escape') {
    cancelRename();
  }
}

function initPresetBar() {
  byId('preset-prev')?.addEventListener('click', () => stepPreset(-1));
  byId('preset-next')?.addEventListener('click', () => stepPreset(1));
  byId('preset-name-btn')?.addEventListener('click', startRename);
  byId('preset-save-btn')?.addEventListener('click', () => {
    detach(isRenaming ? confirmRename() : saveCurrentPreset());
  });
  byId('preset-delete-btn')?.addEventListener('click', () => {
    if (isRenaming) cancelRename();
    else detach(deleteCurrentPreset());
  });
  const input = byId('preset-rename-input');
  if (input) {
    input.addEventListener('keydown', onRenameKeydown);
    input.addEventListener('blur', () => {
      setTimeout(() => { if (isRenaming) cancelRename(); }, RENAME_GRACE_MS);
    });
  }
}

// ---- Device selectors ----

// Starts the audio on the system's default devices; the device lists and the saved choices
// come with the selectors.
async function loadDeviceLists() {
  try {
    await invoke('start_stream', { inputName: null, outputName: null });
  } catch {
    // the selectors offer the devices again
  }
}

// ---- Playlist panel, scrub bar and transport ----

function initPlaylistPanel() {}

// ---- Playlist queue list and file drop ----

function initDragDrop() {}

// ---- Help overlay and update bar ----

function initHelp() {}

function initPlatformUI() {}
