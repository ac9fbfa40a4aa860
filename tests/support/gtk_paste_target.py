#!/usr/bin/python3
"""A GTK 3 window with an entry and a text view to paste into.

Prints "ready" once the window is active. Commands on stdin, one a line:
  focus entry|textview   focus that widget, prints "focused NAME"
  focus nothing          no widget has the focus (a paste goes nowhere), prints "focused nothing"
  text                   prints "text " + the focused widget's text as JSON
  clear                  empties both widgets, prints "cleared"
  copy TEXT              puts TEXT on the clipboard (GTK's text types), prints "copied"
  clipboard              prints "clipboard " + the clipboard's text as JSON (null if none)
Exits at the end of stdin.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Paste target")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    entry = Gtk.Entry()
    view = Gtk.TextView()
    view.set_size_request(400, 200)
    box.pack_start(entry, False, False, 0)
    box.pack_start(view, True, True, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    named = {"entry": entry, "textview": view}
    focused = [entry]

    def say(text):
        print(text, flush=True)

    def text_of(widget):
        if widget is entry:
            return entry.get_text()
        buffer = view.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if not words:
            return True
        if words[0] == "focus" and len(words) > 1 and words[1] in named:
            focused[0] = named[words[1]]
            focused[0].grab_focus()
            say("focused " + words[1])
        elif words == ["focus", "nothing"]:
            window.set_focus(None)
            say("focused nothing")
        elif words[0] == "text":
            say("text " + json.dumps(text_of(focused[0])))
        elif words[0] == "copy":
            Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(line[len("copy "):].rstrip("\n"), -1)
            say("copied")
        elif words[0] == "clipboard":
            say("clipboard " + json.dumps(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()))
        elif words[0] == "clear":
            entry.set_text("")
            view.get_buffer().set_text("")
            say("cleared")
        return True

    def when_active():
        if window.is_active():
            say("ready")
            GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, on_line)
            return False
        return True

    window.show_all()
    window.present()
    GLib.timeout_add(10, when_active)
    Gtk.main()


if __name__ == "__main__":
    main()
