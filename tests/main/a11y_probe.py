#!/usr/bin/python3
# Asks the accessibility bus about the window of the application named APP every 0.1 s and writes how
# long each answer took, one line "<seconds since start> <answer time in seconds>" in LOG, until killed.
# Only the application's own interface thread answers these questions: a frozen window answers late.
#   a11y_probe.py APP LOG
import sys
import time

import pyatspi

app_name, log_path = sys.argv[1], sys.argv[2]
start = time.monotonic()
with open(log_path, "a", buffering=1) as log:
    while True:
        asked = time.monotonic()
        try:
            found = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == app_name]
            if found:
                window = found[0][0]
                _ = [window[i].name for i in range(min(window.childCount, 5))]
                log.write("%.2f %.3f\n" % (asked - start, time.monotonic() - asked))
        except Exception as e:  # the window is not there yet, or has gone
            log.write("%.2f error %s\n" % (asked - start, type(e).__name__))
        time.sleep(0.1)
