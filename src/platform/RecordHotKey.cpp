// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RecordHotKey.h"

#include <cstdlib>

#include "platform/GlobalHotKey.h"

namespace {

// A Wayland session, whatever back end the toolkit runs on.
bool InWaylandSession() {
    // Either sign is enough, but an empty WAYLAND_DISPLAY does not count: "wayland-0" gives true
    // even when the session type says "x11", while an empty value with "x11" gives false.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string(type) == "wayland");
}

}  // namespace

// Both callbacks capture this, so the portal must not outlive the object; portal_ owns it and the
// class cannot be copied. The portal reports only changes after its construction, so a state that
// is final at once has to be read from it here.
RecordHotKey::RecordHotKey(std::function<void()> pressed) : pressed_(std::move(pressed)) {
    portal_ = std::make_unique<GlobalShortcutsPortal>(
        GlobalShortcutsPortal::SessionBusAddress(),
        GlobalShortcutsPortal::Shortcut{"record", "Start or stop recording", "CTRL+ALT+r"},
        [this] {
            if (pressed_) pressed_();
        },
        [this](GlobalShortcutsPortal::State state) { OnPortalState(state); });
    // Without a session bus this is known at once, and the X server is asked now.
    if (portal_->GetState() == GlobalShortcutsPortal::State::kUnavailable) {
        portal_.reset();
        GrabOnX11();
    }
}

// Defined here because the header only declares GlobalHotKey, and unique_ptr needs the whole type
// to delete it. Members go in reverse order: the grab, then the portal, and pressed_ after both.
RecordHotKey::~RecordHotKey() = default;

// Runs inside the portal's own callback, so portal_ stays in place even when the key grab takes
// over: resetting it here would destroy the object that is making the call.
void RecordHotKey::OnPortalState(GlobalShortcutsPortal::State state) {
    using State = GlobalShortcutsPortal::State;
    switch (state) {
        // Interim states change nothing: way_ stays at kPending until the first final answer.
        case State::kProbing:
        case State::kBinding:
            return;
        case State::kBound:
            way_ = Way::kPortal;
            problem_ = Problem::kNone;
            break;
        case State::kRefused:
            // The desktop said no (or the user did): a key grab would go behind its back.
            way_ = Way::kNone;
            problem_ = Problem::kRefused;
            break;
        case State::kUnavailable:
            GrabOnX11();
            break;
    }
}

// Tries the grab and keeps it only when it is available. Otherwise its reason is translated into
// problem_ and way_ ends at kNone, so that Describe can tell the user why.
void RecordHotKey::GrabOnX11() {
    grab_ = std::make_unique<GlobalHotKey>(pressed_);
    if (grab_->Available()) {
        // The grab succeeds on XWayland too, so success alone does not show that the key works
        // everywhere; the session decides whether IsGlobal holds.
        way_ = InWaylandSession() ? Way::kX11WindowsOnly : Way::kX11;
        problem_ = Problem::kNone;
        return;
    }
    switch (grab_->GetProblem()) {
        case GlobalHotKey::Problem::kNoDisplay:
            problem_ = Problem::kNoDisplay;
            break;
        case GlobalHotKey::Problem::kTaken:
            problem_ = Problem::kTaken;
            break;
        default:
            problem_ = Problem::kOther;
            break;
    }
    // Only now, as the switch above still reads the reason from the grab.
    grab_.reset();
    way_ = Way::kNone;
}

std::string RecordHotKey::Describe() const {
    switch (way_) {
        case Way::kPending:
            return "waiting for the desktop";
        case Way::kPortal:
            return "the desktop's global shortcut";
        case Way::kX11:
            return "an X11 key grab";
        case Way::kX11WindowsOnly:
            return "X11 windows only";
        // Without a way in use, the second switch words the reason; kOther has no text of its own
        // and gives plain "none".
        case Way::kNone:
            break;
    }
    switch (problem_) {
        case Problem::kRefused:
            return "none: the desktop refused it";
        case Problem::kTaken:
            return "none: another program has it";
        case Problem::kNoDisplay:
            return "none: no X11, no portal";
        default:
            return "none";
    }
}
