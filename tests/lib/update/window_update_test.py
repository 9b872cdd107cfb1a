"""Updates end to end: the real program in its window, a release server on 127.0.0.1 with a
throwaway CA, and a minisign key made for the test. The program is started through a small
wrapper that records its exit code."""
import io
import json
import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from update_server import Route, SigningKey, UpdateServer  # noqa: E402

# The endpoint holds placeholders in both forms; the program fills them in.
ENDPOINT_PATH = "/updates/orvane-desktop.json?v={{current_version}}&t=%7B%7Btarget%7D%7D-{{arch}}"
MANIFEST_PATH = "/updates/orvane-desktop.json?v=1.0.0&t=linux-x86_64"
PACKAGE_PATH = "/packages/orvane-installer"

# Named so that it is not taken for the program itself (program_pids("orvane")).
WRAPPER_NAME = "exit-recorder"
WRAPPER = """#!/bin/sh
"$ORVANE_REAL_BINARY" "$@"
echo $? > "$ORVANE_EXIT_FILE.part"
mv "$ORVANE_EXIT_FILE.part" "$ORVANE_EXIT_FILE"
"""

# Leaves a marker that tells how it was started: its session, its descriptors, its folder.
INSTALLER = """#!/bin/sh
{ echo "session $(cut -d' ' -f6 /proc/$$/stat) pid $$"; ls -l /proc/$$/fd/; pwd; } > "MARKER.part"
mv "MARKER.part" "MARKER"
"""

BAR_STATE = """
const bar = document.getElementById('update-bar');
const install = document.getElementById('update-install-btn');
const dismiss = document.getElementById('update-dismiss-btn');
return JSON.stringify({shown: getComputedStyle(bar).display !== 'none',
  message: document.getElementById('update-msg').textContent, install: install.textContent,
  installDisabled: install.disabled, dismissDisabled: dismiss.disabled});
"""

MSI_HEADER = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 504


