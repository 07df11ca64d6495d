// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the screen: what it paints, and real pointer and key input
// (through the X server's test extension).
#include <cstdlib>

#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "EditingTestSupport.h"
#include "MainWindowHarness.h"
#include "view/panels/FileTagBox.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/Skin.h"
#include "view/panels/SplitWindow.h"
#include "view/panels/WindowTitle.h"

using guitest::Pump;

using guitest::OnScreen;

namespace {

// The whole screen as the X server has it.
wxImage Screenshot(const std::string& path) {
    testsupport::CommandResult r = testsupport::Run({"import", "-window", "root", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
    return image;
}

// Keeps a copy for people to look at when CORVELLA_SCREENSHOT_DIR names a folder.
void Keep(const std::string& path, const char* name) {
    const char* folder = std::getenv("CORVELLA_SCREENSHOT_DIR");
    if (folder && *folder) testsupport::Run({"cp", path, std::string(folder) + "/" + name});
}

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult Near(const wxImage& image, int x, int y, Rgb want, int tolerance) {
    const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
    if (std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance && std::abs(b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << r << ", " << g << ", " << b
                                         << "), expected (" << want.r << ", " << want.g << ", " << want.b << ") within "
                                         << tolerance;
}

}  // namespace

TEST_F(OnScreen, PaintsItsSkinOnTheScreen) {
    ASSERT_EQ(frame->GetScreenPosition(), wxPoint(0, 0));
    Pump(300);
    const std::string path = dir.File("empty.png");
    const wxImage shot = Screenshot(path);
    ASSERT_TRUE(shot.IsOk());
    Keep(path, "main-window-empty.png");
    const int h = frame->GetClientSize().GetHeight();

    // The title bar: a gradient from near black at the top to the panel colour at row 23,
    // its green channel rising row by row.
    EXPECT_TRUE(Near(shot, 400, 0, {3, 4, 6}, 4));
    EXPECT_TRUE(Near(shot, 400, 23, {90, 98, 123}, 5));
    for (int y = 1; y < 24; ++y) EXPECT_GE(shot.GetGreen(400, y), shot.GetGreen(400, y - 1)) << "row " << y;
    // Somewhere in "File" the text is white.
    int white = 0;
    for (int y = 3; y < 20; ++y)
        for (int x = 12; x < 40; ++x) white += shot.GetRed(x, y) > 200 && shot.GetBlue(x, y) > 200;
    EXPECT_GT(white, 10) << "no menu title painted";

    // The background bands at the left margin, beside the editor.
    const double t = (200.0 - 24) / (static_cast<int>(0.51 * h) - 24);
    EXPECT_TRUE(Near(shot, 2, 200, {int(90 - 18 * t), int(98 - 19 * t), int(123 - 24 * t)}, 3));
    EXPECT_TRUE(Near(shot, 2, h - 20, {63, 69, 89}, 2));  // the flat band
    EXPECT_TRUE(Near(shot, 2, h - 3, {23, 28, 45}, 12));  // the last band, near its middle
    // The editor's bevel: light two pixels outside the view, dark one pixel outside.
    EXPECT_TRUE(Near(shot, 6, 150, {145, 147, 151}, 0));
    EXPECT_TRUE(Near(shot, 7, 150, {35, 39, 44}, 0));
    // The sash of the splitter, its first row dark and its second light.
    const int sash = 87 + frame->GetSplitter()->GetSashPosition();
    EXPECT_TRUE(Near(shot, 100, sash, {35, 39, 44}, 0));
    EXPECT_TRUE(Near(shot, 100, sash + 1, {145, 147, 151}, 0));
    // The empty waveform view.
    EXPECT_TRUE(Near(shot, 100, 150, {67, 75, 96}, 0));

    // Buttons show their skin faces pixel for pixel: Open is enabled, Save is not.
    const struct {
        int id;
        const char* face;
    } faces[] = {{cmd::kOpen, "tb_open_normal"}, {cmd::kSave, "tb_save_disabled"}, {cmd::kRecord, "tb_record_normal"}};
    for (const auto& f : faces) {
        const wxImage face = skin::Image(f.face);
        const wxPoint at = frame->GetToolButton(f.id)->GetPosition();
        for (const wxPoint p : {wxPoint(23, 18), wxPoint(10, 40), wxPoint(30, 5)})
            EXPECT_TRUE(Near(shot, at.x + p.x, at.y + p.y,
                             {face.GetRed(p.x, p.y), face.GetGreen(p.x, p.y), face.GetBlue(p.x, p.y)}, 0))
                << f.face;
    }
    // The strip continues right of the buttons up to its right end.
    const wxImage middle = skin::Image("strip_middle");
    EXPECT_TRUE(Near(shot, 650, 25 + 20, {middle.GetRed(0, 20), middle.GetGreen(0, 20), middle.GetBlue(0, 20)}, 0));
    // The close button of the title bar.
    const wxImage close = skin::Image("title_close_normal");
    const wxPoint closeAt = frame->GetCaption()->GetCloseButton()->GetPosition();
    EXPECT_TRUE(Near(shot, closeAt.x + 10, closeAt.y + 8,
                     {close.GetRed(10, 8), close.GetGreen(10, 8), close.GetBlue(10, 8)}, 0));
}

TEST_F(OnScreen, PaintsAnOpenDocument) {
    OpenFiles({MakeWav("shown.wav", 20)});
    Select(4000, 3000);
    frame->GetView()->AddCutLine(12000);
    frame->GetView()->SetCursorPosition(4000);
    Pump(300);
    const std::string path = dir.File("open.png");
    const wxImage shot = Screenshot(path);
    ASSERT_TRUE(shot.IsOk());
    Keep(path, "main-window-open.png");
    WaveformView* view = frame->GetView();
    const wxPoint origin = view->GetScreenPosition();
    const int middle = view->GetClientSize().GetHeight() / 2;
    // The waveform is drawn over the dark data area in orange, blue where it is selected,
    // and the selection is light grey under the ruler.
    const auto waveIn = [&](int column, Rgb colour) {
        int n = 0;
        for (int y = 40; y < view->GetClientSize().GetHeight() - 35; ++y)
            n += Near(shot, origin.x + column, origin.y + y, colour, 0);
        return n;
    };
    EXPECT_GT(waveIn(20, {225, 129, 12}), 5) << "no waveform in column 20";
    const int selected = view->ColumnOf(5000);
    EXPECT_GT(waveIn(selected, {22, 134, 248}), 5) << "no selected waveform in column " << selected;
    EXPECT_TRUE(Near(shot, origin.x + selected, origin.y + 30, {200, 200, 200}, 0));
    EXPECT_TRUE(Near(shot, origin.x + view->ColumnOf(9000), origin.y + 30, {43, 49, 66}, 0));
    const int line = view->ColumnOf(12000);
    EXPECT_TRUE(Near(shot, origin.x + line, origin.y + middle - 3, {255, 255, 255}, 0) ||
                Near(shot, origin.x + line, origin.y + middle + 30, {255, 255, 255}, 0));
    // The file list shows the file, and the buttons that need a selection are enabled now.
    const wxImage del = skin::Image("tb_delete_normal");
    const wxPoint delAt = frame->GetToolButton(cmd::kDelete)->GetPosition();
    EXPECT_TRUE(
        Near(shot, delAt.x + 23, delAt.y + 18, {del.GetRed(23, 18), del.GetGreen(23, 18), del.GetBlue(23, 18)}, 0));
}

TEST_F(OnScreen, DraggingTheTitleBarMovesTheWindow) {
    wxUIActionSimulator input;
    const wxPoint start = frame->GetPosition();
    input.MouseMove(start.x + 400, start.y + 10);  // right of the menu titles
    Pump(50);
    input.MouseDown();
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetCaption()->IsDragging(); }, 3000));
    input.MouseMove(start.x + 460, start.y + 50);
    EXPECT_TRUE(guitest::PumpUntil([&] { return frame->GetPosition() == start + wxPoint(60, 40); }, 3000))
        << "window at " << frame->GetPosition().x << ", " << frame->GetPosition().y;
    input.MouseUp();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !frame->GetCaption()->IsDragging(); }, 3000));
    input.MouseMove(start.x + 500, start.y + 90);
    Pump(100);
    EXPECT_EQ(frame->GetPosition(), start + wxPoint(60, 40));  // released: it stays
}

