#!/usr/bin/python3
# One try of scripts/window-close.sh: finds the running Marrowfen (process PID) through
# the accessibility bus, presses Load DLL and Connect as a screen reader does, waits
# WAIT seconds, then asks its main window to close as a window manager does
# (WM_DELETE_WINDOW). Prints what happened; exit code 0: it exited after that one close,
# 1: it did not exit within GRACE seconds, 2: the try could not be made.
# Usage: window-close.py PID WAIT GRACE
import os
import sys
import time

import pyatspi
from Xlib import X, display
from Xlib.protocol import event

TITLE = "Marrowfen v1.42 Beta - Vek"
pid, wait, grace = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])


def running():
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def accessible_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def press(caption, deadline):
    """doAction on the enabled push button of that caption; the tree may still be building."""
    def wanted(accessible):
        return accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON and accessible.name == caption
    while time.time() < deadline and running():
        try:
            button = pyatspi.findDescendant(accessible_app(), wanted)
            if button is not None and button.getState().contains(pyatspi.STATE_ENABLED):
                button.queryAction().doAction(0)
                return True
        except Exception:  # an object that went away while being asked: ask again
            pass
        time.sleep(0.1)
    return False


def main_window(screen, deadline):
    """The one mapped top-level window with the main window's title (Qt's client leader
    and selection owner windows have other titles)."""
    name_atom, utf8 = screen.intern_atom("_NET_WM_NAME"), screen.intern_atom("UTF8_STRING")
    while time.time() < deadline and running():
        found = []
        for window in screen.screen().root.query_tree().children:
            try:
                title = window.get_full_property(name_atom, utf8)
                if (title and title.value.decode() == TITLE
                        and window.get_attributes().map_state == X.IsViewable):
                    found.append(window)
            except Exception:  # a window that went away meanwhile
                pass
        if len(found) == 1:
            return found[0]
        time.sleep(0.1)
    return None


def close(screen, window):
    protocols, delete = screen.intern_atom("WM_PROTOCOLS"), screen.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=0)
    screen.flush()


screen = display.Display()
deadline = time.time() + 30
window = main_window(screen, deadline)
if window is None:
    print("no main window")
    sys.exit(2)
for caption in ("Load DLL", "Connect"):
    if not press(caption, deadline):
        print(f"could not press {caption}")
        sys.exit(2)
time.sleep(wait)
close(screen, window)
end = time.time() + grace
while running() and time.time() < end:
    time.sleep(0.05)
if running():
    print(f"still running {grace:g} s after the close")
    sys.exit(1)
print("closed")