def zip_of(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files:
            archive.writestr(name, data)
    return buffer.getvalue()


class UpdateTestCase(unittest.TestCase):
    def setUp(self):
        binary = os.environ.get("ORVANE_WINDOW_BINARY")
        if not binary:
            self.skipTest("ORVANE_WINDOW_BINARY does not name the program to test")
        self.binary = os.path.abspath(binary)
        self.folder = tempfile.mkdtemp(prefix="orvane-update-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.server = UpdateServer(self.folder).start()
        self.addCleanup(self.server.stop)
        self.key = SigningKey(self.folder)
        self.marker = os.path.join(self.folder, "installer-ran")
        self.exit_file = os.path.join(self.folder, "exit-code")
        self.wrapper = os.path.join(self.folder, WRAPPER_NAME)
        with open(self.wrapper, "w") as f:
            f.write(WRAPPER)
        os.chmod(self.wrapper, stat.S_IRWXU)
        self.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        self.pulse.start()
        self.addCleanup(self.pulse.stop)
        self.window = None

    # -- the release -----------------------------------------------------------------------
    def installer(self):
        return INSTALLER.replace("MARKER", self.marker).encode()

    def offer(self, version, package=None, signature=None, legacy=False, url=None):
        """Serves a manifest of `version` whose package is `package` (served too)."""
        package = self.installer() if package is None else package
        if signature is None:
            signature = self.key.sign(package, legacy=legacy)
        self.server.serve(PACKAGE_PATH, Route(package))
        manifest = ('{"version": "%s", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z", '
                    '"platforms": {"windows-x86_64": {"url": "https://example.invalid/x.msi", '
                    '"signature": "x"}, "linux-x86_64": {"url": "%s", "signature": "%s"}}}'
                    % (version, url or self.server.url(PACKAGE_PATH), signature))
        self.server.serve(MANIFEST_PATH, Route(manifest.encode()))

    # -- the program -----------------------------------------------------------------------
    def start_program(self, endpoint=None):
        env = self.pulse.env(base={})
        env.update({"ORVANE_REAL_BINARY": self.binary, "ORVANE_EXIT_FILE": self.exit_file,
                    "ORVANE_UPDATE_ENDPOINT": endpoint or self.server.url(ENDPOINT_PATH),
                    "ORVANE_UPDATE_PUBKEY": self.key.pubkey(), "ORVANE_UPDATE_CA": self.server.ca_file})
        self.window = harness.Window(self.wrapper, env=env)
        self.window.start()
        self.addCleanup(self.window.stop)

    def bar(self):
        return json.loads(self.window.execute(BAR_STATE))

    def wait_for_bar(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            state = self.bar()
            if predicate(state):
                return state
            if time.monotonic() > deadline:
                self.fail(f"the update bar never got there; it is {state}\n{self.window.stderr()}")
            time.sleep(0.1)

    def click(self, element_id):
        self.window.execute(f"document.getElementById('{element_id}').click();")

    def wait_for_file(self, path, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                self.fail(f"{path} never appeared; the program wrote:\n{self.window.stderr()}")
            time.sleep(0.1)
        with open(path) as f:
            return f.read()


class Announcement(UpdateTestCase):
    def test_a_newer_release_shows_the_bar_with_its_version(self):
        self.offer("1.0.1")
        self.start_program()
        state = self.wait_for_bar(lambda s: s["shown"])
        self.assertEqual(state["message"], "Update v1.0.1 is available.")
        self.assertEqual((state["install"], state["installDisabled"]), ("INSTALL", False))
        headers = self.server.requests_for(MANIFEST_PATH)
        self.assertEqual(len(headers), 1, "one check per start")
        self.assertEqual(headers[0].get("Accept"), "application/json")
        self.assertTrue(headers[0].get("User-Agent", "").startswith("ORVANE/1.0.0"), headers[0])

        self.click("update-dismiss-btn")
        self.assertFalse(self.bar()["shown"])

    def test_the_bar_stays_above_the_help_overlay_over_the_open_playlist_panel(self):
        self.offer("1.0.1")
        self.start_program()
        self.wait_for_bar(lambda s: s["shown"])
        self.click("pl-toggle-btn")
        self.window.wait_for("return window.innerWidth === 1060 && "
                             "document.getElementById('playlist-panel').classList.contains('visible')")
        self.click("help-btn")
        on_top = ("const e = document.elementFromPoint(arguments[0], arguments[1]);"
                  "return e && e.closest('[id]').id;")
        self.assertEqual(self.window.execute(on_top, 900, 300), "help-overlay", "over the playlist panel")
        self.assertEqual(self.window.execute(on_top, 300, 300), "help-overlay")
        self.assertIn(self.window.execute(on_top, 900, 18), ("update-bar", "update-install-btn"))
        self.assertEqual(self.window.execute(on_top, 300, 18), "update-bar")

    def test_a_release_not_newer_gives_no_event_and_install_answers_null(self):
        self.offer("1.0.0")
        self.start_program()
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        value, error = self.window.invoke("install_update")
        self.assertEqual((value, error), (None, None))
        self.assertEqual(len(self.server.requests_for(MANIFEST_PATH)), 2, "the start's and the command's")
        self.assertEqual(self.server.requests_for(PACKAGE_PATH), [])
        self.assertFalse(self.bar()["shown"])

    def test_the_bar_hides_when_install_finds_nothing_newer_any_more(self):
        self.offer("1.0.1")
        self.start_program()
        self.wait_for_bar(lambda s: s["shown"])
        self.offer("1.0.0")  # withdrawn before the click
        self.click("update-install-btn")
        state = self.wait_for_bar(lambda s: not s["shown"])
        self.assertEqual((state["install"], state["installDisabled"], state["dismissDisabled"]),
                         ("INSTALL", False, False))
        self.assertEqual(self.server.requests_for(PACKAGE_PATH), [])

    def test_no_server_at_start_shows_and_prints_nothing(self):
        self.server.stop()  # nothing listens at the endpoint's port any more
        self.start_program(endpoint=self.server.url(ENDPOINT_PATH))
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        _, error = self.window.invoke("install_update")
        self.assertEqual(error, "Could not fetch a valid release JSON from the remote")
        self.assertFalse(self.bar()["shown"])
        lines = [line for line in self.window.stderr().splitlines()
                 if "update" in line.lower() or "release" in line.lower()]
        self.assertEqual(lines, [])

    def test_an_http_endpoint_is_refused_without_a_request(self):
        self.offer("1.0.1")
        self.start_program(endpoint=self.server.url(ENDPOINT_PATH).replace("https://", "http://"))
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        _, error = self.window.invoke("install_update")
        self.assertEqual(error, "The update endpoint must be an https:// address")
        self.assertEqual(self.server.requests, [])
        self.assertFalse(self.bar()["shown"])


class Installation(UpdateTestCase):
    def assert_installer_ran_detached(self):
        marker = self.wait_for_file(self.marker)
        first = marker.splitlines()[0].split()
        self.assertEqual(first[1], first[3], f"the installer leads its own session: {marker}")
        self.assertNotIn("socket:", marker, "no descriptor of the program is inherited")
        self.assertEqual(self.wait_for_file(self.exit_file).strip(), "0")

    def test_install_verifies_and_starts_the_installer_and_the_program_exits_0(self):
        self.offer("1.0.1")
        self.start_program()
        self.wait_for_bar(lambda s: s["shown"])
        _, error = self.window.invoke("set_param", {"key": "angle", "value": 30})
        self.assertIsNone(error)
        self.click("update-install-btn")  # at once: the new angle still waits to be written
        self.assert_installer_ran_detached()
        headers = self.server.requests_for(PACKAGE_PATH)
        self.assertEqual([h.get("Accept") for h in headers], ["application/octet-stream"])
        settings = os.path.join(self.window.folders.config, "velmarin", "ORVANE DESKTOP", "settings.json")
        with open(settings) as f:
            self.assertEqual(json.load(f)["angle"], 30.0, "written before the program ended")

    def test_a_zip_holding_an_installer_with_a_legacy_signature(self):
        package = zip_of([("README.txt", b"read me"), ("bin/install.sh", self.installer())])
        self.offer("1.0.1", package=package, legacy=True)
        self.start_program()
        self.wait_for_bar(lambda s: s["shown"])
        self.click("update-install-btn")
        marker = self.wait_for_file(self.marker)
        unpacked = marker.splitlines()[-1]  # the installer's working folder
        self.assertTrue(os.path.basename(unpacked).startswith("orvane-update-"), marker)
        self.assertEqual(stat.S_IMODE(os.stat(unpacked).st_mode), 0o700)
        modes = {name: stat.S_IMODE(os.stat(os.path.join(unpacked, name)).st_mode)
                 for name in ("README.txt", "bin/install.sh")}
        self.assertEqual(modes, {"README.txt": 0o600, "bin/install.sh": 0o700})
        self.assert_installer_ran_detached()


class InstallFailures(UpdateTestCase):
    def test_a_bad_signature_never_starts_the_installer_and_the_bar_offers_retry(self):
        self.offer("1.0.1", signature=self.key.sign(b"some other package"))
        self.start_program()
        self.wait_for_bar(lambda s: s["shown"])
        self.click("update-install-btn")
        state = self.wait_for_bar(lambda s: s["message"].startswith("Update failed: "))
        self.assertEqual(state["message"], "Update failed: the update's signature does not match the package")
        self.assertEqual((state["install"], state["installDisabled"], state["dismissDisabled"]),
                         ("RETRY", False, False))
        self.assertFalse(os.path.exists(self.marker))
        self.assertFalse(os.path.exists(self.exit_file), "the program still runs")

    def test_failures_answer_with_their_texts(self):
        other_key = SigningKey(self.folder, "other")
        installer = self.installer()
        cases = [
            ("404", dict(package=installer), Route(b"gone", status=404),
             "Download request failed with status: 404 Not Found"),
            ("another key", dict(package=installer, signature=other_key.sign(installer)), None,
             "the update was signed with another key"),
            ("msi", dict(package=MSI_HEADER), None, "invalid updater binary format"),
            ("plain data", dict(package=b"just some bytes"), None, "invalid updater binary format"),
            ("zip without installer", dict(package=zip_of([("README.txt", b"no installer here")])), None,
             "binary for the current target not found in the archive"),
        ]
        self.offer("1.0.1")
        self.start_program()
        for name, offer, package_route, expected in cases:
            with self.subTest(name):
                self.offer("1.0.1", **offer)
                if package_route is not None:
                    self.server.serve(PACKAGE_PATH, package_route)
                _, error = self.window.invoke("install_update")
                self.assertEqual(error, expected)
        self.assertFalse(os.path.exists(self.marker))

    def test_a_redirect_to_http_is_refused(self):
        self.offer("1.0.1")
        self.start_program()
        self.server.serve(PACKAGE_PATH, Route(status=302, location="http://127.0.0.1:9/installer"))
        _, error = self.window.invoke("install_update")
        self.assertIn("http", error.lower())
        self.assertNotIn("Download request failed", error)
        self.assertFalse(os.path.exists(self.marker))


class StalledDownload(UpdateTestCase):
    def test_a_stalled_download_fails_within_its_limit(self):
        self.offer("1.0.1")
        self.server.serve(PACKAGE_PATH, Route(self.installer() + b"\n" * 4096, stall=True))
        self.start_program()
        self.window.timeout = 200  # the stall limit is a minute
        self.wait_for_bar(lambda s: s["shown"])
        self.click("update-install-btn")
        state = self.wait_for_bar(lambda s: s["message"].startswith("Update failed: "), timeout=180)
        self.assertIn("too slow", state["message"])
        self.assertEqual(state["install"], "RETRY")
        self.assertFalse(os.path.exists(self.marker))


# Seconds to wait for the program's end: a loaded machine closes the window and the audio
# slowly, and a transfer that held the end back would hold it for its limit of 30 s to connect
# or a minute of stall.
END_WAIT = 15.0
# How the program is asked to end: its window closed, or a signal to its process.
ENDINGS = [("closed window", None), ("SIGTERM", signal.SIGTERM)]


class EndDuringTransfer(UpdateTestCase):
    """The program asked to end while an update transfer hangs ends at once, as it always ends:
    exit status 0, settings written, nothing installed."""

    def stall(self, path):
        """Makes the route of `path` send its first bytes and then nothing."""
        with self.server._lock:
            body = self.server.routes[path].body
        self.server.serve(path, Route(body, stall=True))

    def start_for_ending(self):
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)
        self.start_program()
        pids = self.window.program_pids("orvane")
        self.assertEqual(len(pids), 1, f"not one program among {pids}")
        return pids[0]

    def wait_for_requests(self, path, count, timeout=30.0):
        deadline = time.monotonic() + timeout
        while len(self.server.requests_for(path)) < count:
            if time.monotonic() > deadline:
                self.fail(f"{path} was never asked for; the program wrote:\n{self.window.stderr()}")
            time.sleep(0.05)

    def end_now(self, pid, how):
        """Asks the program to end: the window closed as its user would, or the signal."""
        if how is None:
            self.window.close_window()
        else:
            os.kill(pid, how)

    def assert_ended_cleanly(self, ending):
        deadline = time.monotonic() + END_WAIT
        while not os.path.exists(self.exit_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(self.exit_file),
                        f"{END_WAIT} s after the {ending} the program still runs; it wrote:\n{self.window.stderr()}")
        with open(self.exit_file) as f:
            self.assertEqual(f.read().strip(), "0", self.window.stderr())
        settings = os.path.join(self.window.folders.config, "velmarin", "ORVANE DESKTOP", "settings.json")
        with open(settings) as f:
            self.assertEqual(json.load(f)["angle"], 30.0, "the last setting was written")
        self.assertFalse(os.path.exists(self.marker), "nothing was installed")

    def set_angle_held_back(self):
        _, error = self.window.invoke("set_param", {"key": "angle", "value": 30})
        self.assertIsNone(error)

    def test_a_check_at_start_that_stalls_does_not_hold_the_end(self):
        self.offer("1.0.1")
        self.stall(MANIFEST_PATH)
        for ending, how in ENDINGS:
            with self.subTest(ending):
                asked = len(self.server.requests_for(MANIFEST_PATH))
                pid = self.start_for_ending()
                self.wait_for_requests(MANIFEST_PATH, asked + 1)
                self.set_angle_held_back()
                self.end_now(pid, how)  # at once: the check hangs and the angle waits to be written
                self.assert_ended_cleanly(ending)
                self.window.stop()

    def test_an_install_download_that_stalls_does_not_hold_the_end(self):
        self.offer("1.0.1")
        self.server.serve(PACKAGE_PATH, Route(self.installer() + b"\n" * 4096, stall=True))
        for ending, how in ENDINGS:
            with self.subTest(ending):
                asked = len(self.server.requests_for(PACKAGE_PATH))
                pid = self.start_for_ending()
                self.wait_for_bar(lambda s: s["shown"])
                self.click("update-install-btn")
                self.wait_for_requests(PACKAGE_PATH, asked + 1)
                self.set_angle_held_back()
                self.end_now(pid, how)
                self.assert_ended_cleanly(ending)
                self.window.stop()


if __name__ == "__main__":
    unittest.main()