TEST_F(OnScreen, CtrlCInATagFieldCopiesTheFieldsText) {
    OpenFiles({MakeWav("typed.wav", 4)});
    Select(1000, 1000);
    // A WAVE document has no tags; the box is switched on here to type into it.
    frame->GetTagBox()->Enable();
    frame->GetTagBox()->EnableTags(true);
    wxTextCtrl* title = frame->GetTagBox()->GetTextCtrl(FileTagBox::kTitle);
    guitest::EventLog events;
    wxUIActionSimulator input;
    const wxRect field = title->GetScreenRect();
    input.MouseMove(field.x + 10, field.y + field.height / 2);
    input.MouseClick();
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == title; }, 3000));
    input.Text("corvella");
    ASSERT_TRUE(guitest::PumpUntil([&] { return title->GetValue() == "corvella"; }, 3000)) << title->GetValue();
    title->SetSelection(0, 4);
    input.Char('c', wxMOD_CONTROL);
    Pump(200);
    EXPECT_TRUE(events.commands.empty()) << "the key reached a command: " << events.commands[0];
    EXPECT_TRUE(prompt->messages.empty());
    EXPECT_EQ(Duration(), 4000);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(text.GetText(), "corv");
    // Delete in the field deletes text, not audio.
    input.Char(WXK_DELETE);
    ASSERT_TRUE(guitest::PumpUntil([&] { return title->GetValue() == "ella"; }, 3000)) << title->GetValue();
    EXPECT_EQ(Duration(), 4000);
    EXPECT_TRUE(Current()->IsModified());  // edited tags mark the document
}

