"""Window tests: the real program under Xvfb, driven through WebKitWebDriver's W3C HTTP API.

Each program gets its own X display, its own WebDriver on a free port and its own HOME,
XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR, so tests run in parallel.

    import harness

    class MyWindowTest(harness.WindowTestCase):
        binary_env = "ORVANE_WINDOW_BINARY"       # names the program to start
        def test_answers(self):
            value, error = self.window.invoke("get_platform")
            self.assertIsNone(error)
            self.assertEqual(value, "linux")

WindowTestCase starts one Window per test (self.window) and tears it down after the test, or
one per class (one_program_per_class) that reset_program puts back before each test.
Window can also be used on its own: `with harness.Window(binary) as window: ...`.
"""
import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import end_process  # noqa: E402

# Serialises a script value as JSON text that keeps -0 ("-0.0"), so that Python reads it back
# exactly: WebDriver's own serialisation turns -0 into 0.
_EXACT_JSON = r"""
function exactJson(v) {
  if (typeof v === 'number') return Object.is(v, -0) ? '-0.0' : JSON.stringify(v);
  if (Array.isArray(v)) return '[' + v.map((x) => x === undefined ? 'null' : exactJson(x)).join(',') + ']';
  if (v && typeof v === 'object') {
    const parts = [];
    for (const k of Object.keys(v)) if (v[k] !== undefined) parts.push(JSON.stringify(k) + ':' + exactJson(v[k]));
    return '{' + parts.join(',') + '}';
  }
  const text = JSON.stringify(v);
  return text === undefined ? 'null' : text;
}
"""

_INVOKE = _EXACT_JSON + r"""
const [command, args, done] = arguments;
const bridge = window.__ORVANE__;
if (!bridge) { done({ ok: false, error: 'no window bridge in the page', bridgeMissing: true }); return; }
bridge.invoke(command, args).then(
  (value) => done({ ok: true, json: exactJson(value) }),
  (error) => done({ ok: false, error: error, type: typeof error }));
"""


# Drawn without accelerated compositing (where OpenGL draws in software), WebKit answers a
# screenshot only after the page's next paint, which a page that shows no change never makes.
# So a mark too faint to change any pixel is painted anew at every frame until ten seconds
# after the latest screenshot asked for it: one loop, however many screenshots follow each
# other, so that no frame changes the mark twice and undoes its own change.
_PAINT_FOR_A_WHILE = r"""
let mark = document.getElementById('__screenshot_paint');
if (!mark) {
  mark = document.createElement('div');
  mark.id = '__screenshot_paint';
  mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.001;pointer-events:none';
  document.documentElement.appendChild(mark);
}
mark.paintUntil = performance.now() + 10000;
if (!mark.painting) {
  mark.painting = true;
  const paint = () => {
    mark.style.background = mark.style.background === 'black' ? 'white' : 'black';
    if (performance.now() < mark.paintUntil) requestAnimationFrame(paint);
    else mark.painting = false;
  };
  requestAnimationFrame(paint);
}
"""


# A new session starts the program and WebKit's web process and loads the page: half a second
# on an idle machine, but far more than any one command takes once the machine is loaded.
START_TIMEOUT = 90


