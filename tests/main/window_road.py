#!/usr/bin/python3
"""Takes TessraDrop's window along the road a user takes, with real input only: every control is found
by its accessible name and role through AT-SPI (as a screen reader finds it) and pressed with xdotool at
its place on the screen. A screenshot of every screen passed goes to the output folder.

    window_road.py PID OUT STATE_FILE DEVSERVICE_LOG COUNT [--cancel]

Signs in ("网页授权登录"; the browser approves), chooses the project and the folder given in ROAD_PROJECT
and ROAD_FOLDER (defaults "官网改版", "首页"), waits until COUNT previews are listed, then uploads them one
at a time in the order of their addresses: only that preview ticked, "上传原型" pressed, the progress
screen watched, the result screen reached, its link copied ("复制链接…", read back from the clipboard)
and "返回原型列表" pressed. Prints one JSON line per prototype: {"name", "seconds", "url"}, seconds
counted from the press on "上传原型" to the result screen. With --cancel, the first preview's upload is
cancelled ("取消上传") once its bytes flow, and the line is {"name", "cancelled": true}.

Waits are bounded and end as soon as what they wait for shows; a wait that runs out prints what the
window showed and exits 1."""
import functools
import json
import os
import subprocess
import sys
import time

import pyatspi

POLL = 0.05
RESULT_TITLES = ("上传成功", "部分上传完成", "上传未完成", "上传已取消")


class Failure(Exception):
    pass