TEST_F(OnScreen, LayingOutTheSplitterDrawsNothingOnTheDesktop) {
    // The main window lays out its splitter before it is shown. A sash drawn then
    // through a window DC landed on the desktop, as a grey bar beside the window.
    const std::string beforePath = dir.File("before.png");
    const wxImage before = Screenshot(beforePath);
    ASSERT_TRUE(before.IsOk());
    auto* hidden = new wxFrame(nullptr, wxID_ANY, "hidden", wxPoint(900, 0), wxSize(420, 940));
    auto* splitter = new SplitWindow(hidden, 6, wxPoint(8, 8), wxSize(0, 0));
    splitter->SplitHorizontally(new wxWindow(splitter, wxID_ANY), new wxWindow(splitter, wxID_ANY), 800);
    splitter->SetSize(400, 900);  // the layout of a window that is still hidden
    splitter->SetSashPosition(810);
    Pump(200);
    const std::string afterPath = dir.File("after.png");
    const wxImage after = Screenshot(afterPath);
    ASSERT_TRUE(after.IsOk());
    Keep(afterPath, "desktop-after-hidden-splitter.png");
    // Below the main window (0, 0, 800 x 594) the desktop is as it was.
    int changed = 0;
    for (int y = 600; y < after.GetHeight(); ++y)
        for (int x = 0; x < 800; ++x)
            changed += after.GetRed(x, y) != before.GetRed(x, y) || after.GetGreen(x, y) != before.GetGreen(x, y) ||
                       after.GetBlue(x, y) != before.GetBlue(x, y);
    EXPECT_EQ(changed, 0) << "pixels of the desktop changed by a window that is not shown";
    guitest::DestroyNow(hidden);
}

