// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from the tests: Xlib's macros (None, Status, True) clash with gtest and wx,
// so Xlib comes after every other header here.
#include <string>

#include "AppProcess.h"

#include <X11/Xlib.h>

bool AppWorld::TrayHostRunning() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // A tray host owns the selection _NET_SYSTEM_TRAY_S<screen> while it runs.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
    XCloseDisplay(display);
    return owned;
}
