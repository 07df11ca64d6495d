#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the desktop portal on a private session bus, for the hot key tests.

Usage: fake-portal.py BUS_ADDRESS MODE LOG

It owns org.freedesktop.portal.Desktop and, unless MODE is "absent", serves the
GlobalShortcuts interface the way xdg-desktop-portal does: CreateSession and
BindShortcuts answer with a request path at once and give their results later as
the Response signal of that request. MODE "bind" grants every shortcut asked for,
"refuse" answers BindShortcuts as a user who pressed Cancel (response 1).
The test presses a bound shortcut through org.corvella.FakePortal.Press(id), which
sends Activated and Deactivated. Every call is written to LOG, one line each,
after a first line "ready" once the name is owned.
"""
import sys

from gi.repository import Gio, GLib

ADDRESS, MODE, LOG = sys.argv[1:4]
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.corvella.FakePortal">
    <method name="Press">
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(INTERFACES)

bus = Gio.DBusConnection.new_for_address_sync(
    ADDRESS,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None,
    None,
)
sessions = {}  # session path -> (client's bus name, bound shortcut ids)


def log(line):
    with open(LOG, "a") as f:
        f.write(line + "\n")


def request_path(sender, token):
    return "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)


def respond(sender, path, response, results):
    # Later, as the real portal does: the method's reply goes out first.
    def send():
        bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                        GLib.Variant("(ua{sv})", (response, results)))
        return False

    GLib.timeout_add(50, send)


def on_session_call(connection, sender, path, interface, method, params, invocation):
    log("Close %s" % path)
    sessions.pop(path, None)
    invocation.return_value(None)


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "CreateSession":
        options = params.unpack()[0]
        session = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        request = request_path(sender, options["handle_token"])
        sessions[session] = (sender, [])
        bus.register_object(session, NODE.lookup_interface("org.freedesktop.portal.Session"),
                            on_session_call, None, None)
        log("CreateSession")
        invocation.return_value(GLib.Variant("(o)", (request,)))
        respond(sender, request, 0, {"session_handle": GLib.Variant("s", session)})
    elif method == "BindShortcuts":
        session, shortcuts, parent, options = params.unpack()
        request = request_path(sender, options["handle_token"])
        for shortcut_id, props in shortcuts:
            log("BindShortcuts %s %s %s" % (shortcut_id, props.get("preferred_trigger"), props.get("description")))
        invocation.return_value(GLib.Variant("(o)", (request,)))
        if MODE == "refuse" or session not in sessions:
            respond(sender, request, 1, {})
            return
        sessions[session][1].extend(s[0] for s in shortcuts)
        bound = [(s[0], {"description": GLib.Variant("s", s[1].get("description", "")),
                         "trigger_description": GLib.Variant("s", "Ctrl+Alt+R")}) for s in shortcuts]
        respond(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
    elif method == "Press":
        shortcut_id = params.unpack()[0]
        log("Press %s" % shortcut_id)
        for session, (client, bound) in sessions.items():
            if shortcut_id in bound:
                for signal in ("Activated", "Deactivated"):
                    bus.emit_signal(client, PATH, SHORTCUTS, signal,
                                    GLib.Variant("(osta{sv})", (session, shortcut_id, 0, {})))
        invocation.return_value(None)


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


if MODE != "absent":
    bus.register_object(PATH, NODE.lookup_interface(SHORTCUTS), on_call, on_get, None)
bus.register_object(PATH, NODE.lookup_interface("org.corvella.FakePortal"), on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: log("ready"), lambda *a: sys.exit("name not owned"))
GLib.MainLoop().run()
