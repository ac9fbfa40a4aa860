#!/usr/bin/python3
"""A GTK 3 window with one multi-line text view (or, with --entry, a one-line
entry), the target of a dictation,
and the user's clipboard: it can own CLIPBOARD with any targets and bytes,
and check that the clipboard offers exactly those again.

Prints "ready" once the window is active and the text view has the focus,
then "text JSON" (the whole text as a JSON string) whenever the text
changes. Reads commands from stdin, one a line, and answers each:

  clear                      empties the text view, after -> "cleared"
                             the keys pressed before
  own TARGET=FILE ...        owns CLIPBOARD with these    -> "owned"
                             targets, each served with
                             FILE's bytes
  check                      reads every target the owner -> "same" or
                             lists and compares with the     "differs WHY"
                             last "own"
  focus                      presents the window again    -> "focused" / "unfocused"

Exits at the end of stdin. Run with Debian's /usr/bin/python3 (GObject
bindings).
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

META_TARGETS = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE"}


def say(text):
    print(text, flush=True)


class TextWindow:
    def __init__(self, app, entry):
        self.window = Gtk.ApplicationWindow(application=app, title="Notes")
        self.window.set_default_size(720, 360)
        self.window.move(200, 120)
        css = Gtk.CssProvider()
        css.load_from_data(b"textview, entry { font: 20px sans; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        if entry:
            self.view = Gtk.Entry()
            self.buffer = self.view.get_buffer()
            self.buffer.connect("notify::text", lambda buffer, _: say("text " + json.dumps(buffer.get_text())))
            box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, margin=16)
            box.pack_start(self.view, False, False, 0)
            self.window.add(box)
        else:
            self.view = Gtk.TextView(wrap_mode=Gtk.WrapMode.WORD, left_margin=16, top_margin=12)
            self.buffer = self.view.get_buffer()
            self.buffer.connect("changed", self.on_changed)
            self.window.add(self.view)
        # Owns the clipboard through the selection API of a widget of its own,
        # which serves any target name with any bytes (INCR for large ones).
        self.owner = Gtk.Invisible()
        self.owner.connect("selection-get", self.on_selection_get)
        self.offered = {}
        self.clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def on_changed(self, buffer):
        start, end = buffer.get_bounds()
        say("text " + json.dumps(buffer.get_text(start, end, True)))

    def on_selection_get(self, widget, data, info, time):
        name = data.get_target().name()
        if name in self.offered:
            data.set(Gdk.Atom.intern(name, False), 8, self.offered[name])

    def own(self, pairs):
        self.offered = {}
        for pair in pairs:
            target, path = pair.rsplit("=", 1)
            with open(path, "rb") as file:
                self.offered[target] = file.read()
        Gtk.selection_clear_targets(self.owner, Gdk.SELECTION_CLIPBOARD)
        for info, target in enumerate(self.offered):
            Gtk.selection_add_target(self.owner, Gdk.SELECTION_CLIPBOARD, Gdk.Atom.intern(target, False), info)
        time = GdkX11.x11_get_server_time(self.window.get_window())
        return Gtk.selection_owner_set(self.owner, Gdk.SELECTION_CLIPBOARD, time)

    def check(self):
        targets = self.clipboard.wait_for_targets()
        if not targets[0]:
            return "differs no targets"
        listed = {atom.name() for atom in targets[1]} - META_TARGETS
        if listed != set(self.offered):
            return "differs targets " + " ".join(sorted(listed ^ set(self.offered)))
        for target, expected in self.offered.items():
            data = self.clipboard.wait_for_contents(Gdk.Atom.intern(target, False))
            got = data.get_data() if data is not None else None
            if got != expected:
                return "differs bytes of %s: %s of %d" % (target, "none" if got is None else len(got), len(expected))
        return "same"

    def on_line(self, channel, condition):
        line = channel.readline()
        if not line:
            Gtk.Application.get_default().quit()
            return False
        words = line.split()
        if not words:
            return True
        try:
            self.handle(words)
        except Exception as error:  # noqa: BLE001: the caller reads the answer
            say("error %s" % error)
        return True

    def handle(self, words):
        if words[0] == "clear":
            # Keys pressed before this command are in the queue by the end of
            # a round trip: type them first, so that none lands after.
            Gdk.Display.get_default().sync()
            while Gtk.events_pending():
                Gtk.main_iteration_do(False)
            self.buffer.set_text("", 0) if isinstance(self.buffer, Gtk.EntryBuffer) else self.buffer.set_text("")
            say("cleared")
        elif words[0] == "own":
            say("owned" if self.own(words[1:]) else "not-owned")
        elif words[0] == "check":
            say(self.check())
        elif words[0] == "focus":
            self.window.present_with_time(GdkX11.x11_get_server_time(self.window.get_window()))
            self.view.grab_focus()
            say("focused" if self.window.is_active() and self.view.has_focus() else "unfocused")
        else:
            say("unknown " + words[0])


def main():
    app = Gtk.Application(application_id="org.hark.TextWindow")

    def on_activate(application):
        text_window = TextWindow(application, "--entry" in sys.argv[1:])
        text_window.window.show_all()
        text_window.owner.realize()
        text_window.window.present()

        def when_focused():
            if text_window.window.is_active() and text_window.view.has_focus():
                say("ready")
                GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, text_window.on_line)
                return False
            text_window.view.grab_focus()
            return True

        GLib.timeout_add(10, when_focused)

    app.connect("activate", on_activate)
    app.run([])


if __name__ == "__main__":
    main()
