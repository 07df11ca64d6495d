// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Events.h"

// These lines give the event types declared in Events.h their run-time ids, so each must stand in
// one source file only.
wxDEFINE_EVENT(EVT_CLOSE_DOCUMENT, wxCommandEvent);
wxDEFINE_EVENT(EVT_TAGS_EDITED, wxCommandEvent);
wxDEFINE_EVENT(EVT_VIEW_REFRESH, wxCommandEvent);
wxDEFINE_EVENT(EVT_SCROLL_STEP, wxCommandEvent);
wxDEFINE_EVENT(EVT_SEEK_PLAYBACK, wxCommandEvent);
wxDEFINE_EVENT(EVT_PROGRESS_UPDATE, wxCommandEvent);
wxDEFINE_EVENT(EVT_VOLUME_CHANGED, wxCommandEvent);
