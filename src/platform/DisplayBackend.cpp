// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DisplayBackend.h"

#include <cstdlib>

namespace {
// Chooses X11 through GDK_BACKEND when both displays are offered and no backend is set; a variable
// that is empty counts as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

bool PreferXWayland() {
    if (IsSet("GDK_BACKEND") || !IsSet("WAYLAND_DISPLAY") || !IsSet("DISPLAY")) return false;
    return ::setenv("GDK_BACKEND", "x11", 1) == 0;
}

void ForgetDisplayBackendChoice() { ::unsetenv("GDK_BACKEND"); }
