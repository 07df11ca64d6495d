// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/event.h>

#include "view/Events.h"  // the main window handles both kinds

// The program's notifications to the main window from outside it; those of the
// view's windows are in view/Events.h. Queued (AddPendingEvent); in event tables:
// EVT_COMMAND(id, EVT_SHOW_MAIN_FRAME, Class::Handler), or Bind.
wxDECLARE_EVENT(EVT_SHOW_MAIN_FRAME, wxCommandEvent);  // single-instance server -> main window
