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
  // While hidden the page's own animations stand still too (the style sheet pauses them).
  document.documentElement.classList.toggle('page-hidden', document.hidden);
  if (document.hidden) {
    waveAnimationPaused = true;
    return;
  }
  waveAnimationPaused = false;
  lastFrameTime = 0;
  _focusedAt = Date.now();
  requestWaveFrame();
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

let clipShown = false;  // what the clip light shows: a poll with the same answer leaves it alone

function pollClipLed() {
  invoke('get_clip_status').then((answer) => {
    const clipping = answer === true;
    if (clipping === clipShown) return;
    const led = byId('clip-led');
    if (!led) return;
    led.classList.toggle('clipping', clipping);
    clipShown = clipping;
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

const WAVE_SPEED = 50;  // ring travel, px per second
const WAVE_MAX_STEP_MS = 50;  // a stalled page does not make the waves jump
const WAVE_DEFAULT_W = 760;
const WAVE_DEFAULT_H = 240;
const WAVE_BACKGROUND = '#090E0A';
const WAVE_GRID_COLOUR = 'rgba(61,159,255,0.04)';
const WAVE_GRID_STEP = 24;
const WAVE_LABEL_FONT = "600 7px 'Courier New', monospace";
// Path differences (in ring spacings) of the curves of equal path difference, with their opacities.
const CANCELLATION_CURVES = [[0.30, 0.20], [0.60, 0.13], [0.90, 0.07]];
const CURVE_STEPS = 57;  // t = 0, 0.05, ... 2.8
const RIPPLE_LEVEL = 0.01;
const SIDE_ARC_LEVEL = 0.02;
const SIDE_ARC_SPACING = 20;
const SIDE_ARC_RADIUS = 52;

let waveCanvas = null;
let waveCtx = null;
let waveW = WAVE_DEFAULT_W;
let waveH = WAVE_DEFAULT_H;
let waveT = 0;
let lastFrameTime = 0;
let smoothedDistNorm = 0.5;
let smoothedRingSpacing = 30;
let vBassLevel = 0;
let firstFrameMarked = false;
let waveFrameRequest = 0;
let waveBackdrop = null;  // the background and its dot grid, drawn once for the canvas's size
let waveRingLayer = null;  // where the rings are drawn before they are screened onto the picture

function getSpeakerPositions(w, h, angleNorm) {
  const spacing = w * 0.18 + angleNorm * (w * 0.44 - w * 0.18);
  const y = 0.08 * h;
  return { lx: w / 2 - spacing / 2, rx: w / 2 + spacing / 2, y };
}

const getRingSpacing = (distanceNorm) => 18 + 26 * distanceNorm;
const getExpansionBrightness = (expansionNorm) => 0.06 + 0.52 * expansionNorm;
const getClarityColorShift = (clarityNorm) => (clarityNorm - 0.5) * 2;

// "rgba(R,G,255," for the clarity shift: append the opacity and ")".
function fieldColourPrefix(shift) {
  return 'rgba(' + Math.round(61 - 10 * shift) + ',' + Math.round(159 + 15 * shift) + ',255,';
}

function strokeArc(ctx, x, y, radius, from, to) {
  ctx.beginPath();
  ctx.arc(x, y, radius, from, to);
  ctx.stroke();
}

function drawWaveBackground(ctx, w, h) {
  ctx.fillStyle = WAVE_BACKGROUND;
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = WAVE_GRID_COLOUR;
  ctx.beginPath();
  for (let x = WAVE_GRID_STEP; x < w; x += WAVE_GRID_STEP) {
    for (let y = WAVE_GRID_STEP; y < h; y += WAVE_GRID_STEP) {
      ctx.moveTo(x + 0.6, y);
      ctx.arc(x, y, 0.6, 0, 2 * Math.PI);
    }
  }
  ctx.fill();
}

// The rings of one speaker never touch each other (their spacing is far wider than their
// line), so they are stroked with plain drawing on a layer of their own and the layer is
// screened onto the picture once: the same pixels as screening each ring, at a fraction of
// the cost. `layer`: a 2D context of a canvas of the picture's size.
function drawWaveRings(ctx, f, layer) {
  const maxRadius = 0.7 * Math.hypot(f.w, f.h);
  const phase = (f.t * WAVE_SPEED) % f.spacing;
  const count = Math.ceil(maxRadius / f.spacing) + 1;
  layer.lineWidth = 1.1;
  for (const x of [f.speakers.lx, f.speakers.rx]) {
    layer.clearRect(0, 0, f.w, f.h);
    for (let i = 0; i < count; i++) {
      const radius = i * f.spacing + phase;
      if (radius <= 2 || radius / maxRadius > 1) continue;
      layer.strokeStyle = f.colour + ((1 - radius / maxRadius) ** 1.6 * f.brightness).toFixed(3) + ')';
      strokeArc(layer, x, f.speakers.y, radius, 0, Math.PI);
    }
    ctx.drawImage(layer.canvas, 0, 0);
  }
}

function drawAxisGlow(ctx, f) {
  const cx = f.w / 2;
  const g = 0.045 * (0.5 + 0.5 * Math.sin(2.1 * f.t)) * (0.3 + f.brightness);
  const gradient = ctx.createLinearGradient(cx - 20, 0, cx + 20, 0);
  gradient.addColorStop(0, f.colour + '0.000)');
  gradient.addColorStop(0.5, f.colour + g.toFixed(3) + ')');
  gradient.addColorStop(1, f.colour + '0.000)');
  ctx.fillStyle = gradient;
  ctx.fillRect(cx - 20, f.speakers.y, 40, f.h - f.speakers.y);
}

// The lower halves of the hyperbolas whose foci are the two speakers.
function drawCancellationZones(ctx, f) {
  const { lx, rx, y: spY } = f.speakers;
  const c = (rx - lx) / 2;
  const x0 = (lx + rx) / 2;
  ctx.setLineDash([3, 6]);
  ctx.lineWidth = 0.9;
  for (const [difference, opacity] of CANCELLATION_CURVES) {
    const a = (difference * f.spacing) / 2;
    if (a >= c) continue;
    const b = Math.sqrt(c * c - a * a);
    ctx.strokeStyle = f.colour + (opacity * (0.4 + f.brightness)).toFixed(3) + ')';
    for (const sign of [-1, 1]) {
      ctx.beginPath();
      for (let i = 0; i < CURVE_STEPS; i++) {
        const t = i * 0.05;
        const y = spY + b * Math.sinh(t);
        if (y > f.h + 10) break;
        const x = x0 + sign * a * Math.cosh(t);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      }
      ctx.stroke();
    }
  }
  ctx.setLineDash([]);
}

function drawSpeakerRipples(ctx, f) {
  for (const x of [f.speakers.lx, f.speakers.rx]) {
    for (let i = 0; i < 3; i++) {
      const p = (0.32 * f.t + i / 3) % 1;
      const radius = 8 + 20 * p;
      const o = f.level * (1 - p) * 0.60;
      if (o < 0.005) continue;
      ctx.strokeStyle = f.colour + (0.35 * o).toFixed(3) + ')';
      ctx.lineWidth = 5;
      strokeArc(ctx, x, f.speakers.y, radius, 0, 2 * Math.PI);
      ctx.strokeStyle = f.colour + o.toFixed(3) + ')';
      ctx.lineWidth = 0.9;
      strokeArc(ctx, x, f.speakers.y, radius, 0, 2 * Math.PI);
    }
  }
}

function drawSpeakerSymbols(ctx, f) {
  ctx.lineWidth = 0.8;
  for (const x of [f.speakers.lx, f.speakers.rx]) {
    const y = f.speakers.y;
    ctx.beginPath();
    ctx.moveTo(x - 5.5, y - 6);
    ctx.lineTo(x + 5.5, y - 6);
    ctx.lineTo(x, y + 7);
    ctx.closePath();
    ctx.fillStyle = f.colour + '0.500)';
    ctx.fill();
    ctx.strokeStyle = f.colour + '0.850)';
    ctx.stroke();
  }
}

function drawSubBassArcs(ctx, f) {
  const phase = (1.5 * f.t) % SIDE_ARC_SPACING;
  const count = Math.ceil(SIDE_ARC_RADIUS / SIDE_ARC_SPACING) + 1;
  ctx.lineWidth = 1.1;
  for (let i = 0; i < count; i++) {
    const radius = SIDE_ARC_SPACING * i + phase;
    if (radius < 2 || radius > SIDE_ARC_RADIUS) continue;
    const opacity = f.level * (1 - radius / SIDE_ARC_RADIUS) ** 2.2 * 0.42;
    if (opacity < 0.005) continue;
    ctx.strokeStyle = f.colour + opacity.toFixed(3) + ')';
    strokeArc(ctx, f.speakers.lx, f.speakers.y, radius, 0.5 * Math.PI, 1.5 * Math.PI);
    strokeArc(ctx, f.speakers.rx, f.speakers.y, radius, -0.5 * Math.PI, 0.5 * Math.PI);
  }
}

function drawSpeakerLabels(ctx, f) {
  const { lx, rx, y } = f.speakers;
  ctx.font = WAVE_LABEL_FONT;
  ctx.textAlign = 'center';
  ctx.fillStyle = f.colour + '0.400)';
  ctx.fillText('L', lx, y - 11);
  ctx.fillText('R', rx, y - 11);
  ctx.strokeStyle = f.colour + '0.060)';
  ctx.lineWidth = 0.5;
  ctx.beginPath();
  ctx.moveTo(0, y + 14);
  ctx.lineTo(f.w, y + 14);
  ctx.stroke();
}

function drawListenerIndicator(ctx, f) {
  const top = f.speakers.y + 0.30 * f.h;
  const bottom = 0.88 * f.h;
  const y = top + f.distNorm * (bottom - top);
  const x = f.w / 2;
  const pulse = 0.7 + 0.3 * Math.sin(2.4 * f.t);
  const base = (0.25 + 0.45 * f.brightness) * pulse;
  const halo = ctx.createRadialGradient(x, y, 0, x, y, 28);
  halo.addColorStop(0, f.colour + (0.35 * base).toFixed(3) + ')');
  halo.addColorStop(1, f.colour + '0.000)');
  ctx.fillStyle = halo;
  ctx.beginPath();
  ctx.arc(x, y, 28, 0, 2 * Math.PI);
  ctx.fill();
  ctx.strokeStyle = f.colour + Math.min(1, 1.4 * base).toFixed(3) + ')';
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x - 11, y);
  ctx.lineTo(x + 11, y);
  ctx.moveTo(x, y - 11);
  ctx.lineTo(x, y + 11);
  ctx.stroke();
  ctx.strokeStyle = f.colour + Math.min(1, 2 * base).toFixed(3) + ')';
  ctx.lineWidth = 1.5;
  strokeArc(ctx, x, y, 4.5, 0, 2 * Math.PI);
  ctx.fillStyle = f.colour + Math.min(1, 2.5 * base).toFixed(3) + ')';
  ctx.beginPath();
  ctx.arc(x, y, 1.5, 0, 2 * Math.PI);
  ctx.fill();
  ctx.font = WAVE_LABEL_FONT;
  ctx.textAlign = 'center';
  ctx.fillStyle = f.colour + (0.7 * base).toFixed(3) + ')';
  ctx.fillText('SWEET SPOT', x, y + 18);
}

function makeCanvas(w, h) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

// The background and its dot grid never change: they are drawn once on a canvas of their own,
// which each frame copies.
function makeWaveBackdrop(w, h) {
  const backdrop = makeCanvas(w, h);
  const ctx = backdrop.getContext('2d');
  if (ctx) drawWaveBackground(ctx, w, h);
  return backdrop;
}

// One picture of the field. `f`: w, h, t (animation time, s), spacing (ring spacing, px),
// distNorm (listener height, 0..1), level (sub-bass level, 0..1), the norms angle, expansion
// and clarity, backdrop (the background of that size, from makeWaveBackdrop) and ringLayer (a
// 2D context of a canvas of that size, which the rings draw on).
function drawWaveField(ctx, f) {
  f.speakers = getSpeakerPositions(f.w, f.h, f.angle);
  f.brightness = getExpansionBrightness(f.expansion);
  f.colour = fieldColourPrefix(getClarityColorShift(f.clarity));
  ctx.drawImage(f.backdrop, 0, 0);
  ctx.globalCompositeOperation = 'screen';
  drawWaveRings(ctx, f, f.ringLayer);
  drawAxisGlow(ctx, f);
  ctx.globalCompositeOperation = 'source-over';
  drawCancellationZones(ctx, f);
  if (f.level > RIPPLE_LEVEL) {
    ctx.globalCompositeOperation = 'screen';
    drawSpeakerRipples(ctx, f);
    ctx.globalCompositeOperation = 'source-over';
  }
  drawSpeakerSymbols(ctx, f);
  if (f.level > SIDE_ARC_LEVEL) {
    ctx.globalCompositeOperation = 'screen';
    drawSubBassArcs(ctx, f);
    ctx.globalCompositeOperation = 'source-over';
  }
  drawSpeakerLabels(ctx, f);
  drawListenerIndicator(ctx, f);
}

// Advances the animation time and the smoothed values by one frame at `timestamp` (ms).
function advanceWave(timestamp) {
  if (lastFrameTime === 0) lastFrameTime = timestamp;
  const dts = Math.min(timestamp - lastFrameTime, WAVE_MAX_STEP_MS) / 1000;
  lastFrameTime = timestamp;
  waveT += dts;
  const k = Math.min(1, 7 * dts);
  smoothedDistNorm += (getNorm('distance') - smoothedDistNorm) * k;
  smoothedRingSpacing += (getRingSpacing(getNorm('distance')) - smoothedRingSpacing) * k;
  const rate = vBassLevelRaw > vBassLevel ? 20 : 3;  // fast attack, slow release
  vBassLevel += (vBassLevelRaw - vBassLevel) * Math.min(1, rate * dts);
}

const waveFrameValues = {};

function waveFrame(timestamp) {
  if (waveAnimationPaused || !waveCtx || !waveRingLayer) return;
  advanceWave(timestamp);
  const f = waveFrameValues;
  f.w = waveW;
  f.h = waveH;
  f.t = waveT;
  f.spacing = smoothedRingSpacing;
  f.distNorm = smoothedDistNorm;
  f.level = vBassLevel;
  f.angle = getNorm('angle');
  f.expansion = getNorm('expansion');
  f.clarity = getNorm('clarity');
  f.backdrop = waveBackdrop;
  f.ringLayer = waveRingLayer;
  drawWaveField(waveCtx, f);
  if (!firstFrameMarked) {
    firstFrameMarked = true;
    // Marks the first picture for the window tests and the start-up benchmark.
    performance.mark('orvane-first-frame');
  }
  requestWaveFrame();
}

// At most one frame is ever pending: a page shown again before its last frame before hiding
// came would otherwise run two loops.
function requestWaveFrame() {
  cancelAnimationFrame(waveFrameRequest);
  waveFrameRequest = requestAnimationFrame(waveFrame);
}

// Read by the page tests: the animation's clock and smoothed values.
Object.defineProperty(window, '__orvaneWaveState', {
  value: () => ({ waveW, waveH, waveT, lastFrameTime, smoothedDistNorm, smoothedRingSpacing, vBassLevel }),
});

function initWaveCanvas() {
  waveCanvas = byId('wave-canvas');
  if (!waveCanvas) return;
  const section = byId('wave-section');
  waveW = section?.clientWidth || WAVE_DEFAULT_W;
  waveH = section?.clientHeight || WAVE_DEFAULT_H;
  waveCanvas.width = waveW;
  waveCanvas.height = waveH;
  waveCtx = waveCanvas.getContext('2d');
  waveBackdrop = makeWaveBackdrop(waveW, waveH);
  waveRingLayer = makeCanvas(waveW, waveH).getContext('2d');
  lastFrameTime = 0;
  requestWaveFrame();
}

// ---- Preset bar ----

const SAVED_FLASH_MS = 1200;
const ERROR_FLASH_MS = 1500;
const RENAME_GRACE_MS = 150;
const SAVE_TEXT = 'SAVE';
const SAVED_TEXT = 'SAVED';
const SAVE_ERROR_TEXT = 'ERROR';

let presetList = [];
let presetIndex = 0;
let isRenaming = false;
let saveFlashTimer = null;
let renameGraceTimer = null;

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

// The save button is as wide as the widest text it shows, so that nothing in the bar moves
// while it reads "SAVED" or "ERROR".
function fitSaveButton() {
  const button = byId('preset-save-btn');
  if (!button) return;
  const shown = button.textContent;
  let widest = 0;
  for (const text of [SAVE_TEXT, SAVED_TEXT, SAVE_ERROR_TEXT]) {
    button.textContent = text;
    widest = Math.max(widest, button.getBoundingClientRect().width);
  }
  button.textContent = shown;
  if (widest > 0) button.style.minWidth = widest + 'px';
}

function flashSaveButton(text, ms, saved) {
  const button = byId('preset-save-btn');
  if (!button) return;
  button.textContent = text;
  button.classList.toggle('saved', saved);
  clearTimeout(saveFlashTimer);
  saveFlashTimer = setTimeout(() => {
    button.textContent = SAVE_TEXT;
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
    flashSaveButton(SAVED_TEXT, SAVED_FLASH_MS, true);
  } catch {
    flashSaveButton(SAVE_ERROR_TEXT, ERROR_FLASH_MS, false);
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
  // The grace of an input that lost the focus before belongs to the rename that ended then.
  clearTimeout(renameGraceTimer);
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

// While the name input is shown, a press on a button of the bar leaves the focus in the
// input: however long the press lasts, the blur's grace cannot end the rename before the
// button's click confirms or cancels it.
function keepRenameFocus(event) {
  if (isRenaming) event.preventDefault();
}

function initPresetBar() {
  fitSaveButton();
  for (const id of ['preset-prev', 'preset-next', 'preset-save-btn', 'preset-delete-btn']) {
    byId(id)?.addEventListener('mousedown', keepRenameFocus);
  }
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
      clearTimeout(renameGraceTimer);
      renameGraceTimer = setTimeout(() => { if (isRenaming) cancelRename(); }, RENAME_GRACE_MS);
    });
  }
}

// ---- Device selectors ----

const DEVICE_KEY_IN = 'orvane_device_input';
const DEVICE_KEY_OUT = 'orvane_device_output';
const DEFAULT_ENTRY_VALUE = '__default__';
const RESTART_DELAY_MS = 800;
const APP_RETRY_MS = 2000;
const DEFAULT_WATCH_MS = 3000;
const FOCUS_SETTLE_MS = 5000;
const APP_SOURCE_PREFIX = '[App] ';
const APP_SILENT_TEXT = 'is open but not playing audio';

const deviceSelections = { input: null, output: null };
let restartTimer = null;
let appRetryTimer = null;
let applyCount = 0;  // tells an answer of an older start from the latest one
let knownDefaults = { input: null, output: null };

function closeAllSelects() {
  for (const wrapper of document.querySelectorAll('.custom-select.open')) wrapper.classList.remove('open');
}

function createSelectEntry(value, label, onChoose) {
  const entry = document.createElement('div');
  entry.className = 'custom-select-option';
  entry.dataset.value = value === null ? DEFAULT_ENTRY_VALUE : value;
  entry.textContent = label;
  entry.addEventListener('click', () => onChoose(entry, value, label));
  return entry;
}

// Turns `wrapper` (box, value text and list in its markup) into a working dropdown. Names
// only ever go into the page as text.
function buildCustomSelect(wrapper, options, selected, onChange, onOpen, nullLabel = 'System Default') {
  const box = wrapper?.querySelector('.custom-select-box');
  const valueText = wrapper?.querySelector('.custom-select-value');
  const list = wrapper?.querySelector('.custom-select-dropdown');
  if (!box || !valueText || !list) return;
  let current = selected;

  const choose = (entry, value, label) => {
    for (const other of list.children) other.classList.toggle('selected', other === entry);
    valueText.textContent = label;
    wrapper.classList.remove('open');
    current = value;
    onChange(value);
  };

  const fill = (names) => {
    const entries = [createSelectEntry(null, nullLabel, choose)];
    for (const name of names) entries.push(createSelectEntry(name, name, choose));
    entries.forEach((entry, i) => {
      entry.classList.toggle('selected', current === (i === 0 ? null : names[i - 1]));
    });
    list.replaceChildren(...entries);
    if (current === null) valueText.textContent = nullLabel;
    else if (names.includes(current)) valueText.textContent = current;
  };

  box.addEventListener('click', async (event) => {
    event.stopPropagation();
    const wasOpen = wrapper.classList.contains('open');
    closeAllSelects();
    if (wasOpen) return;
    try {
      const fresh = await onOpen();
      if (Array.isArray(fresh)) fill(nameList(fresh));
    } catch {
      // the previous entries stay
    }
    wrapper.classList.add('open');
  });
  fill(options);
}

function savedDeviceName(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function saveDeviceName(key, name) {
  try {
    if (name === null) localStorage.removeItem(key);
    else localStorage.setItem(key, name);
  } catch {
    // storage refused: the choice lasts for this run only
  }
}

const withSavedName = (names, saved) => (saved === null || names.includes(saved) ? names : [...names, saved]);

function buildDeviceSelect(id, side, key, names, nullLabel, listCommand) {
  buildCustomSelect(byId(id), withSavedName(names, deviceSelections[side]), deviceSelections[side],
    (value) => {
      deviceSelections[side] = value;
      saveDeviceName(key, value);
      scheduleRestart();
    },
    () => invoke(listCommand), nullLabel);
}

async function loadDeviceLists() {
  document.addEventListener('click', closeAllSelects);
  try {
    await invoke('start_stream', { inputName: null, outputName: null });
  } catch {
    // the saved choices or the next pick start it again
  }
  try {
    const [inputs, outputs] = await Promise.all([invoke('list_input_devices'), invoke('list_output_devices')]);
    deviceSelections.input = savedDeviceName(DEVICE_KEY_IN);
    deviceSelections.output = savedDeviceName(DEVICE_KEY_OUT);
    buildDeviceSelect('input-select', 'input', DEVICE_KEY_IN, nameList(inputs), 'Please select',
      'list_input_devices');
    buildDeviceSelect('output-select', 'output', DEVICE_KEY_OUT, nameList(outputs), 'System Default',
      'list_output_devices');
    if (deviceSelections.input !== null || deviceSelections.output !== null) detach(applyDevices());
  } catch {
    // without the lists the dropdowns keep their markup texts and do not open
  }
  setInterval(watchDefaultDevices, DEFAULT_WATCH_MS);
}

// The first `count` frames of `error`'s stack, as the engine writes them.
function stackFrames(error, count) {
  return String(error.stack ?? '').split('\n').map((line) => line.trim())
    .filter((line) => line && line !== 'Error').slice(0, count).join(' | ');
}

function scheduleRestart() {
  dbglog('scheduleRestart called — stack: ' + stackFrames(new Error(), 2));
  clearTimeout(restartTimer);
  restartTimer = setTimeout(() => {
    restartTimer = null;
    detach(applyDevices());
  }, RESTART_DELAY_MS);
}

const streamArgs = () => ({ inputName: deviceSelections.input, outputName: deviceSelections.output });

function stopAppRetry() {
  clearInterval(appRetryTimer);
  appRetryTimer = null;
}

function startAppRetry() {
  stopAppRetry();
  const timer = setInterval(() => {
    invoke('start_stream', streamArgs()).then(() => {
      if (appRetryTimer === timer) stopAppRetry();
    }, () => {});
  }, APP_RETRY_MS);
  appRetryTimer = timer;
}

async function applyDevices() {
  dbglog(`applyDevices called — in=${deviceSelections.input} out=${deviceSelections.output}` +
    ` focused=${_windowFocused} hidden=${document.hidden}`);
  stopAppRetry();
  const args = streamArgs();
  const call = ++applyCount;
  try {
    await invoke('start_stream', args);
  } catch (error) {
    const silentApp = typeof args.inputName === 'string' && args.inputName.startsWith(APP_SOURCE_PREFIX) &&
      String(error).includes(APP_SILENT_TEXT);
    // A later start has stopped the retry of this one already.
    if (silentApp && call === applyCount) startAppRetry();
  }
}

const quoted = (name) => '"' + name + '"';

async function watchDefaultDevices() {
  let answer;
  try {
    answer = await invoke('get_default_devices');
  } catch {
    return;
  }
  if (!answer || typeof answer !== 'object') return;
  const fresh = { input: answer.input ?? null, output: answer.output ?? null };
  const outChanged = knownDefaults.output !== null && knownDefaults.output !== fresh.output;
  const inChanged = knownDefaults.input !== null && knownDefaults.input !== fresh.input;
  const previous = knownDefaults;
  // Remembered before a restart is awaited, so that the next tick does not see the same change.
  knownDefaults = fresh;
  if (!outChanged && !inChanged) return;
  const settle = Date.now() - _focusedAt;
  dbglog('watchDefaultDevices: change detected — out:' + quoted(previous.output) + '→' + quoted(fresh.output) +
    ' in:' + quoted(previous.input) + '→' + quoted(fresh.input) +
    ` | focused=${_windowFocused} hidden=${document.hidden} settle=${settle}ms` +
    ` sel.out=${deviceSelections.output} sel.in=${deviceSelections.input}`);
  if (!_windowFocused || document.hidden || settle < FOCUS_SETTLE_MS) return;
  if ((outChanged && deviceSelections.output === null) || (inChanged && deviceSelections.input === null)) {
    await applyDevices();
  }
}

// ---- Playlist panel, scrub bar and transport ----

const PLAYBACK_POLL_MS = 500;
const SCRUB_SEEK_DELAY_MS = 500;
const LOOP_SEQUENCE = ['none', 'all', 'one'];
const LOOP_LABELS = { none: 'OFF', all: 'ALL', one: 'ONE' };
const PLAY_GLYPH = '\u25B6';
const PAUSE_GLYPH = '\u23F8';

let panelOpen = false;
let panelRequest = 0;  // counts toggles: only the answer to the latest one shows or hides the panel
let pollTimer = null;
let deviceBarTimer = null;  // keeps the device bar's mode fresh while the panel's poll is off
let isScrubbing = false;
let scrubDebounceTimer = null;
let pendingScrubPos = null;
let currentLoopMode = 'none';
let queueEntries = [];     // the last queue the program sent
let queueRevision = null;  // its number, when the program numbers its queues
let pollInFlight = null;   // the redraw whose status request is out: polls never overlap
let pollFollowUp = null;   // the redraw asked for meanwhile, run once that one is done
let deviceBarAsking = false;

function showPanel(shown) {
  byId('playlist-panel')?.classList.toggle('visible', shown);
  byId('pl-toggle-btn')?.classList.toggle('active', shown);
}

async function togglePanel() {
  panelOpen = !panelOpen;
  const opening = panelOpen;
  const request = ++panelRequest;
  if (!opening) showPanel(false);
  try {
    await invoke('toggle_playlist_panel', { open: opening });
  } catch {
    // the program answers this command without error
  }
  if (request !== panelRequest) return;
  if (opening) {
    showPanel(true);
    startPolling();
  } else {
    stopPolling();
  }
}

function startPolling() {
  if (pollTimer) return;
  pollTimer = setInterval(pollTick, PLAYBACK_POLL_MS);
  detach(pollPlayback());
  watchDeviceBar();
}

function stopPolling() {
  clearInterval(pollTimer);
  pollTimer = null;
  watchDeviceBar();
}

const isFileMode = (info, queue) => (info?.is_playing === true || info?.is_decoding === true) && queue.length > 0;
const queueOf = (info) => (Array.isArray(info?.queue) ? info.queue : []);

function setDeviceBarMode(fileMode) {
  const bar = byId('device-bar');
  if (!bar) return;
  // An open list could not be used or closed by the pointer while a file plays.
  if (fileMode) closeAllSelects();
  bar.classList.toggle('file-mode', fileMode);
  bar.classList.toggle('live-mode', !fileMode);
  watchDeviceBar();
}

// While a file plays the device bar ignores the pointer; with the panel closed nothing else
// would bring it back when playback ends, so a status request keeps coming until it does.
function watchDeviceBar() {
  const needed = !pollTimer && byId('device-bar')?.classList.contains('file-mode') === true;
  if (needed && !deviceBarTimer) {
    deviceBarTimer = setInterval(() => {
      if (deviceBarAsking) return;
      deviceBarAsking = true;
      requestStatus().then((info) => {
        if (!pollTimer) setDeviceBarMode(isFileMode(info, queueOf(info)));
      }, () => {}).finally(() => { deviceBarAsking = false; });
    }, PLAYBACK_POLL_MS);
  } else if (!needed && deviceBarTimer) {
    clearInterval(deviceBarTimer);
    deviceBarTimer = null;
  }
}

function fmtTime(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

function rateBadge(rate) {
  if (typeof rate !== 'number' || !Number.isFinite(rate) || rate <= 0) return '';
  if (rate < 1000) return rate + ' Hz';
  return (rate % 1000 === 0 ? String(rate / 1000) : (rate / 1000).toFixed(1)) + ' kHz';
}

const isCount = (n) => typeof n === 'number' && Number.isFinite(n) && n !== 0;

function depthBadge(entry) {
  if (isCount(entry?.bit_depth)) return entry.bit_depth + '-bit';
  if (isCount(entry?.bit_rate_kbps)) return entry.bit_rate_kbps + ' kbps';
  return '';
}

// Writes only a text that differs: a status that changes nothing changes nothing on the page.
function setElementText(element, text) {
  if (element && element.textContent !== text) element.textContent = text;
}

function setText(id, text) {
  setElementText(byId(id), text);
}

function showNowPlaying(info, queue) {
  const meta = byId('pl-track-meta');
  const visibility = queue.length ? 'visible' : 'hidden';
  if (meta && meta.style.visibility !== visibility) meta.style.visibility = visibility;
  if (!queue.length) {
    setText('pl-track-title', 'No track loaded');
    return;
  }
  const entry = queue[info.current_index];
  setText('pl-track-title', entry?.title ? String(entry.title) : 'Unknown');
  setText('pl-format-badge', info.is_decoding === true ? 'LOADING' : String(entry?.format_str ?? ''));
  setText('pl-sr-badge', rateBadge(entry?.native_sample_rate));
  setText('pl-depth-badge', depthBadge(entry));
}

function setScrubVisual(fraction) {
  const width = (fraction * 100).toFixed(2) + '%';
  const fill = byId('pl-scrub-fill');
  const dot = byId('pl-scrub-dot');
  if (fill) fill.style.width = width;
  if (dot) dot.style.left = width;
}

function showPosition(info) {
  const position = Number(info.position_secs);
  const duration = Number(info.duration_secs);
  if (isScrubbing || !(duration > 0) || !Number.isFinite(position)) return;
  setScrubVisual(clamp01(position / duration));
  setText('pl-time-current', fmtTime(position));
  setText('pl-time-remain', fmtTime(duration - position));
}

// Takes the queue of a status answer. Told the number of the queue the page holds, the program
// leaves out an unchanged queue (null); a program that does not number its queues always sends
// it, and each one counts as new.
function takeQueue(info) {
  const revision = Number.isInteger(info.queue_revision) && info.queue_revision >= 0 ? info.queue_revision : null;
  if (Array.isArray(info.queue)) {
    queueEntries = info.queue;
    queueRevision = revision;
  } else if (info.queue !== null) {
    queueEntries = [];
    queueRevision = null;
  } else if (revision === null || revision !== queueRevision) {
    queueRevision = null;  // not the queue the page holds: the next answer brings it whole
  }
  return queueEntries;
}

// One `get_playback_info`, whose answer's queue is the page's copy of the program's queue.
async function requestStatus() {
  const args = queueRevision === null ? undefined : { queue_revision: queueRevision };
  const info = await invoke('get_playback_info', args);
  if (!info || typeof info !== 'object') return info;
  return { ...info, queue: takeQueue(info) };
}

// A poll asked for while a status request is out (after a command, say) runs once that one
// is answered, so that it sees what the command did; polls asked for meanwhile share it.
function pollPlayback() {
  if (!pollInFlight) {
    pollInFlight = redrawFromStatus().finally(() => { pollInFlight = null; });
    return pollInFlight;
  }
  if (!pollFollowUp) {
    const next = () => {
      pollFollowUp = null;
      return pollPlayback();
    };
    pollFollowUp = pollInFlight.then(next, next);
  }
  return pollFollowUp;
}

// A tick while the last status is still on its way is skipped: the answer coming is as fresh.
function pollTick() {
  if (!pollInFlight) detach(pollPlayback());
}

async function redrawFromStatus() {
  let info;
  try {
    info = await requestStatus();
  } catch {
    return;
  }
  const queue = queueOf(info);
  showNowPlaying(info, queue);
  if (info && typeof info === 'object') showPosition(info);
  setText('pl-btn-play', info?.is_playing === true ? PAUSE_GLYPH : PLAY_GLYPH);
  if (typeof info?.loop_mode === 'string' && info.loop_mode !== currentLoopMode) {
    currentLoopMode = info.loop_mode;
    syncLoopBtn();
  }
  renderQueue(info);
  setDeviceBarMode(isFileMode(info, queue));
}

function sendSeek(position) {
  invoke('seek_to', { position }).catch(() => {});
}

function updateScrubPosition(event) {
  const track = byId('pl-scrub-track');
  if (!track) return;
  const box = track.getBoundingClientRect();
  const fraction = box.width > 0 ? clamp01((event.clientX - box.left) / box.width) : 0;
  pendingScrubPos = fraction;
  setScrubVisual(fraction);
  clearTimeout(scrubDebounceTimer);
  scrubDebounceTimer = setTimeout(() => {
    scrubDebounceTimer = null;
    sendSeek(fraction);
  }, SCRUB_SEEK_DELAY_MS);
}

function onScrubMove(event) {
  if (isScrubbing) updateScrubPosition(event);
}

function onScrubUp() {
  isScrubbing = false;
  clearTimeout(scrubDebounceTimer);
  scrubDebounceTimer = null;
  if (pendingScrubPos !== null) {
    sendSeek(pendingScrubPos);
    pendingScrubPos = null;
  }
  document.removeEventListener('mousemove', onScrubMove);
  document.removeEventListener('mouseup', onScrubUp);
}

function initScrubBar() {
  byId('pl-scrub-track')?.addEventListener('mousedown', (event) => {
    isScrubbing = true;
    updateScrubPosition(event);
    document.addEventListener('mousemove', onScrubMove);
    document.addEventListener('mouseup', onScrubUp);
    event.preventDefault();
  });
}

function syncLoopBtn() {
  byId('pl-btn-loop')?.classList.toggle('active', currentLoopMode !== 'none');
  setText('pl-loop-label', Object.hasOwn(LOOP_LABELS, currentLoopMode) ? LOOP_LABELS[currentLoopMode] : 'OFF');
}

async function sendThenPoll(command) {
  try {
    await invoke(command);
  } catch {
    // the poll shows what the program did
  }
  await pollPlayback();
}

async function playOrPause() {
  let playing = false;
  try {
    playing = (await requestStatus())?.is_playing === true;
  } catch {
    // counts as not playing
  }
  await sendThenPoll(playing ? 'pause_playback' : 'play');
}

async function cycleLoopMode() {
  const index = LOOP_SEQUENCE.indexOf(currentLoopMode);
  currentLoopMode = index < 0 ? 'none' : LOOP_SEQUENCE[(index + 1) % LOOP_SEQUENCE.length];
  try {
    await invoke('set_loop_mode', { mode: currentLoopMode });
  } catch {
    // the next poll shows the program's mode
  }
  syncLoopBtn();
}

function onClick(id, action) {
  byId(id)?.addEventListener('click', () => detach(action()));
}

function initTransport() {
  onClick('pl-btn-prev', () => sendThenPoll('prev_track'));
  onClick('pl-btn-stop', () => sendThenPoll('stop_playback'));
  onClick('pl-btn-next', () => sendThenPoll('next_track'));
  onClick('pl-btn-play', playOrPause);
  onClick('pl-btn-loop', cycleLoopMode);
}

function initPlaylistPanel() {
  onClick('pl-toggle-btn', togglePanel);
  onClick('pl-close-btn', async () => {
    if (panelOpen) await togglePanel();
  });
  initScrubBar();
  initTransport();
  const list = byId('pl-queue-list');
  if (list) initQueueReorder(list);
  initAddFiles();
  initClearQueue();
}

// ---- Playlist queue list and file drop ----

const AUDIO_EXTS = /\.(wav|mp3|flac|aac|m4a)$/i;
const REORDER_THRESHOLD_PX = 5;
// Only the rows in view, and a few beyond each edge, are drawn: the cost of the list follows
// what is seen, not the length of the queue. Rows sit at fixed places in a box as tall as all
// of them would be; WebKit cannot lay out an element much above 33 million pixels, so a
// longer queue scrolls through a box of at most QUEUE_MAX_HEIGHT_PX, each of its pixels
// standing for more than one of the rows'.
const QUEUE_ROW_PX = 34;
const QUEUE_SPARE_ROWS = 6;
const QUEUE_MAX_HEIGHT_PX = 16000000;

let queueSelectedIdx = null;
let reorderDrag = null;
let forceQueueRebuild = false;
let swallowNextClick = false;  // set by a finished reorder move, for the click its release makes
let dragEvents = 0;  // counts file-drag events, so a late drag-enter does not undo a drop or leave
let shownQueue = [];  // the entries the rows show
let shownCurrent = null;  // the current index of the last status
let builtCurrent = null;  // the current index of the status the rows were last rebuilt from
const drawnRows = new Map();  // entry index -> its row, for the rows drawn now

function queueRows(list) {
  return [...list.querySelectorAll('.pl-queue-item')];
}

function textSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

const durationText = (entry) => (Number(entry?.duration_secs) > 0 ? fmtTime(Number(entry.duration_secs)) : '--:--');

// Changes only what differs, so that a status that changes nothing touches no row.
function markQueueRow(row, index, current) {
  row.classList.toggle('active', index === current);
  row.classList.toggle('selected', index === queueSelectedIdx && index !== current);
  setElementText(row.querySelector('.pl-qi-arrow'), index === current ? '▶' : '');
}

function selectQueueRow(list, index, rowsCurrent) {
  queueSelectedIdx = index;
  for (const row of queueRows(list)) {
    const rowIndex = Number(row.dataset.index);
    row.classList.toggle('selected', rowIndex === index && rowIndex !== rowsCurrent);
  }
}

function buildQueueRow(list, entry, index, current) {
  const row = document.createElement('div');
  row.className = 'pl-queue-item';
  row.dataset.index = String(index);
  const title = textSpan('pl-qi-title', String(entry?.title ?? ''));
  title.title = String(entry?.path ?? '');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'pl-qi-remove';
  remove.title = 'Remove';
  remove.textContent = '✕';
  row.append(textSpan('pl-qi-arrow', ''), textSpan('pl-qi-idx', String(index + 1).padStart(2, '0')), title,
    textSpan('pl-qi-dur', durationText(entry)), remove);
  markQueueRow(row, index, current);
  const rowsCurrent = builtCurrent;
  const onCross = (event) => remove.contains(event.target);
  row.addEventListener('click', (event) => {
    if (!onCross(event)) selectQueueRow(list, index, rowsCurrent);
  });
  row.addEventListener('dblclick', async (event) => {
    if (onCross(event)) return;
    queueSelectedIdx = index;
    try {
      await invoke('play_track_at', { index });
    } catch {
      // the poll shows what plays
    }
    await pollPlayback();
  });
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    invoke('remove_from_queue', { index }).catch(() => {});
  });
  return row;
}

function setStyle(element, property, value) {
  if (element.style[property] !== value) element.style[property] = value;
}

// The entries in view (with the spare rows) and where the first of them sits in the box.
function queueWindow(list, count) {
  const total = count * QUEUE_ROW_PX;
  const height = Math.min(total, QUEUE_MAX_HEIGHT_PX);
  const view = list.clientHeight;
  const stretch = height > view ? (total - view) / (height - view) : 1;
  const scroll = Math.max(0, list.scrollTop);
  const offset = scroll * stretch;  // how far the rows are scrolled, in the rows' pixels
  return {
    height,
    first: Math.max(0, Math.floor(offset / QUEUE_ROW_PX) - QUEUE_SPARE_ROWS),
    end: Math.min(count, Math.ceil((offset + view) / QUEUE_ROW_PX) + QUEUE_SPARE_ROWS),
    top: (index) => Math.round(scroll + index * QUEUE_ROW_PX - offset),
  };
}

function removeDrawnRows(keep = () => false) {
  for (const [index, row] of drawnRows) {
    if (keep(index)) continue;
    row.remove();
    drawnRows.delete(index);
  }
}

// Draws the rows in view and drops the others; drawn rows that stay keep their element.
function drawQueueRows() {
  const list = byId('pl-queue-list');
  const box = byId('pl-queue-rows');
  if (!list || !box) return;
  const count = shownQueue.length;
  const view = queueWindow(list, count);
  setStyle(box, 'height', view.height + 'px');
  removeDrawnRows((index) => index >= view.first && index < view.end);
  let next = null;
  for (let index = view.end - 1; index >= view.first; index--) {
    let row = drawnRows.get(index);
    if (!row) {
      row = buildQueueRow(list, shownQueue[index], index, shownCurrent);
      drawnRows.set(index, row);
      box.insertBefore(row, next);
    }
    setStyle(row, 'top', view.top(index) + 'px');
    next = row;
  }
}

function showEmptyQueue(hint) {
  shownQueue = [];
  removeDrawnRows();
  const box = byId('pl-queue-rows');
  if (box) setStyle(box, 'height', '0px');
  if (hint) setStyle(hint, 'display', '');
}

function renderQueue(info) {
  const list = byId('pl-queue-list');
  if (!list) return;
  const hint = byId('pl-empty-hint');
  const queue = queueOf(info);
  if (!queue.length) {
    showEmptyQueue(hint);
    return;
  }
  if (hint) setStyle(hint, 'display', 'none');
  const rebuild = forceQueueRebuild || queue.length !== shownQueue.length;
  forceQueueRebuild = false;
  shownQueue = queue;
  shownCurrent = info.current_index;
  if (rebuild) {
    builtCurrent = shownCurrent;
    removeDrawnRows();
  } else {
    // Titles change only with a rebuild; marks and newly known lengths in place.
    for (const [index, row] of drawnRows) {
      markQueueRow(row, index, shownCurrent);
      const entry = queue[index];
      if (Number(entry?.duration_secs) > 0) setElementText(row.querySelector('.pl-qi-dur'), durationText(entry));
    }
  }
  drawQueueRows();
}

function getQueueItemAtY(y) {
  const list = byId('pl-queue-list');
  if (!list) return null;
  return queueRows(list).find((row) => {
    const box = row.getBoundingClientRect();
    return y >= box.top && y < box.bottom;
  }) ?? null;
}

function clearReorderMarks() {
  for (const row of document.querySelectorAll('.pl-queue-item.drag-source, .pl-queue-item.drag-target')) {
    row.classList.remove('drag-source', 'drag-target');
  }
}

const queueRowAt = (index) => document.querySelector(`.pl-queue-item[data-index="${index}"]`);

function onReorderMove(event) {
  if (!reorderDrag) return;
  if (!reorderDrag.activated) {
    if (Math.abs(event.clientY - reorderDrag.startY) < REORDER_THRESHOLD_PX) return;
    reorderDrag.activated = true;
    queueRowAt(reorderDrag.fromIdx)?.classList.add('drag-source');
  }
  for (const row of document.querySelectorAll('.pl-queue-item.drag-target')) row.classList.remove('drag-target');
  const target = getQueueItemAtY(event.clientY);
  if (target && Number(target.dataset.index) !== reorderDrag.fromIdx) target.classList.add('drag-target');
}

async function onReorderUp(event) {
  if (!reorderDrag) return;
  const drag = reorderDrag;
  reorderDrag = null;
  clearReorderMarks();
  if (!drag.activated) return;
  swallowNextClick = true;
  const target = getQueueItemAtY(event.clientY);
  const to = Number(target?.dataset.index);
  if (!target || !Number.isInteger(to) || to === drag.fromIdx) return;
  try {
    await invoke('reorder_queue', { from: drag.fromIdx, to });
  } catch {
    // the poll shows the program's order
  }
  // Set once the program has moved the entry: a poll answered before would spend the rebuild
  // on the old order.
  forceQueueRebuild = true;
  await pollPlayback();
}

function initQueueReorder(list) {
  list.addEventListener('scroll', drawQueueRows, { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(drawQueueRows).observe(list);
  // A press ends the guard of a move whose release made no click (released elsewhere).
  document.addEventListener('mousedown', () => { swallowNextClick = false; }, true);
  document.addEventListener('click', (event) => {
    if (!swallowNextClick) return;
    swallowNextClick = false;
    event.stopPropagation();
    event.preventDefault();
  }, true);
  list.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('.pl-qi-remove')) return;
    const row = event.target.closest('.pl-queue-item');
    const from = Number(row?.dataset.index);
    if (!row || row.dataset.index === '' || !Number.isInteger(from)) return;
    reorderDrag = { fromIdx: from, startY: event.clientY, activated: false };
  });
  document.addEventListener('mousemove', onReorderMove);
  document.addEventListener('mouseup', (event) => detach(onReorderUp(event)));
}

function initAddFiles() {
  const button = byId('pl-add-btn');
  if (!button) return;
  button.addEventListener('click', async () => {
    button.textContent = 'OPENING...';
    button.disabled = true;
    try {
      await invoke('open_audio_files');
      await pollPlayback();
    } catch (error) {
      console.warn('[ORVANE] open_audio_files error:', error);
    }
    button.textContent = '+ ADD FILES';
    button.disabled = false;
  });
}

function initClearQueue() {
  onClick('pl-clear-btn', async () => {
    try {
      await invoke('clear_queue');
      await pollPlayback();
    } catch (error) {
      console.warn('[ORVANE] clear_queue error:', error);
    }
  });
}

function couldBeAudioOrDir(path) {
  const last = path.replaceAll('\\', '/').split('/').pop();
  return AUDIO_EXTS.test(path) || !last.includes('.');
}

function setDropFeedback(state) {
  const overlay = byId('drop-feedback');
  if (!overlay) return;
  if (state === 'none') {
    overlay.style.display = 'none';
    return;
  }
  overlay.classList.remove(state === 'ok' ? 'bad' : 'ok');
  overlay.classList.add(state);
  overlay.style.display = 'flex';
}

const droppedPaths = (event) => {
  const paths = event?.payload?.paths;
  return Array.isArray(paths) ? paths.filter((p) => typeof p === 'string') : [];
};

function endFileDrag() {
  dragEvents++;
  setDropFeedback('none');
  byId('pl-queue-list')?.classList.remove('drag-over');
}

async function onFileDragEnter(paths) {
  const seen = ++dragEvents;
  const refused = paths.length > 0 && !paths.some(couldBeAudioOrDir);
  if (!panelOpen) await togglePanel();
  if (seen !== dragEvents) return;  // the drag has left or dropped meanwhile
  setDropFeedback(refused ? 'bad' : 'ok');
  if (!refused) byId('pl-queue-list')?.classList.add('drag-over');
}

// The window takes at most 1 MiB from the page in one message: a drop of thousands of files
// goes to the program in parts well below it, one after the other, in the drop's order.
const DROP_PART_BYTES = 512 * 1024;

// Bytes of UTF-8 that a text takes.
function utf8Bytes(text) {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xD800 && unit < 0xE000) bytes += 1;  // a pair of these: 4 bytes
    else if (unit >= 0x800) bytes += 2;
    else if (unit >= 0x80) bytes += 1;
  }
  return bytes;
}

