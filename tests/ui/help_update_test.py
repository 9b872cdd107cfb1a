"""The help overlay and the update bar on the test clock with the stand-in bridge
(page_harness.py)."""
import unittest

import page_harness

REFERENCE = [
    ["ANGLE", "Sets the virtual speaker spread (10°–45°). Matches the opening angle of your real "
     "or imagined speaker pair. Wider angle creates a more enveloping soundstage; narrower feels "
     "more focused."],
    ["DISTANCE", "Controls how far the virtual speakers feel (0.3–1.5 m). Scales the proximity "
     "effect, crossfeed depth, and head-shadow filtering. Push closer for near-field intimacy; "
     "pull back for a larger room."],
    ["EXPANSION", "Blends the XTC cancellation signal into the output (0–100%). At 0% the "
     "correction is inactive; at 100% the full crosstalk cancellation is applied. Find the sweet "
     "spot for your headphones."],
    ["CLARITY", "High-shelf EQ applied after XTC processing (−6 to +6 dB at 3.2 kHz). Compensates "
     "for the high-frequency roll-off that occurs in real-room listening. Raise to brighten; "
     "lower to soften."],
    ["NEAR / FAR MODES", "NEAR: Optimised for studio near-field monitor distances (0.3–0.8 m). "
     "Tighter regularisation, pure XTC cancellation path.",
     "FAR: Optimised for living-room distances (0.8–1.5 m). Wider crossfeed, gentler "
     "cancellation curve to avoid over-processing at long distances."],
    ["HEAD SIZE", "Adjusts the inter-aural delay model: S (0.15 m), M (0.18 m), L (0.21 m). "
     "Choose the setting closest to your head width for accurate ITD timing."],
    ["SUB & WEIGHT", "Applies a low-shelf EQ boost to restore tactile bass sensation. FREQ sets "
     "the shelf frequency (40–150 Hz); WEIGHT controls boost intensity (0–100%). The clip LED in "
     "the header lights when the safety limiter is active."],
    ["MID", "Compensates for midrange thinning that can occur when the stereo image is widened "
     "by XTC processing. Enable ON and raise AMOUNT to add up to +4 dB of midrange presence. "
     "Start at 0 and increase until the centre image feels solid without dulling the spatial "
     "effect."],
    "DEVICES",
    ["PLAYLIST", "Click PLAYLIST in the device bar to open the panel, then drag files in or click "
     "+ ADD FILES. IN device routing is bypassed in file mode — audio plays from the file through "
     "ORVANE’s DSP to your selected OUT device. Loop and queue modes are supported."],
]

WINDOWS_DEVICES = [
    "IN / OUT DEVICES",
    "IN: Select the app you want to capture (e.g. TIDAL, Spotify, Chrome). The app must be "
    "actively playing to appear — start playback first. Without a virtual cable the app’s audio "
    "plays directly to your speakers and through ORVANE — you hear it twice.",
    "To avoid double monitoring with VB-Audio Cable:",
    "1. In the app: change its output device to CABLE Input",
    "2. In ORVANE IN: select your app",
    "3. In ORVANE OUT: select your headphones",
    "OUT: Where the processed audio is sent — typically your headphones.",
]

# The lines of every section, each line stripped; bold words and the emphasis in brackets.
SECTIONS = """
return [...doc.querySelectorAll('#help-overlay .help-section')].map((section) => ({
  id: section.id,
  lines: section.innerText.split('\\n').map((line) => line.trim()),
  bold: [...section.querySelectorAll('b')].map((b) => b.textContent),
  emphasis: [...section.querySelectorAll('em')].map((e) => e.textContent),
}));
"""

OVERLAY = """
const overlay = doc.getElementById('help-overlay');
const style = win.getComputedStyle(overlay);
const box = overlay.getBoundingClientRect();
return {visible: overlay.classList.contains('visible'), display: style.display,
        direction: style.flexDirection, z: style.zIndex, overflow: style.overflowY,
        box: [box.left, box.top, box.width, box.height],
        title: doc.getElementById('help-title').innerText};
"""

