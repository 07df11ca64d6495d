// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/event.h>

// The notifications that the view's windows send, all carried by wxCommandEvent.
// In event tables: EVT_COMMAND(id, EVT_TAGS_EDITED, Class::Handler), or Bind.
// EVT_PROGRESS_UPDATE is queued (AddPendingEvent); the others are processed at once
// by the sender's handler and travel up to the parent.
wxDECLARE_EVENT(EVT_CLOSE_DOCUMENT, wxCommandEvent);   // file list -> main window; int: document id
wxDECLARE_EVENT(EVT_TAGS_EDITED, wxCommandEvent);      // tag panel -> main window
wxDECLARE_EVENT(EVT_VIEW_REFRESH, wxCommandEvent);     // overview strip -> main window
wxDECLARE_EVENT(EVT_SCROLL_STEP, wxCommandEvent);      // overview strip arrows -> overview strip
wxDECLARE_EVENT(EVT_SEEK_PLAYBACK, wxCommandEvent);    // waveform view -> main window; int: cursor ms
wxDECLARE_EVENT(EVT_PROGRESS_UPDATE, wxCommandEvent);  // progress dialog -> itself; int: value
wxDECLARE_EVENT(EVT_VOLUME_CHANGED, wxCommandEvent);   // volume control -> main window
