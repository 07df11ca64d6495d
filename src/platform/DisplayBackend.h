// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside a Wayland session the window goes on XWayland, chosen before the toolkit
// starts (GDK_BACKEND=x11). The skinned window relies on what Wayland leaves to the
// desktop: a notification-area icon (XEmbed, which KDE Plasma shows for X11
// programs), notices placed in the screen's corner, a window centred by the program
// and moved by its own title bar. Without XWayland (no DISPLAY) the toolkit runs on
// Wayland itself; a GDK_BACKEND set by the user is left alone.
// True when the choice was made here.
bool PreferXWayland();

// Takes the choice out of the environment again once the toolkit has started, so
// that the programs Corvella starts (the browser for Help) run where they would.
void ForgetDisplayBackendChoice();
