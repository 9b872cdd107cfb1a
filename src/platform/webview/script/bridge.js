// The page's side of the window bridge, installed before any page script runs.
//   window.__ORVANE__.invoke(command, args) -> Promise of the command's JSON answer; a failed
//       command rejects with its error text as a plain string.
//   window.__ORVANE__.listen(event, handler) -> Promise of a function that unsubscribes;
//       handler({event, payload}) runs for every event of that name. Events that arrived
//       while nobody listened are kept (the last 64) and handed to the first listener.
// Messages travel as JSON text so that key order and -0 survive.
(function () {
  'use strict';
  if (window.__ORVANE__ !== undefined) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.orvane;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();
  const unclaimed = [];
  const UNCLAIMED_LIMIT = 64;

  const errorText = (e) => (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);

  function decode(answer) {
    if (typeof answer !== 'string' || answer.length === 0) throw 'malformed answer from the program';
    const text = answer.slice(1);
    if (answer[0] !== '1') throw text;
    try {
      return JSON.parse(text);
    } catch (e) {
      throw 'malformed answer from the program: ' + errorText(e);
    }
  }

  function invoke(command, args) {
    let argsText;
    try {
      argsText = JSON.stringify(args == null ? {} : args);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    if (typeof argsText !== 'string') return Promise.reject('arguments cannot be sent as JSON');
    return post(JSON.stringify(['invoke', String(command), argsText]))
      .then(decode, (e) => { throw errorText(e); });
  }

  function call(entry, event) {
    try {
      entry.handler({ event: event.event, payload: event.payload });
    } catch (e) {
      console.error('[ORVANE] listener of ' + event.event + ' failed:', e);
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const name = String(event);
    let entries = listeners.get(name);
    if (!entries) listeners.set(name, entries = new Set());
    const entry = { handler };
    entries.add(entry);
    const kept = [];
    for (let i = 0; i < unclaimed.length;) {
      if (unclaimed[i].event === name) kept.push(unclaimed.splice(i, 1)[0]);
      else i++;
    }
    if (kept.length) setTimeout(() => kept.forEach((e) => call(entry, e)), 0);
    return Promise.resolve(() => { entries.delete(entry); });
  }

  function deliver(name, payloadText) {
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      console.error('[ORVANE] event ' + name + ' carried no JSON:', e);
      return;
    }
    const event = { event: name, payload };
    const entries = listeners.get(name);
    if (entries && entries.size) {
      [...entries].forEach((entry) => call(entry, event));
      return;
    }
    unclaimed.push(event);
    if (unclaimed.length > UNCLAIMED_LIMIT) unclaimed.shift();
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__ORVANE__', fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, '__ORVANE_DELIVER__', fixed(deliver));

  // Module scripts have run by DOMContentLoaded: from then on the program sends events.
  const announceReady = () => { post(JSON.stringify(['ready'])).catch(() => {}); };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announceReady, { once: true });
  } else {
    announceReady();
  }
})();