// Long commands disable the window while they run; the keyboard must come back with
// it. Real keys, one click to give the window the keyboard at the start, none after.
TEST_F(OnScreen, TheKeyboardWorksAfterEachLongCommandWithoutAClick) {
    const std::string path = MakeWav("keys.wav", 6), other = MakeWav("other.wav", 2);
    OpenFiles({path});
    Select(4000, 1000);
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    ASSERT_EQ(Duration(), 5000);
    WaveformView* view = frame->GetView();
    wxUIActionSimulator input;
    const wxRect area = view->GetScreenRect();
    input.MouseMove(area.x + 40, area.y + area.height / 2);
    input.MouseClick();
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == view; }, 3000));
    guitest::EventLog events;
    const auto press = [&](int key, int modifiers, const std::function<bool()>& tookEffect) {
        input.Char(key, modifiers);
        return guitest::PumpUntil(tookEffect, 3000);
    };

    EXPECT_TRUE(press('z', wxMOD_CONTROL, [&] { return Duration() == 6000; })) << "Ctrl+Z";
    EXPECT_TRUE(press('y', wxMOD_CONTROL, [&] { return Duration() == 5000; })) << "Ctrl+Y after Undo";
    Select(1000, 1000);
    EXPECT_TRUE(press(WXK_NUMPAD_ADD, wxMOD_CONTROL, [&] { return events.progressTitles.size() == 1; }))
        << "Ctrl and the keypad plus after Redo";
    EXPECT_TRUE(press('n', wxMOD_CONTROL, [&] { return events.progressTitles.size() == 2; })) << "Ctrl+N after a fade";
    EXPECT_TRUE(press('s', wxMOD_CONTROL, [&] { return !Current()->IsModified(); })) << "Ctrl+S after Normalize";
    EXPECT_EQ(events.progressTitles, (std::vector<std::string>{"Fade Out...", "Normalize...", "File saving..."}));
    // The fade reached the file: loud before the fragment, quiet at its end (Normalize
    // raised both alike).
    const std::vector<int16_t> samples = testsupport::WaveSamples16(path);
    ASSERT_EQ(samples.size(), 5u * 44100 * 2);
    const auto peak = [&](int fromMs, int toMs) {
        int best = 0;
        for (size_t i = static_cast<size_t>(fromMs) * 441 / 10 * 2; i < static_cast<size_t>(toMs) * 441 / 10 * 2; ++i)
            best = std::max(best, std::abs(static_cast<int>(samples[i])));
        return best;
    };
    EXPECT_GT(peak(500, 600), 15000);
    EXPECT_LT(peak(1950, 2000), peak(500, 600) / 10);

    dialogs->openAnswer = {other};
    EXPECT_TRUE(press('o', wxMOD_CONTROL, [&] { return guitest::App().GetDocuments().Count() == 2; }))
        << "Ctrl+O after saving";
    EXPECT_TRUE(press('w', wxMOD_CONTROL, [&] { return guitest::App().GetDocuments().Count() == 1; }))
        << "Ctrl+W after opening";
    EXPECT_TRUE(prompt->messages.empty()) << prompt->messages[0].message;

    // With no document left and a file that does not open, the view stays disabled;
    // the keys still work.
    EXPECT_TRUE(press('w', wxMOD_CONTROL, [&] { return guitest::App().GetDocuments().Count() == 0; }));
    const std::string broken = dir.File("broken.mp3");
    testsupport::WriteFileBytes(broken, std::vector<uint8_t>(3000, 0));
    dialogs->openAnswer = {broken};
    EXPECT_TRUE(press('o', wxMOD_CONTROL, [&] { return prompt->messages.size() == 1; }));
    dialogs->openAnswer = {other};
    EXPECT_TRUE(press('o', wxMOD_CONTROL, [&] { return guitest::App().GetDocuments().Count() == 1; }))
        << "Ctrl+O after a file that did not open";
}
