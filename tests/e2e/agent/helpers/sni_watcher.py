#!/usr/bin/python3
# A stand-in for the desktop panel's status-notifier watcher, on the session bus of the test: it takes
# the item that registers, writes the item's menu (dbusmenu GetLayout, one "id label" line per entry,
# submenus indented) to OUT/layout, then sends a "clicked" event to each entry labelled in CLICKS (comma
# separated) in turn and ends. Between two clicks it waits (up to 10 s) for a visible window titled
# "Vornak.Net Agent" (the click before opens one), lists those windows in OUT/windows and saves the
# first, once drawn, as OUT/window.png.
# Usage: sni_watcher.py OUT CLICKS
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

out, clicks = sys.argv[1], sys.argv[2].split(",")
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""
items = []


def write(name, text):
    with open(os.path.join(out, name + ".tmp"), "w") as f:
        f.write(text)
    os.replace(os.path.join(out, name + ".tmp"), os.path.join(out, name))


def shown_windows():
    """The visible windows titled as the agent's, once there are any (up to 10 s)."""
    deadline = time.monotonic() + 10
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vornak.Net Agent"],
                               capture_output=True, text=True).stdout.split()
        if found or time.monotonic() >= deadline:
            return found
        time.sleep(0.05)


def save_drawn(window, path):
    """Saves the window as path once its program drew it (until then it shows one colour), up to 10 s."""
    deadline = time.monotonic() + 10
    while True:
        subprocess.run(["import", "-window", window, path])
        colours = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True).stdout
        if colours.strip() not in ("", "1") or time.monotonic() >= deadline:
            return
        time.sleep(0.1)


def layout_lines(node, depth, lines, ids):
    item_id, props, children = node
    label = props.get("label", "")
    kind = props.get("type", "")
    if depth > 0:
        lines.append("  " * (depth - 1) + ("-" if kind == "separator" else label))
        ids[label] = item_id
    for child in children:
        layout_lines(child, depth + 1, lines, ids)


def item_registered(sender, path):
    try:
        read_and_click(sender, path)
    finally:
        loop.quit()


def read_and_click(sender, path):
    props = bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None, 0, 5000, None).unpack()[0]
    write("item", "id=%s\ntitle=%s\nicon=%s\n" % (props.get("Id"), props.get("Title"), props.get("IconName")))
    menu = props["Menu"]
    # The menu is filled once the agent has drawn it: ask until it holds "Exit".
    for _ in range(100):
        layout = bus.call_sync(sender, menu, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None).unpack()[1]
        lines, ids = [], {}
        layout_lines(layout, 0, lines, ids)
        if all(c in ids for c in clicks):
            break
        GLib.usleep(100000)
    write("layout", "\n".join(lines) + "\n")
    for n, click in enumerate(clicks):
        if n > 0:
            found = shown_windows()
            write("windows", "\n".join(found) + "\n")
            if found:
                save_drawn(found[0], os.path.join(out, "window.png"))
        try:
            bus.call_sync(sender, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (ids[click], "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000,
                          None)
        except GLib.Error:
            pass  # "Exit" may end the agent before it answers
    loop.quit()


def method(connection, sender, path, interface, name, params, invocation):
    if name == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        item_path = service if service.startswith("/") else "/StatusNotifierItem"
        items.append(sender + item_path)
        invocation.return_value(None)
        GLib.idle_add(lambda: item_registered(sender, item_path))
    else:
        invocation.return_value(None)


def get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], method, get_property, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: write("ready", ""), None)
GLib.timeout_add_seconds(40, loop.quit)  # the test waits up to 45 seconds for the session
loop.run()
