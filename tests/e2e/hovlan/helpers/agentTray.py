#!/usr/bin/python3
"""The desktop panel of a test's login, on the session bus of dbus-run-session, for the vnagent program
it starts: it stands in for the status-notifier watcher, takes the agent's tray item, and opens the
agent's settings window whenever the test asks, reading what the window shows as a screen reader does.

usage: agentTray.py OUT AGENT [ARGS...]

Starts AGENT with ARGS (its accessibility bridge on: NO_AT_BRIDGE is left out of its environment) once
the watcher's name is taken, and ends with the agent's exit code when the agent ends. Each time the
file OUT/ask-N appears (N = 1, 2, ... in turn), it clicks "Details..." in the item's menu, waits (up to
20 s) until the settings window shows its rows, writes the texts of its labels, one a line, to
OUT/shown-N, saves the screen as OUT/shown-N.png, closes the window with Escape and waits until it is
gone.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

out, command = sys.argv[1], sys.argv[2:]
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
state = {"agent": None, "item": None, "asked": 0, "code": 1}
TITLE = "Vornak.Net Agent"

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def watcher_call(connection, sender, path, interface, name, params, invocation):
    if name == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        state["item"] = (sender, service if service.startswith("/") else "/StatusNotifierItem")
    invocation.return_value(None)


def watcher_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", ["".join(state["item"])] if state["item"] else [])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def start_agent(*_):
    env = {k: v for k, v in os.environ.items() if k != "NO_AT_BRIDGE"}
    state["agent"] = subprocess.Popen(command, env=env)


def click_details():
    sender, path = state["item"]
    props = bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None, 0, 5000, None).unpack()[0]
    menu = props["Menu"]
    layout = bus.call_sync(sender, menu, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
    for item_id, item_props, _ in layout[2]:
        if item_props.get("label") == "Details...":
            bus.call_sync(sender, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000, None)
            return True
    return False


def labels(node, texts):
    try:
        if node.get_role() == Atspi.Role.LABEL and node.get_name():
            texts.append(node.get_name())
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child:
                labels(child, texts)
    except GLib.Error:
        pass  # a widget that went meanwhile


def window_texts():
    """The label texts of the agent's settings window; None while it does not show its rows."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if not app or app.get_name() != "vnagent":
            continue
        for j in range(app.get_child_count()):
            frame = app.get_child_at_index(j)
            if not frame or frame.get_name() != TITLE:
                continue
            texts = []
            labels(frame, texts)
            # The last row drawn is the link to the logs.
            if any(t.startswith("Application logs") for t in texts):
                return texts
    return None


def shown_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def answer(n):
    deadline = time.monotonic() + 20
    texts = None
    if click_details():
        while texts is None and time.monotonic() < deadline:
            time.sleep(0.1)
            texts = window_texts()
    with open(os.path.join(out, "shown-%d.tmp" % n), "w") as f:
        f.write("\n".join(texts or []) + "\n")
    window = shown_window()
    subprocess.run(["import", "-window", "root", os.path.join(out, "shown-%d.png" % n)])
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"])
        while shown_window() and time.monotonic() < deadline:
            time.sleep(0.1)
    os.replace(os.path.join(out, "shown-%d.tmp" % n), os.path.join(out, "shown-%d" % n))


def poll():
    agent = state["agent"]
    if agent and agent.poll() is not None:
        code = agent.returncode
        state["code"] = code if code >= 0 else 128 - code
        loop.quit()
        return False
    if state["item"] and os.path.exists(os.path.join(out, "ask-%d" % (state["asked"] + 1))):
        state["asked"] += 1
        answer(state["asked"])
    return True


bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(WATCHER).interfaces[0], watcher_call,
                    watcher_property, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, start_agent, None)
GLib.timeout_add(200, poll)
loop.run()
sys.exit(state["code"])
