// SPDX-License-Identifier: GPL-3.0-or-later
#include <wx/cmdline.h>
#include <wx/init.h>
#include <wx/msgout.h>

#include <cstdio>
#include <cstdlib>

#include "app/CorvellaApp.h"
#include "engine/common/FileIo.h"
#include "engine/common/TempFile.h"
#include "engine/formats/TagLibQuiet.h"
#include "platform/DisplayBackend.h"

wxIMPLEMENT_APP_NO_MAIN(CorvellaApp);

// From Xlib; its header is kept away from the toolkit's, whose names it would clash with.
extern "C" int XInitThreads(void);

// The toolkit's own entry, with the exit status that start-up chose when it ends
// the program early (usage text, a running instance found).
int main(int argc, char** argv) {
    const TagLibQuiet quietTagLib;
    // Fragments and clipboard copies go with the program, also when it is interrupted.
    RemoveTempFilesOnSignals();
    // Every open source keeps a file open: the soft limit of 1024 is no limit for an editor.
    RaiseOpenFileLimit();
    // Without a display the toolkit cannot start, but the usage text needs
    // none: the command line is checked first, as start-up would check it.
    // (With a display the toolkit sees it first and takes its own options.)
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        wxMessageOutputStderr errors(stderr), help(stdout);
        wxMessageOutput* previous = wxMessageOutput::Set(&errors);  // where a mistake is told
        wxCmdLineParser parser(argc, argv);
        CorvellaApp::DescribeCommandLine(parser);
        const int parsed = parser.Parse(false);
        if (parsed == -1) wxMessageOutput::Set(&help);  // asked-for help goes to standard output
        if (parsed != 0) parser.Usage();
        wxMessageOutput::Set(previous);
        if (parsed != 0) return parsed == -1 ? 0 : CorvellaApp::kExitUsageError;
        if (CorvellaApp::ShowVersionIfAsked(parser)) return 0;
    }
    // The global hot key reads an X connection of its own on a thread of its own.
    XInitThreads();
    const bool onXWayland = PreferXWayland();
    wxInitializer toolkit(argc, argv);
    if (onXWayland) ForgetDisplayBackendChoice();
    if (!toolkit.IsOk()) return 1;  // the toolkit has said why (no display)
    if (!wxTheApp->CallOnInit()) return wxGetApp().GetStartupExitCode();
    struct CallOnExit {
        ~CallOnExit() { wxTheApp->OnExit(); }
    } callOnExit;
    return wxTheApp->OnRun();
}