// What a path adds to the message of an `add_to_queue`: its JSON in the arguments, which go
// as a JSON string in the message's own JSON, and the comma after it.
const pathMessageBytes = (path) => utf8Bytes(JSON.stringify(JSON.stringify(path))) - 1;

function dropParts(paths) {
  const parts = [];
  let part = [];
  let bytes = 0;
  for (const path of paths) {
    const size = pathMessageBytes(path);
    if (part.length > 0 && bytes + size > DROP_PART_BYTES) {
      parts.push(part);
      part = [];
      bytes = 0;
    }
    part.push(path);
    bytes += size;
  }
  if (part.length > 0) parts.push(part);
  return parts;
}

async function onFileDrop(paths) {
  endFileDrag();
  const accepted = paths.filter(couldBeAudioOrDir);
  if (!accepted.length) return;
  let added = 0;
  let failed = false;
  try {
    for (const part of dropParts(accepted)) {
      const answer = await invoke('add_to_queue', { paths: part });
      if (Array.isArray(answer)) added += answer.length;
    }
  } catch (error) {
    console.warn('[ORVANE] drag-drop error:', error);
    failed = true;
  }
  // After a failed part, the parts before it are queued all the same: they are shown.
  if (added > 0 && !panelOpen) await togglePanel();
  if (!failed || added > 0) await pollPlayback();
}

