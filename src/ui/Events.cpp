// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Events.h"

// The one definition of the event type the header declares.
wxDEFINE_EVENT(EVT_SHOW_MAIN_FRAME, wxCommandEvent);
