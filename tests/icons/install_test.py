"""The program as `cmake --install` lays it out, and the icon its real window shows."""
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "window"))
import harness  # noqa: E402

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.environ.get("ORVANE_BUILD_DIR")
        if not build:
            raise unittest.SkipTest("ORVANE_BUILD_DIR does not name the build to install")
        cls.prefix = tempfile.mkdtemp(prefix="orvane-install-")
        result = subprocess.run(["cmake", "--install", build, "--prefix", cls.prefix],
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.share = os.path.join(cls.prefix, "share")
        entries = os.listdir(os.path.join(cls.share, "applications"))
        cls.entry_path = os.path.join(cls.share, "applications", entries[0])
        cls.entry = desktop_entry(cls.entry_path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_the_entry_is_valid_and_starts_the_installed_program(self):
        result = subprocess.run(["desktop-file-validate", self.entry_path], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        self.assertEqual(os.listdir(os.path.join(self.share, "applications")),
                         [self.entry["StartupWMClass"] + ".desktop"])
        self.assertEqual(self.entry["Name"], "ORVANE")
        self.assertEqual(self.entry["Type"], "Application")
        program = os.path.join(self.prefix, "bin", self.entry["Exec"].split()[0])
        self.assertTrue(os.access(program, os.X_OK), program)
        self.assertEqual(os.path.basename(program), "orvane")

    def test_the_entry_names_an_icon_of_every_size_in_the_hicolor_theme(self):
        name = self.entry["Icon"]
        self.assertNotIn("/", name)  # a theme name, not a path
        theme = os.path.join(self.share, "icons", "hicolor")
        for size in SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(theme, f"{size}x{size}", "apps", name + ".png")),
                                 (size, size))
        with open(os.path.join(theme, "scalable", "apps", name + ".svg"), encoding="utf-8") as f:
            self.assertIn("<svg", f.read())


class WindowIcon(harness.WindowTestCase):
    def test_the_window_shows_the_icon_at_every_size_and_the_class_the_entry_names(self):
        entry = desktop_entry(os.path.join(TOP, "icons", "orvane.desktop"))
        window = self.window.x_window_id("ORVANE_DESKTOP")
        icons = self.window.x("xprop", "-len", "100000000", "-id", window, "_NET_WM_ICON")
        sizes = sorted(int(part.split(" x ")[0]) for part in icons.split("Icon (")[1:])
        self.assertEqual(sizes, SIZES)
        wm_class = self.window.x("xprop", "-id", window, "WM_CLASS")
        instance = wm_class.split("=", 1)[1].split(",")[0].strip().strip('"')
        self.assertEqual(instance, entry["StartupWMClass"])
        self.assertEqual(entry["Icon"], entry["StartupWMClass"])


if __name__ == "__main__":
    unittest.main()
