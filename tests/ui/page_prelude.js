// Runs in the test page before the page's own script (see page_harness.py): a clock that only
// the test moves, a stand-in window bridge that records every call with its time, and a
// record of uncaught errors. Everything the test reads or drives is on window.__pageTest.
(function (options) {
  'use strict';
  const realSetTimeout = window.setTimeout.bind(window);
  const EPOCH_MS = 1700000000000;  // Date.now() at test time 0

  const errors = [];
  const reportError = (message, source) => errors.push({ message: String(message), source: String(source || '') });
  window.addEventListener('error', (e) => reportError(e.message, e.filename));
  window.addEventListener('unhandledrejection', (e) => reportError('unhandled rejection: ' + describe(e.reason), ''));
  const describe = (v) => (v && typeof v === 'object' && 'message' in v) ? String(v.message) : String(v);

  // -- the clock ---------------------------------------------------------------------------
  let now = 0;
  let nextId = 1;
  let order = 0;
  const timers = new Map();  // id -> { at, every (null for a timeout), fn, args, order }
  let frames = new Map();     // id -> callback of requestAnimationFrame

  function addTimer(fn, ms, args, repeat) {
    const delay = Math.max(0, Number(ms) || 0);
    const id = nextId++;
    timers.set(id, { at: now + delay, every: repeat ? Math.max(1, delay) : null, fn, args, order: order++ });
    return id;
  }
  window.setTimeout = (fn, ms, ...args) => addTimer(fn, ms, args, false);
  window.setInterval = (fn, ms, ...args) => addTimer(fn, ms, args, true);
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  window.requestAnimationFrame = (fn) => { const id = nextId++; frames.set(id, fn); return id; };
  window.cancelAnimationFrame = (id) => { frames.delete(id); };
  Date.now = () => EPOCH_MS + now;
  performance.now = () => now;

  // Lets every promise chain that is ready run to its end.
  const settle = () => new Promise((resolve) => realSetTimeout(resolve, 0));

  function run(fn, args) {
    try {
      fn(...args);
    } catch (e) {
      reportError(describe(e), 'timer');
    }
  }

  function dueTimer(end) {
    let found = null;
    for (const [id, t] of timers) {
      if (t.at > end) continue;
      if (!found || t.at < found[1].at || (t.at === found[1].at && t.order < found[1].order)) found = [id, t];
    }
    return found;
  }

  async function advance(ms) {
    const end = now + Math.max(0, ms);
    await settle();
    for (let due = dueTimer(end); due; due = dueTimer(end)) {
      const [id, t] = due;
      now = t.at;
      if (t.every === null) timers.delete(id);
      else Object.assign(t, { at: t.at + t.every, order: order++ });
      run(t.fn, t.args);
      await settle();
    }
    now = end;
    await settle();
  }

  async function animationFrame() {
    const callbacks = [...frames.values()];
    frames = new Map();
    for (const fn of callbacks) run(fn, [now]);
    await settle();
    return callbacks.length;
  }

  // -- the stand-in bridge -------------------------------------------------------------------
  const calls = [];         // { command, args, at }
  const held = [];          // { index, resolve, reject } of calls whose answer the test gives
  const answers = new Map(); // command -> { value } | { error } | { hold: true }
  const listeners = new Map();

  function invoke(command, args) {
    const index = calls.length;
    calls.push({ command: String(command), args: args == null ? {} : JSON.parse(JSON.stringify(args)), at: now });
    const answer = answers.get(String(command));
    if (answer && answer.hold) return new Promise((resolve, reject) => held.push({ index, resolve, reject }));
    if (answer && 'error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer ? withoutKnownQueue(JSON.parse(answer.value), args) : null);
  }

  // As the program does: a status whose queue is numbered (queue_revision) leaves the queue
  // out (null) for a call that names that number.
  function withoutKnownQueue(value, args) {
    const known = value && typeof value === 'object' && Object.hasOwn(value, 'queue_revision') &&
      args && args.queue_revision === value.queue_revision;
    return known ? { ...value, queue: null } : value;
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  }

  if (options.bridge) {
    Object.defineProperty(window, '__ORVANE__', { value: Object.freeze({ invoke, listen }) });
  }

  // -- page visibility -----------------------------------------------------------------------
  let hidden = false;
  Object.defineProperty(document, 'hidden', { get: () => hidden, configurable: true });
  Object.defineProperty(document, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible'), configurable: true });

  window.__pageTest = {
    errors,
    calls,
    advance,
    animationFrame,
    settle,
    now: () => now,
    pendingTimers: () => [...timers.values()].map((t) => ({ at: t.at, every: t.every })),
    setAnswer(command, answer) { answers.set(command, answer); },
    release(index, answer) {
      const i = held.findIndex((h) => h.index === index);
      if (i < 0) throw new Error('call ' + index + ' is not held');
      const [h] = held.splice(i, 1);
      if ('error' in answer) h.reject(answer.error);
      else h.resolve(JSON.parse(answer.value));
      return settle();
    },
    emit(event, payloadText) {
      for (const handler of [...(listeners.get(event) || [])]) {
        run(handler, [{ event, payload: JSON.parse(payloadText) }]);
      }
      return settle();
    },
    listening: (event) => (listeners.get(event) || new Set()).size,
    setHidden(value) {
      hidden = value;
      document.dispatchEvent(new Event('visibilitychange'));
      return settle();
    },
  };
})(__PAGE_TEST_OPTIONS__);
