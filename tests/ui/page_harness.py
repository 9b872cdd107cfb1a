"""Page tests: the page's two files (ui/index.html, ui/js/index.js) in the real web engine, with
a stand-in window bridge and a clock that only the test moves.

A host program's window (the window layer's test host, named by ORVANE_PAGE_HOST) is driven
through WebKitWebDriver (tests/window/harness.py). Each `load` writes a fresh copy of the page
into a 760 by 580 frame over the host's own page, with page_prelude.js run before the page's
script. In that frame:
- setTimeout, setInterval, requestAnimationFrame (and their clear/cancel), Date.now and
  performance.now follow the test clock, which starts at 0 (Date.now() = 1700000000000 + clock)
  and moves only with `advance(ms)`: due timers run in time order, and after each one every
  promise chain that is ready runs to its end. Animation frames run only with
  `animation_frame()`, which hands the callbacks the clock's time.
- window.__ORVANE__ is the stand-in bridge (absent with bridge=False): every `invoke` is
  recorded as {"command", "args", "at"} (at = clock time). Its answer is what the test set for
  the command (in `load(answers=...)` or later with `answer`: a value, Fail(text) or HOLD);
  any other command answers null. A held call waits until `release(index, ...)`. `emit(event, payload)` calls the page's listeners.
- Uncaught errors and unhandled rejections are recorded (`errors()`).

    import page_harness

    class MyPageTest(page_harness.PageTestCase):
        def test_first_call(self):
            page = self.load(answers={"get_all_params": {"angle": 30.0}})
            self.assertEqual(page.calls()[0]["command"], "get_platform")
            page.advance(250)                           # the first clip-light poll
            self.assertEqual(page.text("val-angle"), "30.0°")

The page's own module keeps its state to itself; its start-up ends with the performance mark
"orvane-ready", which `load` waits for only when asked (wait_ready=True).
"""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "window"))
import harness  # noqa: E402

_MODULE_TAG = '<script type="module" src="/js/index.js"></script>'

_LOAD = harness._EXACT_JSON + r"""
const [html, script, prelude, done] = arguments;
const old = document.getElementById('orvane-page-test');
if (old) old.remove();
const frame = document.createElement('iframe');
frame.id = 'orvane-page-test';
frame.style.cssText = 'position:fixed;left:0;top:0;width:760px;height:580px;border:0;margin:0;' +
                      'z-index:2147483647;background:#000';
document.body.appendChild(frame);
const url = URL.createObjectURL(new Blob([script], { type: 'text/javascript' }));
const page = html.replace('MODULE_TAG', '<script type="module" src="' + url + '"></' + 'script>')
                 .replace('<head>', '<head><script>' + prelude + '</' + 'script>');
const doc = frame.contentDocument;
doc.open();
doc.write(page);
doc.close();
const deadline = Date.now() + 20000;
(function wait() {
  if (frame.contentDocument.readyState === 'complete') { frame.contentWindow.__pageTest.settle().then(() => done(true)); return; }
  if (Date.now() > deadline) { done(false); return; }
  setTimeout(wait, 10);
})();
""".replace("MODULE_TAG", _MODULE_TAG)

# Runs `body` (a function body; `win`, `doc`, `test` and `args` in scope) in the test frame;
# `body` may return a promise. Answers are exact JSON text.
_RUN = harness._EXACT_JSON + r"""
const [body, args, done] = arguments;
const frame = document.getElementById('orvane-page-test');
const win = frame.contentWindow;
Promise.resolve()
  .then(() => new Function('win', 'doc', 'test', 'args', body)(win, frame.contentDocument, win.__pageTest, args))
  .then((value) => done({ ok: true, json: exactJson(value) }), (e) => done({ ok: false, error: String(e && e.stack || e) }));
"""


class Fail:
    """An answer of `load` or `answer`: the command fails with this error text."""

    def __init__(self, text):
        self.text = text


HOLD = object()  # an answer of `load`: the call waits until the test releases it


def _read(*parts):
    with open(os.path.join(TOP, *parts), encoding="utf-8") as f:
        return f.read()


