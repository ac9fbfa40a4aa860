"""Another application's clipboard on GNOME: a remote-desktop session of
mutter's that offers the types named on the command line (TYPE FILE ...),
serving each from its file. Prints "owner" once mutter has made the session
the owner, "replaced" when another client takes the clipboard."""
import os
import sys

from gi.repository import Gio, GLib

types = dict(zip(sys.argv[1::2], sys.argv[2::2]))
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
service = "org.gnome.Mutter.RemoteDesktop"
path = bus.call_sync(service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession", None,
                     GLib.VariantType("(o)"), 0, 5000).unpack()[0]


def call(method, args=None):
    return bus.call_with_unix_fd_list_sync(service, path, service + ".Session", method, args, None, 0, 5000, None)


owned = False


def signal(connection, sender, object_path, interface, name, parameters):
    global owned
    if name == "SelectionOwnerChanged":
        ours = parameters.unpack()[0].get("session-is-owner", False)
        if ours and not owned:
            print("owner", flush=True)
        elif owned and not ours:
            print("replaced", flush=True)
        owned = ours
    elif name == "SelectionTransfer":
        mime_type, serial = parameters.unpack()
        reply, fds = call("SelectionWrite", GLib.Variant("(u)", (serial,)))
        fd = fds.get(reply.unpack()[0])
        with open(types.get(mime_type, os.devnull), "rb") as source:
            data = memoryview(source.read())
        try:
            while data:
                data = data[os.write(fd, data):]
        except BrokenPipeError:
            pass
        os.close(fd)
        call("SelectionWriteDone", GLib.Variant("(ub)", (serial, True)))


bus.signal_subscribe(None, service + ".Session", None, path, None, Gio.DBusSignalFlags.NONE, signal)
call("Start")
call("EnableClipboard", GLib.Variant("(a{sv})", ({},)))
call("SetSelection", GLib.Variant("(a{sv})", ({"mime-types": GLib.Variant("as", list(types))},)))
GLib.MainLoop().run()