class WindowError(RuntimeError):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_alive(pid):
    """Whether the process runs (a zombie that waits for its parent counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Display:
    """An Xvfb server on a display number it picks itself (-displayfd): no clashes."""

    def __init__(self, size="1280x800x24"):
        self.size = size
        self.proc = None
        self.name = None

    def start(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            raise WindowError("Xvfb did not report a display")
        self.name = ":" + number.decode().strip()
        return self

    def stop(self):
        end_process(self.proc, group=True)
        self.proc = None


class Folders:
    """HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR of one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvane-window-")
        self.home = self._make("home")
        self.config = self._make("config")
        self.data = self._make("data")
        self.cache = self._make("cache")
        self.tmp = self._make("tmp")

    def _make(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        return path

    def env(self):
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache, "TMPDIR": self.tmp}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Window:
    """The program under test in its own display, driven by its own WebKitWebDriver. `env`
    adds variables to the program's environment; a variable given as None is removed."""

    def __init__(self, binary, args=(), env=None, folders=None, display=None, timeout=30,
                 start_timeout=START_TIMEOUT):
        self.binary = os.path.abspath(binary)
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.folders = folders or Folders()
        self._own_folders = folders is None
        self.display = display
        self._own_display = display is None
        self.timeout = timeout
        self.start_timeout = start_timeout
        self.driver = None
        self.port = None
        self.session = None
        self._log_path = os.path.join(self.folders.root, "program.log")
        self._log_start = 0

    # -- life cycle ------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND_", "DBUS_SESSION"))}
        env.update(self.folders.env())
        env["DISPLAY"] = self.display.name
        env["NO_AT_BRIDGE"] = "1"
        env["GSETTINGS_BACKEND"] = "memory"  # no D-Bus session here: keep dconf quiet
        # The program's check for updates at start stays on this machine: nothing listens there.
        env["ORVANE_UPDATE_ENDPOINT"] = "https://127.0.0.1:9/updates/orvane-desktop.json"
        env.update(self.extra_env)
        return {k: v for k, v in env.items() if v is not None}  # None in `env` removes a variable

    def start(self):
        """Starts the display (unless one was given), the driver and the program."""
        try:
            if self.display is None:
                self.display = Display().start()
            self._start_driver()
            self._new_session()
        except BaseException:
            self.stop()
            raise
        return self

    def restart(self):
        """Ends the program and starts it again with the same folders and display."""
        self._end_session()
        self._new_session()

    def reload(self):
        """Loads the page again; the program runs on."""
        self._session_call("POST", "/refresh", {}, timeout=self.start_timeout)
        self.wait_for_page(self.start_timeout)

    def stop(self):
        try:
            self._end_session()
        finally:
            end_process(self.driver, group=True)
            self.driver = None
            if self._own_display and self.display is not None:
                self.display.stop()
                self.display = None
            if self._own_folders:
                self.folders.remove()

    def _start_driver(self):
        log = open(self._log_path, "ab")
        for _ in range(5):
            self.port = free_port()
            self.driver = subprocess.Popen(
                ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                env=self.env(), stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.driver.poll() is None:
                try:
                    self._request("GET", "/status", timeout=2)
                    log.close()
                    return
                except (urllib.error.URLError, ConnectionError, OSError):
                    time.sleep(0.05)
            end_process(self.driver, group=True)  # the port was taken meanwhile, or it never came up
        log.close()
        raise WindowError("WebKitWebDriver did not start: " + self.stderr())

    def _new_session(self):
        self._log_start = os.path.getsize(self._log_path) if os.path.exists(self._log_path) else 0
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.binary, "args": ["--automation"] + self.args}}}}
        try:
            answer = self._request("POST", "/session", capabilities, timeout=self.start_timeout)
        except (urllib.error.URLError, OSError) as e:
            raise WindowError(f"no session within {self.start_timeout} s ({e}); the program wrote:\n"
                              + self.stderr()) from None
        self.session = answer["value"]["sessionId"]
        self._session_call("POST", "/timeouts", {"script": self.timeout * 1000})
        self.wait_for_page(self.start_timeout)

    def _end_session(self):
        if self.session is None:
            return
        session, self.session = self.session, None
        try:
            self._request("DELETE", f"/session/{session}", timeout=10)
        except (WindowError, urllib.error.URLError, OSError):
            pass

    # -- W3C WebDriver ---------------------------------------------------------------------
    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as response:
                return json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            raise WindowError(f"{method} {path}: HTTP {e.code}: {text}") from None

    def _session_call(self, method, path, body=None, timeout=None):
        if self.session is None:
            raise WindowError("no program is running")
        return self._request(method, f"/session/{self.session}{path}", body, timeout)["value"]

    def execute(self, script, *args):
        """Runs `script` (a function body; `arguments` holds args) and returns its value."""
        return self._session_call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Like execute; the script calls arguments[arguments.length - 1](value) to finish."""
        return self._session_call("POST", "/execute/async",
                                  {"script": script, "args": list(args)},
                                  timeout=self.timeout + 10)

    def actions(self, *sources):
        """Performs W3C input actions: each source is a dict such as `mouse(...)` gives; the
        sources' steps run side by side, one tick at a time. Buttons and keys are released
        afterwards."""
        self._session_call("POST", "/actions", {"actions": list(sources)})
        self._session_call("DELETE", "/actions")

    def close_window(self):
        """Closes the program's window as its user would; the program then ends by itself."""
        try:
            self._session_call("DELETE", "/window")
        except (WindowError, urllib.error.URLError, OSError):
            pass  # the driver may find the session gone with its last window

    def url(self):
        return self._session_call("GET", "/url")

    def title(self):
        return self._session_call("GET", "/title")

    def window_rect(self):
        return self._session_call("GET", "/window/rect")

    def screenshot(self):
        """The page as PNG bytes, taken after the page has painted two more frames. A frame
        can still be stale right after start or a resize: compare in a loop (pixels_until)."""
        self.execute_async("const done = arguments[0];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        self.execute(_PAINT_FOR_A_WHILE)
        return base64.b64decode(self._session_call("GET", "/screenshot"))

    def pixels_until(self, points, expected, timeout=5.0):
        """Takes screenshots until the pixels at `points` ((x, y) in screenshot pixels) equal
        `expected`, or the time is up; returns the last pixels read."""
        deadline = time.monotonic() + timeout
        while True:
            _, _, rows = decode_png(self.screenshot())
            pixels = [rows[y][x] for x, y in points]
            if pixels == list(expected) or time.monotonic() > deadline:
                return pixels
            time.sleep(0.1)

    # -- the program -----------------------------------------------------------------------
    def invoke(self, command, args=None):
        """Calls window.__ORVANE__.invoke in the page: (value, None) or (None, error text)."""
        answer = self.execute_async(_INVOKE, command, {} if args is None else args)
        if answer.get("ok"):
            return json.loads(answer["json"]), None
        if answer.get("bridgeMissing"):
            raise WindowError(answer["error"])
        return None, answer.get("error")

    def wait_for(self, script, timeout=20.0, interval=0.05):
        """Polls `script` (a function body) until it returns something truthy; returns that."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise WindowError(f"timed out waiting for: {script}")
            time.sleep(interval)

    def wait_for_page(self, timeout=20.0):
        self.wait_for("return document.readyState === 'complete' && !!window.__ORVANE__",
                      timeout)

    def stderr(self):
        """Standard error (and output) of the running program, from its latest start on."""
        if not os.path.exists(self._log_path):
            return ""
        with open(self._log_path, "rb") as f:
            f.seek(self._log_start)
            return f.read().decode(errors="replace")

    def wait_for_stderr(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while text not in self.stderr():
            if time.monotonic() > deadline:
                raise WindowError(f"program never wrote {text!r}; it wrote:\n{self.stderr()}")
            time.sleep(0.05)

    def program_pids(self, name_prefix=""):
        """Process ids of the driver's descendants (the program and its WebKit helpers) whose
        command name starts with `name_prefix`."""
        found, todo = [], [self.driver.pid] if self.driver else []
        while todo:
            pid = todo.pop()
            for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
                try:
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        children = [int(c) for c in f.read().split()]
                except OSError:
                    continue
                for child in children:
                    todo.append(child)
                    try:
                        with open(f"/proc/{child}/comm") as f:
                            if f.read().strip().startswith(name_prefix):
                                found.append(child)
                    except OSError:
                        pass
        return found

    def page_processes(self):
        """The web processes that hold a page: those with a font file mapped. FreeType maps a
        font when the page's text is first laid out, so this holds for a web process that has
        loaded the page, however the page is composited."""
        def has_laid_out_text(pid):
            try:
                with open(f"/proc/{pid}/maps") as f:
                    return any(line.rstrip().endswith((".ttf", ".otf")) for line in f)
            except OSError:
                return False
        return {pid for pid in self.program_pids("WebKitWebProces") if has_laid_out_text(pid)}

    def kill_page_processes(self, timeout=30.0):
        """Kills the web processes that hold a page, once there are any; returns their ids.
        Only those: WebKit itself aborts the program when a web process dies during its
        start-up handshake, which no user ever causes. WebDriver ends its session when the page
        crashes: watch processes, standard error and the X display afterwards."""
        deadline = time.monotonic() + timeout
        while not (web := self.page_processes()):
            if time.monotonic() > deadline:
                raise WindowError("no web process holds the page")
            time.sleep(0.05)
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        return web

    # -- the X display ---------------------------------------------------------------------
    def x(self, *command, check=True):
        """Runs an X client (xdotool, xprop, ...) on this display; returns its output."""
        result = subprocess.run(list(command), env=self.env(), capture_output=True, text=True,
                                timeout=20)
        if check and result.returncode != 0:
            raise WindowError(f"{command[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def x_window_id(self, title, timeout=10.0):
        """The X id of the top-level window with exactly this title."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                           check=False).split()
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise WindowError(f"no window titled {title!r}")
            time.sleep(0.05)

    def x_dialog_id(self, timeout=10.0):
        """The X id of the visible dialog window, whatever its title (a window whose
        _NET_WM_WINDOW_TYPE is a dialog)."""
        deadline = time.monotonic() + timeout
        while True:
            for window in self.x("xdotool", "search", "--onlyvisible", "--name", "", check=False).split():
                if "_NET_WM_WINDOW_TYPE_DIALOG" in self.x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE",
                                                          check=False):
                    return window
            if time.monotonic() > deadline:
                raise WindowError("no dialog window")
            time.sleep(0.05)

    def pick_in_dialog(self, dialog, path, answered_script, attempts=5):
        """Types `path` into the location entry of the file dialog with X id `dialog` and
        presses Return, until `answered_script` returns true (a busy dialog drops keys while
        it settles, so the path is typed again until it is taken)."""
        for _ in range(attempts):
            self.x("xdotool", "windowfocus", "--sync", dialog)
            self.x("xdotool", "key", "ctrl+l")  # the path entry, its text selected
            self.x("xdotool", "type", "--delay", "30", path)
            time.sleep(0.3)
            self.x("xdotool", "key", "Return")
            try:
                self.wait_for(answered_script, timeout=3)
                return
            except WindowError:
                pass
        raise WindowError(f"the dialog did not take {path!r}")


