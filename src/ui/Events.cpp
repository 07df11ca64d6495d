#include "ui/Events.h"

wxDEFINE_EVENT(EVT_SHOW_MAIN_FRAME, wxCommandEvent);
