#!/usr/bin/python3
"""Checks a published prototype on devservice's side against the preview it came from.

    stored_check.py STORE ROOT URL

STORE is devservice's store folder (devservice --store), ROOT the preview's root address and URL the
published prototype's web address. The prototype's folder below STORE is named by the last segment of
URL; every file in its "files" folder must be, byte for byte, what the preview serves at the same path,
and URL must serve the preview's start.html. Prints {"files", "bytes", "storage"} as JSON, or what
differs (exit 1)."""
import http.client
import json
import os
import sys
import time
import urllib.parse
import urllib.request


def main():
    store, root, url = sys.argv[1:4]
    segments = [s for s in urllib.parse.urlsplit(url).path.split("/") if s]
    if len(segments) < 4 or segments[0] != "project":
        print("not a prototype address: " + url)
        return 1
    folder = os.path.join(store, "prototypes", urllib.parse.unquote(segments[3]))
    files_dir = os.path.join(folder, "files")
    # devservice writes the folder on a thread of its own and moves it in place whole, a moment after
    # it answered the save.
    deadline = time.monotonic() + 120
    while not os.path.isdir(files_dir) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not os.path.isdir(files_dir):
        print("devservice stored no files for " + url + " (no " + files_dir + ")")
        return 1

    preview = urllib.parse.urlsplit(root)
    connection = http.client.HTTPConnection(preview.hostname, preview.port, timeout=30)

    def served(path):
        connection.request("GET", preview.path + urllib.parse.quote(path))
        answer = connection.getresponse()
        body = answer.read()
        return body if answer.status == 200 else None

    count, total, differ = 0, 0, []
    for base, _, names in os.walk(files_dir):
        for name in names:
            path = os.path.relpath(os.path.join(base, name), files_dir).replace(os.sep, "/")
            with open(os.path.join(base, name), "rb") as f:
                stored = f.read()
            count += 1
            total += len(stored)
            if served(path) != stored:
                differ.append(path)
    if differ:
        print("%d stored files differ from the preview's, e.g. %s" % (len(differ), sorted(differ)[:5]))
        return 1
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # loopback: never through a proxy
    with direct.open(url, timeout=30) as answer:
        published_start = answer.read()
    if published_start != served("start.html"):
        print(url + " does not serve the preview's start.html")
        return 1
    print(json.dumps({"files": count, "bytes": total, "storage": os.path.abspath(folder)}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