def mouse(*steps):
    """A pointer source for Window.actions, e.g. mouse({"type": "pointerMove", "x": 10, "y": 20},
    {"type": "pointerDown", "button": 0}, ...); coordinates are the viewport's."""
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": list(steps)}


def keys(*steps):
    """A key source for Window.actions, e.g. keys({"type": "keyDown", "value": SHIFT})."""
    return {"type": "key", "id": "keyboard", "actions": list(steps)}


SHIFT = "\ue008"


class WindowTestCase(unittest.TestCase):
    """A Window for the program named by the environment variable `binary_env`, started with
    `program_args`: a fresh one per test, or, with `one_program_per_class`, one for all the
    tests of the class, which reset_program puts back before each test as a test finds it.

    A subclass that starts more (a sound server, files the program reads at its start)
    overrides start_program, which works on `owner`: the test, or its class; stop_program stops
    the window and then the sound server a subclass started as `owner.pulse`."""

    binary_env = "ORVANE_WINDOW_BINARY"
    program_args = ()
    one_program_per_class = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        binary = os.environ.get(cls.binary_env)
        if cls.one_program_per_class and binary:
            cls.addClassCleanup(cls.stop_program, cls)
            cls.start_program(cls, binary)

    def setUp(self):
        binary = self.program_named_by(self.binary_env, "the program to test")
        if self.one_program_per_class:
            self.reset_program()
        else:
            self.addCleanup(self.stop_program, self)
            self.start_program(self, binary)

    @staticmethod
    def start_program(owner, binary):
        owner.window = Window(binary, owner.program_args)
        owner.window.start()

    @staticmethod
    def stop_program(owner):
        """Stops what start_program started, also when it stopped halfway."""
        try:
            window = getattr(owner, "window", None)
            if window is not None:
                window.stop()
        finally:
            pulse = getattr(owner, "pulse", None)
            if pulse is not None:
                pulse.stop()

    def program_named_by(self, variable, what):
        """The program that the environment variable `variable` names; without it the test is
        skipped."""
        program = os.environ.get(variable)
        if not program:
            self.skipTest(f"{variable} does not name {what}")
        return program

    def reset_program(self):
        """Undoes, in the class's one program, what the class's tests change."""

    def call(self, command, args=None):
        """Invokes `command`, which must succeed; returns its value."""
        value, error = self.window.invoke(command, args)
        self.assertIsNone(error, f"{command} {args} failed")
        return value

    def wait_until(self, condition, what="the condition", timeout=20.0, interval=0.1):
        """Polls `condition` until it returns something truthy, which it returns; when `timeout`
        passes first, the test fails naming `what`, followed by what failure_details tells."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}{self.failure_details()}")
            time.sleep(interval)

    def failure_details(self):
        """What a failed wait adds to its message, such as the program's last lines."""
        return ""


# -- PNG reading (no packages): enough for the screenshots WebKit makes -------------------------
def decode_png(data, alpha=False):
    """Returns (width, height, rows) where rows[y][x] is an (r, g, b) tuple, or (r, g, b, a)
    with `alpha` (255 where the image has no opacity of its own)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("only 8-bit RGB or RGBA PNGs without interlacing")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if alpha and channels == 3:
            rows.append([tuple(line[x * 3:x * 3 + 3]) + (255,) for x in range(width)])
        else:
            keep = 4 if alpha else 3
            rows.append([tuple(line[x * channels:x * channels + keep]) for x in range(width)])
        previous = line
    return width, height, rows
