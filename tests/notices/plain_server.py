#!/usr/bin/python3
"""A small notification server for the tests: it owns org.freedesktop.Notifications on the
session bus, announces only the capabilities it is given (no body-markup unless asked), and
writes every call it gets as a JSON line, so a test can read exactly what a client sent.
Its ids start at 1, as a restarted server's do. `gdbus call ... com.duskvaneos.TestServer.Click
ID` makes it send ActionInvoked(ID, "default") as a click on that notice would.

    plain_server.py LOG CAPABILITY...
"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="com.duskvaneos.TestServer">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
log_path, capabilities = sys.argv[1], sys.argv[2:]
next_id = 1


def record(**entry):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")


def emit(connection, member, parameters):
    connection.emit_signal(None, PATH, "org.freedesktop.Notifications", member, parameters)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global next_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("plain", "tests", "1", "1.2")))
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
        notice = replaces or next_id
        if not replaces:
            next_id += 1
        record(call="Notify", id=notice, replaces=replaces, summary=summary, body=body, actions=actions,
               timeout=timeout, urgency=hints.get("urgency"))
        invocation.return_value(GLib.Variant("(u)", (notice,)))
    elif method == "CloseNotification":
        (notice,) = parameters.unpack()
        record(call="CloseNotification", id=notice)
        invocation.return_value(None)
        emit(connection, "NotificationClosed", GLib.Variant("(uu)", (notice, 3)))
    elif method == "Click":
        (notice,) = parameters.unpack()
        invocation.return_value(None)
        emit(connection, "ActionInvoked", GLib.Variant("(us)", (notice, "default")))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    for interface in node.interfaces:
        bus.register_object(PATH, interface, on_call, None, None)
    loop = GLib.MainLoop()

    def owned(*_):
        record(call="owned", name=bus.get_unique_name())

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   owned, lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


main()
