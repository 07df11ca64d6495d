// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>

// One desktop-wide shortcut through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts), which Wayland desktops offer where no
// program may grab keys: a session is created, the shortcut is bound in it (the
// desktop may ask the user, and may refuse), and each press arrives as an Activated
// signal. GIO's D-Bus API does the talking, in the GLib main context of the thread
// that creates the object (the toolkit's, on the GUI thread); the callbacks run there.
//
// Without a session bus the state is kUnavailable at once; a bus whose portal lacks
// the interface (or does not answer within a few seconds) ends there later.
class GlobalShortcutsPortal {
public:
    enum class State {
        kProbing,      // asking whether the portal offers the interface
        kBinding,      // session made, the desktop deciding on the shortcut
        kBound,        // presses arrive
        kRefused,      // the desktop (or the user) did not give the shortcut
        kUnavailable,  // no session bus, no portal, or no GlobalShortcuts in it
    };
    struct Shortcut {
        std::string id;
        std::string description;
        std::string preferredTrigger;  // in the shortcut notation of the XDG specs, e.g. "CTRL+ALT+r"
    };

    // busAddress: a D-Bus address of the session bus; empty: there is none.
    // activated: each press of the bound shortcut. changed: each change of state
    // after construction.
    GlobalShortcutsPortal(const std::string& busAddress, Shortcut shortcut, std::function<void()> activated,
                          std::function<void(State)> changed);
    ~GlobalShortcutsPortal();
    GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
    GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

    State GetState() const;

    // The session bus of this login, as GIO would find it but without starting one:
    // $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket exists;
    // empty when there is neither.
    static std::string SessionBusAddress();

    struct Core;  // the state that the D-Bus callbacks reach; ends with this object

private:
    std::shared_ptr<Core> core_;
};
