#include <wx/init.h>

#include "app/SplitApp.h"

wxIMPLEMENT_APP_NO_MAIN(SplitApp);

// The toolkit's own entry, with the exit status that start-up chose when it ends
// the program early (usage text, a running instance found).
int main(int argc, char** argv) {
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) return 1;  // the toolkit has said why (no display)
    if (!wxTheApp->CallOnInit()) return wxGetApp().GetStartupExitCode();
    struct CallOnExit {
        ~CallOnExit() { wxTheApp->OnExit(); }
    } callOnExit;
    return wxTheApp->OnRun();
}