async function initDragDrop() {
  if (!bridge || typeof bridge.listen !== 'function') return;
  await bridge.listen('file-drag-enter', (event) => detach(onFileDragEnter(droppedPaths(event))));
  await bridge.listen('file-drag-leave', endFileDrag);
  await bridge.listen('file-drop', (event) => detach(onFileDrop(droppedPaths(event))));
}

// ---- Help overlay and update bar ----
// The update bar has its own inline script in the page's markup.

let helpReturnFocus = null;  // what had the keyboard focus when the help was opened

// While the help is open it holds the keyboard focus: what it covers is inert, so that no key
// reaches a control the user cannot see. The update bar stays above it and usable.
function showHelp(overlay, shown) {
  if (overlay.classList.contains('visible') === shown) return;
  if (shown) helpReturnFocus = document.activeElement;
  overlay.classList.toggle('visible', shown);
  for (const region of document.body.children) {
    if (region !== overlay && region.id !== 'update-bar') region.inert = shown;
  }
  if (shown) {
    overlay.focus({ preventScroll: true });
    return;
  }
  if (helpReturnFocus?.isConnected) helpReturnFocus.focus({ preventScroll: true });
  helpReturnFocus = null;
}

function initHelp() {
  const overlay = byId('help-overlay');
  if (!overlay) return;
  byId('help-btn')?.addEventListener('click', () => showHelp(overlay, true));
  for (const id of ['help-close', 'help-close-x']) {
    byId(id)?.addEventListener('click', () => showHelp(overlay, false));
  }
}

