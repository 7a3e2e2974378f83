#!/usr/bin/python3
# A Secret Service for tests, on the session bus it is started on, that behaves like a troubled desktop
# keyring:
#   hang     registers the name and never answers a call
#   delay N  answers every call N seconds late (longer than D-Bus's 25 s wait: the caller gives up)
#   refuse   holds no keys; creating the default keyring asks through a prompt that the user dismisses
# Every call is appended to LOG as one line "<member>" when it arrives; "ready" once the name is owned.
#   fake_secret_service.py LOG MODE [N]
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

log_path, mode = sys.argv[1], sys.argv[2]
delay = float(sys.argv[3]) if mode == "delay" else 0.0
SERVICE = "org.freedesktop.Secret.Service"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPS = "org.freedesktop.DBus.Properties"


def note(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")


def answer(ok, *values):
    """Replies as the mode says: never, late, or at once."""
    if mode == "hang":
        return
    if mode == "delay":
        GLib.timeout_add(int(delay * 1000), lambda: (ok(*values), False)[1])
        return
    ok(*values)


class Prompt(dbus.service.Object):
    @dbus.service.method(PROMPT, in_signature="s", out_signature="")
    def Prompt(self, window_id):
        note("Prompt")
        # The user closes the "choose a password for the new keyring" dialog.
        GLib.timeout_add(50, lambda: (self.Completed(True, dbus.ObjectPath("/", variant_level=1)), False)[1])

    @dbus.service.method(PROMPT, in_signature="", out_signature="")
    def Dismiss(self):
        note("Dismiss")

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/secrets")
        self.bus = bus
        self.prompts = 0

    def _call(self, name, ok, *values):
        note(name)
        answer(ok, *values)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v", async_callbacks=("ok", "err"))
    def Get(self, interface, prop, ok, err):
        self._call("Get", ok, dbus.Array([], signature="o", variant_level=1))

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}", async_callbacks=("ok", "err"))
    def GetAll(self, interface, ok, err):
        self._call("GetAll", ok, {"Collections": dbus.Array([], signature="o")})

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo", async_callbacks=("ok", "err"))
    def OpenSession(self, algorithm, data, ok, err):
        if algorithm != "plain":
            note("OpenSession " + algorithm)
            if mode != "hang":
                err(dbus.exceptions.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported"))
            return
        self._call("OpenSession", ok, dbus.String("", variant_level=1), dbus.ObjectPath("/org/freedesktop/secrets/session/1"))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao", async_callbacks=("ok", "err"))
    def SearchItems(self, attributes, ok, err):
        self._call("SearchItems", ok, dbus.Array([], signature="o"), dbus.Array([], signature="o"))

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o", async_callbacks=("ok", "err"))
    def ReadAlias(self, name, ok, err):
        self._call("ReadAlias", ok, dbus.ObjectPath("/"))

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo", async_callbacks=("ok", "err"))
    def CreateCollection(self, properties, alias, ok, err):
        self.prompts += 1
        path = "/org/freedesktop/secrets/prompt/%d" % self.prompts
        Prompt(self.bus, path)
        self._call("CreateCollection", ok, dbus.ObjectPath("/"), dbus.ObjectPath(path))


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
service = Service(bus)
name = dbus.service.BusName("org.freedesktop.secrets", bus)
note("ready")
GLib.MainLoop().run()
