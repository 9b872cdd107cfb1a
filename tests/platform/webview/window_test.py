"""The window layer in a real window: the test host under Xvfb, driven by WebKitWebDriver."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window"))
import harness  # noqa: E402


class CommandsAndEvents(harness.WindowTestCase):
    def test_smoke(self):
        print(self.window.url(), self.window.invoke("sample"))


if __name__ == "__main__":
    unittest.main()