// The devices section, one line per entry, in markup of the page's own.
const DEVICES_HELP = {
  windows: [
    '<b>IN / OUT DEVICES</b>',
    '<b>IN:</b> Select the app you want to capture (e.g. TIDAL, Spotify, Chrome). ' +
      'The app must be actively playing to appear &mdash; start playback first. ' +
      'Without a virtual cable the app&rsquo;s audio plays directly to your speakers ' +
      '<em>and</em> through ORVANE &mdash; you hear it twice.',
    'To avoid double monitoring with <b>VB-Audio Cable</b>:',
    '1. In the app: change its output device to <b>CABLE Input</b>',
    '2. In ORVANE <b>IN</b>: select your app',
    '3. In ORVANE <b>OUT</b>: select your headphones',
    '<b>OUT:</b> Where the processed audio is sent &mdash; typically your headphones.',
  ],
  linux: [
    '<b>IN / OUT DEVICES</b>',
    '<b>IN:</b> Select the app you want to capture (e.g. Spotify, Firefox, a music player). ' +
      'The app must be actively playing to appear &mdash; start playback first. ' +
      'While the app plays to your speakers you hear it directly ' +
      '<em>and</em> through ORVANE &mdash; you hear it twice.',
    'To avoid double monitoring with a <b>null sink</b> (ORVANE still captures the app there):',
    '1. Create the sink once: <b>pactl load-module module-null-sink sink_name=orvane_capture</b>',
    '2. In the sound settings: choose that <b>null sink</b> as the app&rsquo;s output device',
    '3. In ORVANE <b>IN</b>: select your app',
    '4. In ORVANE <b>OUT</b>: select your headphones',
    '<b>OUT:</b> Where the processed audio is sent &mdash; typically your headphones.',
  ],
};

async function initPlatformUI() {
  let platform = 'windows';
  try {
    platform = await invoke('get_platform');
  } catch {
    // a failed answer counts as "windows"
  }
  const section = byId('devices-help-section');
  if (!section) return;
  const lines = DEVICES_HELP[platform === 'linux' ? 'linux' : 'windows'];
  section.innerHTML = lines.join('<br>');
}
