#include "app/SplitApp.h"

wxIMPLEMENT_APP(SplitApp);
