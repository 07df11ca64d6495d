// SPDX-License-Identifier: GPL-3.0-or-later
// The split-mode panel and the file list with real keys and a real pointer (the X
// server's test extension), and what the list paints.
#include <wx/uiaction.h>

#include "MainWindowHarness.h"
#include "view/panels/FileListCtrl.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/SplitInputBox.h"
#include "view/panels/SplitModeChecker.h"

using guitest::OnScreen;
using guitest::Pump;
using guitest::PumpUntil;

namespace {

// Grabs the whole root window through the external import tool, so a pixel's position in the image
// is its position on the screen and screen rectangles can be used on it directly. A failed grab or
// load is recorded without stopping the test, and the image comes back invalid: callers check IsOk
// before reading pixels.
wxImage ScreenImage(const std::string& path) {
    testsupport::CommandResult r = testsupport::Run({"import", "-window", "root", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
    return image;
}

// Pixels of the red cross in a rectangle of the screen.
int RedPixels(const wxImage& image, const wxRect& rect) {
    int red = 0;
    // GetBottom and GetRight name the last pixel inside the rectangle, hence the + 1: with y 10
    // and height 5, GetBottom is 14 and rows 10 to 14 are counted.
    for (int y = rect.y; y < rect.GetBottom() + 1; ++y)
        for (int x = rect.x; x < rect.GetRight() + 1; ++x)
            red += image.GetRed(x, y) > 150 && image.GetGreen(x, y) < 110 && image.GetBlue(x, y) < 110;
    return red;
}

// The pause lets the program handle the pointer's arrival before the button goes down. Nothing
// waits after the click, so callers poll for its effect.
void ClickAt(wxUIActionSimulator& input, const wxPoint& screen) {
    input.MouseMove(screen);
    Pump(50);
    input.MouseClick();
}

// The middle of a row's file name, on the screen.
wxPoint RowOnScreen(FileListCtrl* list, long row) {
    // The icon's rectangle is relative to the rows window, not to the list, so that window has to
    // do the conversion.
    const wxRect icon = list->CloseIconRect(row);
    return list->GetRowsWindow()->ClientToScreen(wxPoint(icon.x - 60, icon.y + icon.height / 2));
}

}  // namespace

TEST_F(OnScreen, TheSplitPanelTakesRealKeysAndClicks) {
    OpenFiles({MakeWav("thirty.wav", 30)});
    SplitModeChecker* panel = frame->GetSplitPanel();
    SpecInputBox* time = panel->GetTimeBox();
    SpecInputBox* count = panel->GetCountBox();
    wxUIActionSimulator input;

    Pump(300);
    ClickAt(input, time->GetScreenRect().GetLeftTop() + wxPoint(30, 10));
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == time; }, 3000));
    // Typing starts at the first digit, wherever the click put the caret.
    time->SetInsertionPoint(0);
    input.Text("1234567");
    EXPECT_TRUE(PumpUntil([&] { return time->GetValue() == "12:34:56"; }, 3000)) << time->GetValue();
    // Six digits already give the awaited text, so the wait above can end before the seventh
    // arrives. This pause gives it time to do harm.
    Pump(100);
    EXPECT_EQ(time->GetValue(), "12:34:56") << "the seventh digit is swallowed";
    // Backspace puts a zero in place of the digit, so the text keeps its eight characters.
    input.Char(WXK_BACK);
    EXPECT_TRUE(PumpUntil([&] { return time->GetValue() == "12:34:50"; }, 3000)) << time->GetValue();
    input.Char(WXK_LEFT);
    input.Char(WXK_LEFT);
    // From before the last digit, two Lefts have to end before the 4, past the colon; the 9 then
    // overwrites it, and 34 minutes become 39.
    input.Char('9');
    EXPECT_TRUE(PumpUntil([&] { return time->GetValue() == "12:39:50"; }, 3000)) << "Left skips the colon";
    time->SetInsertionPoint(0);
    input.Text("000010");
    ASSERT_TRUE(PumpUntil([&] { return time->GetValue() == "00:00:10"; }, 3000)) << time->GetValue();
    // ChangeValue sends no text event. The 7 is there so that the reset to 0 by the split by time
    // can be seen.
    count->ChangeValue("7");

    ClickAt(input, panel->GetButton(SplitModeChecker::kTimeButtonId)->GetScreenRect().GetPosition() + wxPoint(60, 10));
    EXPECT_TRUE(PumpUntil([&] { return frame->GetView()->GetCutLines().size() == 3; }, 3000));
    // Pieces of 10 seconds in a 30-second file: the end of the file gets a line too.
    EXPECT_EQ(frame->GetView()->GetCutLines(), (std::vector<int64_t>{10000, 20000, 30000}));
    EXPECT_EQ(count->GetValue(), "0");

    // The first click into the count box selects its text: what is typed replaces it.
    ClickAt(input, count->GetScreenRect().GetLeftTop() + wxPoint(30, 10));
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == count; }, 3000));
    // The letter is dropped, leaving 75, which the button then lowers to 50.
    input.Text("7a5");
    EXPECT_TRUE(PumpUntil([&] { return count->GetValue() == "75"; }, 3000)) << count->GetValue();
    ClickAt(input, panel->GetButton(SplitModeChecker::kCountButtonId)->GetScreenRect().GetPosition() + wxPoint(60, 10));
    EXPECT_TRUE(PumpUntil([&] { return count->GetValue() == "50"; }, 3000)) << count->GetValue();
    // Fifty pieces need 49 lines between them; the three lines of the split by time are gone, or
    // there would be 52.
    EXPECT_EQ(frame->GetView()->GetCutLines().size(), 49u);
    EXPECT_EQ(time->GetValue(), "00:00:00");
}