class Page:
    """One loaded copy of the page in the host's window."""

    def __init__(self, window):
        self.window = window

    def load(self, answers=None, bridge=True, wait_ready=False, prelude=""):
        """`prelude`: script text run after page_prelude.js, before the page's own script."""
        html = _read("ui", "index.html")
        if _MODULE_TAG not in html:
            raise harness.WindowError("the page does not load its script as " + _MODULE_TAG)
        prelude_text = _read("tests", "ui", "page_prelude.js").replace(
            "__PAGE_TEST_OPTIONS__", json.dumps({"bridge": bridge}))
        # The answers must be in place before the page's script runs: put them in the prelude.
        setup = "".join(f"window.__pageTest.setAnswer({json.dumps(c)}, {json.dumps(a)});"
                        for c, a in self._answers(answers or {}).items())
        if not self.window.execute_async(_LOAD, html, _read("ui", "js", "index.js"),
                                         prelude_text + setup + prelude):
            raise harness.WindowError("the test page did not load")
        if wait_ready:
            self.wait_ready()
        return self

    @staticmethod
    def _answers(answers):
        def form(value):
            if value is HOLD:
                return {"hold": True}
            if isinstance(value, Fail):
                return {"error": value.text}
            return {"value": json.dumps(value)}
        return {command: form(value) for command, value in answers.items()}

    def run(self, body, *args):
        answer = self.window.execute_async(_RUN, body, list(args))
        if not answer.get("ok"):
            raise harness.WindowError(answer.get("error"))
        return json.loads(answer["json"])

    # -- the clock -------------------------------------------------------------------------
    def advance(self, ms):
        self.run("return test.advance(args[0]);", ms)

    def animation_frame(self):
        """Runs the animation-frame callbacks requested so far; returns how many ran."""
        return self.run("return test.animationFrame();")

    def now(self):
        return self.run("return test.now();")

    # -- the bridge ------------------------------------------------------------------------
    def calls(self, command=None):
        calls = self.run("return test.calls;")
        return [c for c in calls if command is None or c["command"] == command]

    def answer(self, command, value):
        """From now on `command` answers `value` (or fails: Fail, or waits: HOLD)."""
        self.run("test.setAnswer(args[0], args[1]);", command, self._answers({command: value})[command])

    def release(self, index, value=None, error=None):
        answer = {"error": error} if error is not None else {"value": json.dumps(value)}
        self.run("return test.release(args[0], args[1]);", index, answer)

    def emit(self, event, payload=None):
        self.run("return test.emit(args[0], args[1]);", event, json.dumps(payload))

    # -- the page --------------------------------------------------------------------------
    def errors(self):
        return self.run("return test.errors;")

    def set_hidden(self, hidden):
        self.run("return test.setHidden(args[0]);", hidden)

    def wait_ready(self):
        self.window.wait_for("const w = document.getElementById('orvane-page-test').contentWindow;"
                             "return w.performance.getEntriesByName('orvane-ready').length > 0")

    def text(self, element_id):
        return self.run("const e = doc.getElementById(args[0]); return e && e.textContent;", element_id)

    def classes(self, element_id):
        return self.run("const e = doc.getElementById(args[0]); return e ? [...e.classList] : null;",
                        element_id)

    def click(self, element_id):
        self.run("doc.getElementById(args[0]).click();", element_id)


class PageTestCase(unittest.TestCase):
    """One host window per test class; `load` gives each test a fresh page in it."""

    window = None

    @classmethod
    def setUpClass(cls):
        binary = os.environ.get("ORVANE_PAGE_HOST")
        if not binary:
            raise unittest.SkipTest("ORVANE_PAGE_HOST does not name the host program")
        cls.window = harness.Window(binary)
        cls.window.start()

    @classmethod
    def tearDownClass(cls):
        if cls.window is not None:
            cls.window.stop()

    def load(self, answers=None, bridge=True, wait_ready=False, prelude=""):
        return Page(self.window).load(answers, bridge, wait_ready, prelude)