BAR = """
const bar = doc.getElementById('update-bar');
const install = doc.getElementById('update-install-btn');
const dismiss = doc.getElementById('update-dismiss-btn');
const box = bar.getBoundingClientRect();
return {shown: win.getComputedStyle(bar).display !== 'none',
        message: doc.getElementById('update-msg').textContent,
        markup: doc.getElementById('update-msg').children.length,
        install: install.textContent, installDisabled: install.disabled,
        dismissDisabled: dismiss.disabled, box: [box.left, box.top, box.width, box.height],
        z: win.getComputedStyle(bar).zIndex};
"""

TOP_ELEMENT = "const e = doc.elementFromPoint(args[0], args[1]); return e && (e.id || e.closest('[id]').id);"


class HelpOverlay(page_harness.PageTestCase):
    def open(self, answers=None):
        page = self.load(answers=answers, wait_ready=True)
        self.assertFalse(page.run(OVERLAY)["visible"])
        self.assertEqual(page.run(OVERLAY)["display"], "none")
        page.click("help-btn")
        return page

    def test_the_reference_holds_every_text_in_order(self):
        page = self.open(answers={"get_platform": "windows"})
        overlay = page.run(OVERLAY)
        self.assertEqual((overlay["visible"], overlay["display"], overlay["direction"], overlay["z"],
                          overlay["overflow"]), (True, "flex", "column", "100", "auto"))
        self.assertEqual(overlay["box"], [0, 0, 760, 580])
        self.assertEqual(overlay["title"], "ORVANE — REFERENCE")
        sections = page.run(SECTIONS)
        expected = [WINDOWS_DEVICES if entry == "DEVICES" else entry for entry in REFERENCE]
        self.assertEqual([s["lines"] for s in sections], expected)
        self.assertEqual(sections[8]["id"], "devices-help-section")
        self.assertEqual(sections[4]["bold"], ["NEAR / FAR MODES", "NEAR:", "FAR:"])
        self.assertEqual(sections[8]["bold"], ["IN / OUT DEVICES", "IN:", "VB-Audio Cable", "CABLE Input",
                                               "IN", "OUT", "OUT:"])
        self.assertEqual(sections[8]["emphasis"], ["and"])
        self.assertEqual(page.errors(), [])

    def test_linux_explains_the_null_sink_route(self):
        page = self.open(answers={"get_platform": "linux"})
        devices = page.run(SECTIONS)[8]
        self.assertEqual(devices["lines"][0], "IN / OUT DEVICES")
        self.assertTrue(devices["lines"][1].startswith("IN: Select the app you want to capture"))
        self.assertIn("you hear it twice.", devices["lines"][1])
        self.assertTrue(any("pactl load-module module-null-sink" in line for line in devices["lines"]))
        self.assertTrue(any("sound settings" in line and "output" in line for line in devices["lines"]))
        self.assertEqual(devices["lines"][-1], WINDOWS_DEVICES[-1])
        self.assertNotIn("VB-Audio Cable", devices["bold"])

    def test_a_failed_platform_answer_counts_as_windows(self):
        for answer in (page_harness.Fail("no platform"), None, "macos"):
            with self.subTest(answer=answer):
                page = self.open(answers={"get_platform": answer})
                self.assertEqual(page.run(SECTIONS)[8]["lines"], WINDOWS_DEVICES)
        self.assertEqual(page.calls()[0]["command"], "get_platform")

    def test_only_the_two_close_buttons_close_it(self):
        page = self.open()
        page.run("doc.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
                 "doc.getElementById('help-title').click();")
        self.assertTrue(page.run(OVERLAY)["visible"])
        page.click("help-close")
        self.assertFalse(page.run(OVERLAY)["visible"])
        page.click("help-btn")
        self.assertEqual(page.run(TOP_ELEMENT, 760 - 20 - 12, 16 + 12), "help-close-x")
        page.click("help-close-x")
        self.assertFalse(page.run(OVERLAY)["visible"])