class Control:
    """One accessible control as found by a walk: its name and role at once, its states and place when
    first asked (fewer calls into the program while a wait polls); a control gone by then has none."""

    def __init__(self, node):
        self.node = node
        self.name = node.name or ""
        self.role = node.getRole()

    @functools.cached_property
    def _states(self):
        try:
            return self.node.getState()
        except Exception:
            return None

    def _has(self, *states):
        return self._states is not None and any(self._states.contains(state) for state in states)

    @property
    def enabled(self):
        return self._has(pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE)

    @property
    def checked(self):
        return self._has(pyatspi.STATE_CHECKED)

    @property
    def offscreen(self):
        return not self._has(pyatspi.STATE_SHOWING)

    @functools.cached_property
    def _box(self):
        try:
            box = self.node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return box.x, box.y, box.width, box.height
        except Exception:
            return 0, 0, 0, 0

    x = property(lambda self: self._box[0])
    y = property(lambda self: self._box[1])
    width = property(lambda self: self._box[2])
    height = property(lambda self: self._box[3])

    def center(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def inside(self, other):
        cx, cy = self.center()
        return other.x <= cx < other.x + other.width and other.y <= cy < other.y + other.height


class Window:
    def __init__(self, pid, out):
        self.pid, self.out, self.shots, self.unencoded = pid, out, 0, []
        self.trouble = ""  # the last error met while reading the controls

    def windows(self):
        app = next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == self.pid), None)
        return [w for w in app if w is not None] if app is not None else []

    def controls(self):
        """Every control of every window of the program (the main window and open popups). A control
        that goes away while it is read is left out."""
        found = []

        def walk(node, depth):
            for i in range(node.childCount):
                try:
                    child = node.getChildAtIndex(i)
                    if child is None:
                        continue
                    found.append(Control(child))
                    if depth < 4 and child.childCount > 0:
                        walk(child, depth + 1)  # a popup window sits below the window that opened it
                except Exception as e:
                    self.trouble = "%s: %s" % (type(e).__name__, e)

        try:
            for window in self.windows():
                walk(window, 0)
        except Exception as e:
            self.trouble = "%s: %s" % (type(e).__name__, e)
        return found

    def wait(self, what, seconds, check):
        """Polls `check(controls)` until it returns something true; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            controls = self.controls()
            got = check(controls)
            if got:
                return got
            if time.monotonic() > deadline:
                seen = ["%s %s%s" % (c.node.getRoleName(), c.name, "" if c.enabled else " (disabled)") for c in controls if c.name]
                raise Failure("%s: not within %d s; the window showed %s; last read error: %s" % (what, seconds, seen, self.trouble))
            time.sleep(POLL)

    def press(self, control):
        x, y = control.center()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)

    def shot(self, name, encode_later=False):
        """A screenshot of the screen around the program's windows (an open popup included). With
        `encode_later` only the pixels are taken now, and `encode_shots` makes the PNG: a shot taken
        while an upload is timed then costs the machine little."""
        self.shots += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shots, name))
        crop = []
        try:
            boxes = [w.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for w in self.windows()]
            boxes = [b for b in boxes if b.width > 0 and b.height > 0]
            if boxes:
                left, top = max(0, min(b.x for b in boxes)), max(0, min(b.y for b in boxes))
                right, bottom = max(b.x + b.width for b in boxes), max(b.y + b.height for b in boxes)
                crop = ["-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage"]
        except Exception:  # the whole screen, then
            crop = []
        taken = path[:-len(".png")] + ".xwd" if encode_later else path
        subprocess.run(["import", "-window", "root"] + crop + [taken], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if encode_later:
            self.unencoded.append(taken)

    def encode_shots(self):
        for taken in self.unencoded:
            subprocess.run(["convert", taken, taken[:-len(".xwd")] + ".png"], check=True)
            os.remove(taken)
        self.unencoded = []


def named(controls, name, role=None, enabled=None):
    for c in controls:
        if c.name == name and (role is None or c.role == role) and (enabled is None or c.enabled == enabled):
            return c
    return None


def starting(controls, prefix, role):
    return next((c for c in controls if c.role == role and c.name.startswith(prefix)), None)


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def sign_in(w, state_file, devservice_log):
    button = w.wait("the login screen", 60, lambda cs: named(cs, "网页授权登录", pyatspi.ROLE_PUSH_BUTTON, True))
    w.shot("login")

    def polled():
        with open(devservice_log, errors="replace") as f:
            return "/auth/remote-login" in f.read()

    # A press before the first frame is laid out finds nothing: pressed again until the login's first
    # poll reaches the service.
    for _ in range(6):
        w.press(button)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and not polled():
            time.sleep(POLL)
        if polled():
            break
        button = named(w.controls(), "网页授权登录", pyatspi.ROLE_PUSH_BUTTON, True) or button
    if not polled():
        raise Failure("pressing 网页授权登录 started no login")
    w.shot("login-pending")

    def signed_in(_):
        state = read_json(state_file)
        return state.get("auth", {}).get("token") and state.get("selection", {}).get("teamId")

    w.wait("the signed-in main screen", 60, signed_in)
    w.wait("the main screen", 30, lambda cs: named(cs, "上传原型", pyatspi.ROLE_PUSH_BUTTON))


def choose_destination(w, project, folders):
    def project_button(cs):
        row = named(cs, "项目")
        if row is None:
            return None
        return next((c for c in cs if c.role == pyatspi.ROLE_PUSH_BUTTON and c.inside(row) and c.enabled), None)

    # The project list may still be loading: its popup is opened again until the project is listed.
    def chosen(cs):
        button = project_button(cs)
        return button if button is not None and button.name == project else None

    deadline = time.monotonic() + 60
    while not chosen(w.controls()):
        button = w.wait("the project button", 30, project_button)
        w.press(button)
        entry = w.wait("the project list", 10, lambda cs: named(cs, project, pyatspi.ROLE_LIST_ITEM))
        w.shot("project-list")
        w.press(entry)
        time.sleep(0.2)
        if time.monotonic() > deadline:
            raise Failure("the project %s could not be chosen" % project)
    w.wait("the chosen project", 30, chosen)

    field = w.wait("the folder field", 30, lambda cs: named(cs, "选择文件夹", pyatspi.ROLE_PUSH_BUTTON, True))
    w.press(field)
    for name in folders:
        entry = w.wait("the folder " + name, 30, lambda cs: named(cs, name, pyatspi.ROLE_PUSH_BUTTON, True))
        w.shot("folders")
        w.press(entry)
    confirm = w.wait("the folder's confirm button", 30, lambda cs: named(cs, "选择此文件夹", pyatspi.ROLE_PUSH_BUTTON, True))
    w.shot("folder-chosen")
    w.press(confirm)
    w.wait("the main screen with the folder " + folders[-1], 30,
           lambda cs: named(cs, "上传原型", pyatspi.ROLE_PUSH_BUTTON) and named(cs, folders[-1], pyatspi.ROLE_LABEL))


def previews(w, count):
    """The preview rows once all `count` are listed and the scan has ended, in the order of their addresses."""

    def listed(cs):
        rows = [c for c in cs if c.role == pyatspi.ROLE_CHECK_BOX]
        refresh = named(cs, "重新检测", pyatspi.ROLE_PUSH_BUTTON)
        return len(rows) == count and refresh is not None and refresh.enabled and [r.name for r in rows]

    return w.wait("%d previews listed" % count, 90, listed)


def tick_only(w, name):
    """Ticks the row `name` and unticks every other, scrolling the list to reach rows out of sight."""
    for _ in range(200):
        cs = w.controls()
        rows = [c for c in cs if c.role == pyatspi.ROLE_CHECK_BOX]
        wrong = [r for r in rows if r.checked != (r.name == name)]
        if not wrong:
            return
        row = wrong[0]
        visible = [r for r in rows if not r.offscreen]
        if row.offscreen and visible:
            # The wheel over the list, towards the row.
            x, y = visible[0].center()
            down = row.y > visible[-1].y
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "5" if down else "4"], check=True)
        else:
            w.press(row)
        time.sleep(0.1)
    raise Failure("could not tick only " + name)


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", "replace").strip() if done.returncode == 0 else ""


def upload(w, name, slug, cancel):
    tick_only(w, name)
    button = w.wait("上传原型 enabled", 30, lambda cs: named(cs, "上传原型", pyatspi.ROLE_PUSH_BUTTON, True))
    w.shot(slug + "-ready")
    started = time.monotonic()
    w.press(button)

    def result(cs):
        return any(named(cs, t, pyatspi.ROLE_LABEL) for t in RESULT_TITLES) and named(cs, "返回原型列表", pyatspi.ROLE_PUSH_BUTTON)

    def progress(cs):
        # The progress screen: its cancel button, and the progress ring as a progress bar where it is one.
        return named(cs, "取消上传", pyatspi.ROLE_PUSH_BUTTON) or any(c.role == pyatspi.ROLE_PROGRESS_BAR for c in cs)

    seen = w.wait("the progress or the result screen", 60, lambda cs: ("result" if result(cs) else "progress" if progress(cs) else None))
    if seen == "progress":
        w.shot(slug + "-progress", encode_later=True)
    if cancel:
        if seen != "progress":
            raise Failure("the upload ended before it could be cancelled")
        # Midway: once the status line names the file being sent ("正在上传 " and its name).
        w.wait("the upload's bytes flowing", 120,
               lambda cs: any(c.role == pyatspi.ROLE_LABEL and "正在上传 " in c.name for c in cs))
        w.shot(slug + "-uploading")
        cancel_button = w.wait("取消上传 enabled", 30, lambda cs: named(cs, "取消上传", pyatspi.ROLE_PUSH_BUTTON, True))
        w.press(cancel_button)
        w.wait("the cancelled result", 60, lambda cs: named(cs, "上传已取消", pyatspi.ROLE_LABEL))
        w.shot(slug + "-cancelled")
        back = w.wait("返回原型列表", 10, lambda cs: named(cs, "返回原型列表", pyatspi.ROLE_PUSH_BUTTON, True))
        w.press(back)
        return {"name": name, "cancelled": True}

    cs = w.wait("the result screen", int(os.environ.get("ROAD_UPLOAD_LIMIT", "600")), lambda cs: cs if result(cs) else None)
    seconds = time.monotonic() - started
    if not named(cs, "上传成功", pyatspi.ROLE_LABEL):
        w.shot(slug + "-result")
        texts = [c.name for c in cs if c.role == pyatspi.ROLE_LABEL]
        raise Failure("the upload of %s did not succeed: %s" % (name, texts))
    w.shot(slug + "-result")
    url = ""
    copy = starting(cs, "复制链接", pyatspi.ROLE_PUSH_BUTTON)
    if copy is not None:
        w.press(copy)
        w.wait("the copied mark", 10, lambda cs: starting(cs, "已复制", pyatspi.ROLE_PUSH_BUTTON))
        w.shot(slug + "-copied")
        deadline = time.monotonic() + 10
        while not url.startswith("http") and time.monotonic() < deadline:
            url = clipboard()
            time.sleep(POLL)
        if not url.startswith("http"):
            raise Failure("复制链接 put no address on the clipboard")
    else:
        # A result page without a copy button: the address is the text shown under the prototype's name.
        print("note: the result screen has no 复制链接 button; the address is read from the screen", file=sys.stderr)
        url = next((c.name for c in cs if c.role == pyatspi.ROLE_LABEL and c.name.startswith("http")), "")
    back = named(cs, "返回原型列表", pyatspi.ROLE_PUSH_BUTTON)
    w.press(back)
    w.wait("the main screen again", 30, lambda cs: named(cs, "上传原型", pyatspi.ROLE_PUSH_BUTTON))
    return {"name": name, "seconds": round(seconds, 2), "url": url}


def main():
    args = [a for a in sys.argv[1:] if a != "--cancel"]
    cancel = "--cancel" in sys.argv[1:]
    pid, out, state_file, devservice_log, count = int(args[0]), args[1], args[2], args[3], int(args[4])
    project = os.environ.get("ROAD_PROJECT", "官网改版")
    folders = [f for f in os.environ.get("ROAD_FOLDER", "首页").split("/") if f]
    w = Window(pid, out)
    try:
        sign_in(w, state_file, devservice_log)
        w.shot("main")
        choose_destination(w, project, folders)
        names = previews(w, count)
        w.shot("previews")
        for i, name in enumerate(names[:1] if cancel else names):
            print(json.dumps(upload(w, name, "prototype%d" % (i + 1), cancel), ensure_ascii=False), flush=True)
            w.encode_shots()
    except Failure as e:
        w.encode_shots()
        w.shot("failed")
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
