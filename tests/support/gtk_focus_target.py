#!/usr/bin/python3
"""A GTK 3 window with one widget of each kind the focus probe tells apart.

Reads widget names from stdin, one a line, focuses that widget and prints
"focused NAME" once GTK reports the focus there (or "no NAME"). Prints
"ready" once the window is active. Exits at the end of stdin.

Usage: gtk_focus_target.py [FILLER]: FILLER buttons ahead of the widgets
make a larger tree (default 0).
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def widgets():
    combo = Gtk.ComboBoxText.new_with_entry()
    combo.append_text("one")
    password = Gtk.Entry(visibility=False)
    read_only = Gtk.Entry(editable=False, text="fixed")
    slider = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 10, 1)
    view = Gtk.TextView()
    view.set_size_request(200, 60)
    return {
        "entry": Gtk.Entry(),
        "textview": view,
        "combo": combo,
        "search": Gtk.SearchEntry(),
        "password": password,
        "spin": Gtk.SpinButton.new_with_range(0, 10, 1),
        "slider": slider,
        "button": Gtk.Button(label="Press"),
        "label": Gtk.Label(label="Selectable", selectable=True),
        "readonly": read_only,
    }


def focus_target(named, name):
    widget = named[name]
    return widget.get_child() if isinstance(widget, Gtk.ComboBox) else widget


def main():
    app = Gtk.Application(application_id="org.hark.FocusTarget")
    named = {}

    def say(text):
        print(text, flush=True)

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            app.quit()
            return False
        name = line.strip()
        if name not in named:
            say("no " + name)
            return True
        target = focus_target(named, name)
        target.grab_focus()

        def confirm(attempts=[0]):
            attempts[0] += 1
            if target.has_focus() or attempts[0] > 200:
                say(("focused " if target.has_focus() else "no ") + name)
                return False
            return True

        GLib.timeout_add(5, confirm)
        return True

    def on_activate(application):
        window = Gtk.ApplicationWindow(application=application, title="Focus target")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        filler = Gtk.FlowBox()
        for i in range(int(sys.argv[1]) if len(sys.argv) > 1 else 0):
            filler.add(Gtk.Button(label=str(i)))
        box.pack_start(filler, False, False, 0)
        named.update(widgets())
        for widget in named.values():
            box.pack_start(widget, False, False, 0)
        window.add(box)
        window.show_all()
        window.present()

        def when_active():
            if window.is_active():
                say("ready")
                GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, on_line)
                return False
            return True

        GLib.timeout_add(10, when_active)

    app.connect("activate", on_activate)
    app.run([])


if __name__ == "__main__":
    main()