class UpdateBar(page_harness.PageTestCase):
    def test_an_announcement_shows_the_bar_over_the_header_until_dismissed(self):
        page = self.load(wait_ready=True)
        self.assertFalse(page.run(BAR)["shown"])
        page.emit("update-available", "2.0.0")
        bar = page.run(BAR)
        self.assertTrue(bar["shown"])
        self.assertEqual(bar["message"], "Update v2.0.0 is available.")
        self.assertEqual((bar["box"], bar["z"]), ([0, 0, 760, 36], "9999"))
        self.assertEqual(page.run(TOP_ELEMENT, 40, 20), "update-msg")
        page.click("help-btn")
        self.assertEqual(page.run(TOP_ELEMENT, 300, 20), "update-bar", "above the help overlay")
        self.assertEqual(page.run(TOP_ELEMENT, 300, 60), "help-overlay")

        page.click("update-dismiss-btn")
        self.assertFalse(page.run(BAR)["shown"])
        page.emit("update-available", "2.0.1")
        self.assertEqual((page.run(BAR)["shown"], page.run(BAR)["message"]), (True, "Update v2.0.1 is available."))
        page.emit("update-available", "2.0.2")
        self.assertEqual(page.run(BAR)["message"], "Update v2.0.2 is available.")

    def test_the_version_is_shown_as_text(self):
        page = self.load(wait_ready=True)
        page.emit("update-available", "<img src=x onerror=alert(1)>1.0.1")
        bar = page.run(BAR)
        self.assertEqual(bar["message"], "Update v<img src=x onerror=alert(1)>1.0.1 is available.")
        self.assertEqual(bar["markup"], 0)

    def test_install_failure_retry_and_nothing_to_install(self):
        page = self.load(answers={"install_update": page_harness.HOLD}, wait_ready=True)
        page.emit("update-available", "1.0.1")
        page.click("update-install-btn")
        bar = page.run(BAR)
        self.assertEqual((bar["install"], bar["installDisabled"], bar["dismissDisabled"]),
                         ("INSTALLING...", True, True))
        page.click("update-install-btn")
        page.click("update-dismiss-btn")
        self.assertTrue(page.run(BAR)["shown"], "neither button reacts while installing")
        installs = [i for i, c in enumerate(page.calls()) if c["command"] == "install_update"]
        self.assertEqual(len(installs), 1)
        self.assertEqual(page.calls()[installs[0]]["args"], {})

        page.release(installs[0], error="Download request failed with status: 404")
        bar = page.run(BAR)
        self.assertEqual(bar["message"], "Update failed: Download request failed with status: 404")
        self.assertEqual((bar["install"], bar["installDisabled"], bar["dismissDisabled"]), ("RETRY", False, False))

        page.click("update-install-btn")  # RETRY does what INSTALL does
        installs = [i for i, c in enumerate(page.calls()) if c["command"] == "install_update"]
        self.assertEqual(len(installs), 2)
        self.assertEqual(page.run(BAR)["install"], "INSTALLING...")
        page.release(installs[1], None)  # the fresh check found nothing newer
        bar = page.run(BAR)
        self.assertFalse(bar["shown"])
        self.assertEqual((bar["install"], bar["installDisabled"], bar["dismissDisabled"]), ("INSTALL", False, False))
        self.assertEqual(page.errors(), [])

    def test_without_the_bridge_the_bar_stays_hidden(self):
        page = self.load(bridge=False, wait_ready=True)
        page.click("update-install-btn")
        self.assertFalse(page.run(BAR)["shown"])
        self.assertEqual(page.run(BAR)["install"], "INSTALL", "the bar's script did not run")


if __name__ == "__main__":
    unittest.main()
