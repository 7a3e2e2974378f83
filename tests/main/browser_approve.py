#!/usr/bin/env python3
"""A stand-in for the user's browser in tests: opens the address it is given in headless Chromium and
presses the page's approve button ("允许"), as a user signing in would. Drives Chromium through its
DevTools pipe (commands on file descriptor 3, answers on 4, each message ended by a NUL byte)."""
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time

CHROMIUM = os.environ.get("TESSRA_TEST_CHROMIUM", "/usr/bin/chromium")
PRESS_APPROVE = """(() => {
  const b = document.querySelector('button[value=approve]');
  if (!b) return false;
  b.click();
  return true;
})()"""


class DevTools:
    def __init__(self, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def pipes():
            # Moved out of the way first: a pipe may already sit on 3 or 4, where dup2 would keep its
            # close-on-exec flag.
            r = fcntl.fcntl(to_chrome_r, fcntl.F_DUPFD, 10)
            w = fcntl.fcntl(from_chrome_w, fcntl.F_DUPFD, 10)
            os.dup2(r, 3)
            os.dup2(w, 4)

        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.next_id = 0
        self.pending = b""

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.from_chrome, 65536)
                if not chunk:
                    raise RuntimeError("Chromium closed its DevTools pipe")
                self.pending += chunk
            raw, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def main():
    address = sys.argv[1]
    with tempfile.TemporaryDirectory() as profile:
        chrome = DevTools(profile)
        try:
            target = chrome.call("Target.createTarget", {"url": address})["targetId"]
            session = chrome.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                result = chrome.call("Runtime.evaluate", {"expression": PRESS_APPROVE, "returnByValue": True}, session)
                if result.get("result", {}).get("value") is True:
                    time.sleep(2)  # the form's answer
                    return 0
                time.sleep(0.2)
            print("no approve button on " + address, file=sys.stderr)
            return 1
        finally:
            chrome.close()


if __name__ == "__main__":
    sys.exit(main())
