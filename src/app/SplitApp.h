#pragma once
#include <wx/app.h>

class SplitApp : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(SplitApp);