TEST_F(OnScreen, TheFileListPaintsACloseIconOnEachRowThatClosesIt) {
    OpenFiles({MakeWav("a.wav", 2), MakeWav("b.wav", 2)});
    FileListCtrl* list = frame->GetFileList();
    // The rows have to be painted before the screen is grabbed.
    Pump(300);
    const std::string path = dir.File("list.png");
    const wxImage shot = ScreenImage(path);
    ASSERT_TRUE(shot.IsOk());
    wxWindow* rows = list->GetRowsWindow();
    for (long row = 0; row < 2; ++row) {
        const wxRect icon = list->CloseIconRect(row);
        const wxRect onScreen(rows->ClientToScreen(icon.GetPosition()), icon.GetSize());
        EXPECT_GE(RedPixels(shot, onScreen), 10) << "row " << row;
    }
    // A patch over the file name, ending 40 pixels left of the icon, has no red, so the counts
    // above come from the icon alone.
    EXPECT_EQ(RedPixels(shot, wxRect(RowOnScreen(list, 0), wxSize(20, 5))), 0);

    wxUIActionSimulator input;
    const wxRect icon = list->CloseIconRect(0);
    ClickAt(input, rows->ClientToScreen(wxPoint(icon.x + 5, icon.y + 5)));
    EXPECT_TRUE(PumpUntil([&] { return guitest::App().GetDocuments().Count() == 1; }, 3000));
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 1), "b.wav");
    // The remaining row is numbered anew, from 2 to 1.
    EXPECT_EQ(list->GetItemText(0, 0), "1");
}

TEST_F(OnScreen, DraggingARowWithThePointerReordersTheList) {
    OpenFiles({MakeWav("a.wav", 1), MakeWav("b.wav", 1), MakeWav("c.wav", 1)});
    FileListCtrl* list = frame->GetFileList();
    const std::vector<int> opened = list->GetDocumentsInOrder();
    Pump(200);
    wxUIActionSimulator input;
    // Both points are taken before the button goes down, while the rows are still in their opening
    // order.
    const wxPoint from = RowOnScreen(list, 0), to = RowOnScreen(list, 2);
    input.MouseMove(from);
    Pump(50);
    input.MouseDown();
    Pump(50);
    for (int step = 1; step <= 10; ++step) {
        // Multiplying before dividing keeps the integer steps exact at the end: step 10 lands on
        // the target itself.
        input.MouseMove(from + (to - from) * step / 10);
        Pump(30);
    }
    input.MouseUp();
    EXPECT_TRUE(PumpUntil([&] { return !list->IsDragging(); }, 3000));
    // Dropped on the last row, the first document goes behind it: a, b, c becomes b, c, a.
    EXPECT_EQ(list->GetDocumentsInOrder(), (std::vector<int>{opened[1], opened[2], opened[0]}));
    EXPECT_EQ(list->GetItemText(2, 1), "a.wav");
    EXPECT_EQ(list->GetItemText(0, 0), "1");
    // The selection moves along with the dragged row.
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 2);
}

TEST_F(OnScreen, WideningTheNameColumnNarrowsTheLastOne) {
    FileListCtrl* list = frame->GetFileList();
    // Widths are compared with these starting values, so the test depends on no fixed layout.
    const int name = list->GetColumnWidth(1), last = list->GetColumnWidth(3);
    // The border between "File name" and "Size" in the header band above the rows.
    const wxPoint border = list->GetScreenPosition() + wxPoint(list->GetColumnWidth(0) + name - 1, 10);
    wxUIActionSimulator input;
    input.MouseMove(border);
    Pump(50);
    input.MouseDown();
    Pump(50);
    for (int step = 1; step <= 4; ++step) {
        input.MouseMove(border + wxPoint(5 * step, 0));
        Pump(30);
    }
    input.MouseUp();
    // The pointer moved the border 20 pixels; the column follows it to within a pixel.
    EXPECT_TRUE(PumpUntil([&] { return list->GetColumnWidth(1) >= name + 19; }, 3000)) << list->GetColumnWidth(1);
    // The real growth may be 19 instead of 20, so the last column is checked against what was
    // measured.
    const int grown = list->GetColumnWidth(1) - name;
    EXPECT_EQ(list->GetColumnWidth(3), last - grown);
    // The four columns still fill the list exactly, with neither a gap nor an overflow at the
    // right.
    EXPECT_EQ(list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2) + list->GetColumnWidth(3),
              list->GetClientSize().GetWidth());
}
