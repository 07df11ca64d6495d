// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GlobalHotKey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Set only while the grab is checked, on the thread that grabs.
bool grabRefused = false;
int NoteRefusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) grabRefused = true;
    return 0;
}

// The lock modifiers that must not keep the key from being recognised.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

void GlobalHotKey::DisplayCloser::operator()(_XDisplay* d) const { XCloseDisplay(d); }

GlobalHotKey::GlobalHotKey(std::function<void()> pressed) : pressed_(std::move(pressed)) {
    display_.reset(XOpenDisplay(nullptr));
    if (!display_) {
        problem_ = Problem::kNoDisplay;
        return;
    }
    Display* d = display_.get();
    const KeyCode key = XKeysymToKeycode(d, XK_r);
    if (key == 0) return;
    const Window root = DefaultRootWindow(d);
    // The key taken by another program shows as BadAccess: handled, not fatal.
    grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    for (unsigned int lock : kLockVariants)
        XGrabKey(d, key, ControlMask | Mod1Mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (grabRefused) {
        for (unsigned int lock : kLockVariants) XUngrabKey(d, key, ControlMask | Mod1Mask | lock, root);
        XSync(d, False);
        problem_ = Problem::kTaken;
        return;
    }
    // Held keys then repeat presses without releases between, so one press can be told.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return;
    wakeRead_.Reset(wake[0]);
    wakeWrite_.Reset(wake[1]);
    available_ = true;
    problem_ = Problem::kNone;
    thread_ = std::thread(&GlobalHotKey::Loop, this);
}

GlobalHotKey::~GlobalHotKey() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(wakeWrite_.Get(), &stop, 1);
        thread_.join();
    }
    display_.reset();  // closing the connection drops the grab
}

void GlobalHotKey::Loop() {
    Display* d = display_.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
    bool down = false;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // A held key repeats its press: one press, one toggle.
            if (event.type == KeyPress && !down) {
                down = true;
                if (pressed_) pressed_();
            } else if (event.type == KeyRelease) {
                down = false;
            }
        }
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
}
