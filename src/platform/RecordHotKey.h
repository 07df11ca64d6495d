// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/GlobalShortcutsPortal.h"

class GlobalHotKey;

// Ctrl+Alt+R for the whole desktop, the best way this session allows: the desktop
// portal's global shortcut where the session offers one (Wayland desktops, where no
// program may grab keys), else a key grab on the X server. Inside a Wayland session
// the X server is XWayland, whose grab sees the key only while an X11 window has
// the focus: that way is told apart, so that the user can be told.
class RecordHotKey {
public:
    enum class Way {
        kPending,         // the portal is being asked; nothing reaches the key yet
        kPortal,          // the desktop's global shortcut
        kX11,             // a key grab on the X server
        kX11WindowsOnly,  // a key grab on XWayland: only while X11 windows have the focus
        kNone,
    };
    enum class Problem { kNone, kNoDisplay, kTaken, kRefused, kOther };

    // pressed runs on the GUI thread (portal) or on the grab's own thread (X11):
    // the caller posts it on.
    explicit RecordHotKey(std::function<void()> pressed);
    ~RecordHotKey();
    RecordHotKey(const RecordHotKey&) = delete;
    RecordHotKey& operator=(const RecordHotKey&) = delete;

    Way GetWay() const { return way_; }
    Problem GetProblem() const { return problem_; }
    // The key reaches the program from every window of the desktop.
    bool IsGlobal() const { return way_ == Way::kPortal || way_ == Way::kX11; }
    // What Preferences shows: the way in use, or why there is none.
    std::string Describe() const;

private:
    void OnPortalState(GlobalShortcutsPortal::State state);
    void GrabOnX11();

    std::function<void()> pressed_;
    std::unique_ptr<GlobalShortcutsPortal> portal_;
    std::unique_ptr<GlobalHotKey> grab_;
    Way way_ = Way::kPending;
    Problem problem_ = Problem::kNone;
};
