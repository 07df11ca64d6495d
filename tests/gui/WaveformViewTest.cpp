// SPDX-License-Identifier: GPL-3.0-or-later
// The editing surface in a real main window: the waveform view, its overview strip and
// the document's view state, driven with synthetic mouse, wheel and key events.
#include <cstring>
#include <map>

#include <wx/menu.h>

#include "MainWindowHarness.h"
#include "view/Events.h"
#include "view/OverviewStrip.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

class WaveformViewTest : public MainWindowTest {
protected:
    // An 8-bit mono WAVE of seconds at 1000 Hz, loud in even minutes and quiet in odd
    // ones: long documents as small files, written directly (sox takes long for hours).
    std::string MakeLong(const std::string& name, int seconds) {
        const uint32_t n = static_cast<uint32_t>(seconds) * 1000;
        std::vector<uint8_t> bytes(44 + n);
        const auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        std::memcpy(bytes.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
        put32(4, 36 + n);
        put32(16, 16);
        bytes[20] = 1;  // PCM
        bytes[22] = 1;  // mono
        put32(24, 1000);
        put32(28, 1000);
        bytes[32] = 1;
        bytes[34] = 8;
        std::memcpy(bytes.data() + 36, "data", 4);
        put32(40, n);
        for (uint32_t i = 0; i < n; ++i) {
            const int amplitude = (i / 60000) % 2 == 0 ? 120 : 20;
            bytes[44 + i] = static_cast<uint8_t>(128 + (i % 20 < 10 ? amplitude : -amplitude));
        }
        const std::string path = dir.File(name);
        testsupport::WriteFileBytes(path, bytes);
        return path;
    }
    WaveformView* View() const { return frame->GetView(); }
    WaveformViewState* State() const { return frame->Panels().GetCurrent(); }
    int Width() const { return View()->GetClientSize().GetWidth(); }
    int Height() const { return View()->GetClientSize().GetHeight(); }
    OverviewStrip* Strip() const { return View()->GetScroll(); }

    // A mouse event as the toolkit delivers it to window (the view unless given).
    static void Mouse(wxEventType type, int x, int y, bool leftDown, bool shift = false, wxWindow* window = nullptr) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = leftDown;
        event.m_shiftDown = shift;
        event.SetEventObject(window);
        event.SetId(window->GetId());
        window->GetEventHandler()->ProcessEvent(event);
    }
    void Press(int x, int y = 150, bool shift = false) { Mouse(wxEVT_LEFT_DOWN, x, y, true, shift, View()); }
    void DragTo(int x, int y = 150) { Mouse(wxEVT_MOTION, x, y, true, false, View()); }
    void Release(int x, int y = 150) { Mouse(wxEVT_LEFT_UP, x, y, false, false, View()); }
    void MoveTo(int x, int y = 150) { Mouse(wxEVT_MOTION, x, y, false, false, View()); }
    void Wheel(int x, int rotation, bool ctrl = false) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.SetPosition(wxPoint(x, 150));
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        event.m_controlDown = ctrl;
        event.SetEventObject(View());
        View()->GetEventHandler()->ProcessEvent(event);
    }
    std::pair<int64_t, int64_t> Sel() const {
        int64_t s = 0, l = 0;
        View()->GetSelection(s, l);
        return {s, l};
    }
};

// Records the seek notifications that reach the main window.
struct SeekLog {
    explicit SeekLog(wxWindow* frame) : frame_(frame) { frame_->Bind(EVT_SEEK_PLAYBACK, &SeekLog::On, this); }
    ~SeekLog() { frame_->Unbind(EVT_SEEK_PLAYBACK, &SeekLog::On, this); }
    void On(wxCommandEvent& event) {
        if (event.GetId() == 3) positions.push_back(event.GetInt());
        event.Skip();
    }
    wxWindow* frame_;
    std::vector<int> positions;
};

}  // namespace

TEST_F(WaveformViewTest, ZoomOutGoesOnPastTheLargestLevelUntilTheWholeDocumentFits) {
    OpenFiles({MakeLong("long.wav", 62 * 60)});
    ASSERT_EQ(Duration(), 62 * 60 * 1000);
    ASSERT_LT(Width() * 6400.0, Duration()) << "the view is too wide for this test";
    State()->SetZoom(6400);
    EXPECT_TRUE(frame->IsCommandEnabled(cmd::kZoomOut));
    EXPECT_LT(View()->GetVisibleLength(), Duration());
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomOut));
    EXPECT_EQ(State()->GetZoom(), 12800);
    EXPECT_GE(Width() * 12800.0, Duration());
    EXPECT_EQ(View()->GetViewStart(), 0);
    EXPECT_FALSE(frame->IsCommandEnabled(cmd::kZoomOut));  // the whole document is in view
    // The document's end is drawn: its points reach the column of its length.
    EXPECT_EQ(static_cast<int64_t>(State()->GetPoints().size()), Width() * int64_t(Duration()) / (Width() * 12800));
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomIn));
    EXPECT_EQ(State()->GetZoom(), 6400);
    EXPECT_TRUE(frame->IsCommandEnabled(cmd::kZoomOut));
}

TEST_F(WaveformViewTest, APressPutsTheCursorThereAndAShortQuickDragIsAClick) {
    OpenFiles({MakeWav("click.wav", 20)});
    SeekLog seeks(frame);
    const int64_t at = View()->TimeAt(100);
    Press(100);
    EXPECT_EQ(View()->GetCursorPosition(), at);
    EXPECT_EQ(Sel(), std::make_pair(at, int64_t(0)));
    EXPECT_EQ(seeks.positions, std::vector<int>{static_cast<int>(at)});  // the main window heard of it
    // A drag of 7 pixels released at once collapses into a click at the press.
    DragTo(107);
    EXPECT_TRUE(View()->HasSelection());
    EXPECT_EQ(View()->GetCursorPosition(), View()->TimeAt(107));  // the cursor follows the drag
    Release(107);
    EXPECT_FALSE(View()->HasSelection());
    EXPECT_EQ(Sel().second, 0);
    EXPECT_EQ(View()->GetCursorPosition(), at);
    // The same small drag held for 300 ms keeps its selection.
    Press(100);
    DragTo(105);
    Pump(320);
    Release(105);
    EXPECT_TRUE(View()->HasSelection());
    EXPECT_EQ(View()->GetSelectionEndColumn() - View()->GetSelectionStartColumn(), 5);
    // A drag of 8 pixels released at once is a selection.
    Press(200);
    DragTo(208);
    Release(208);
    EXPECT_EQ(View()->GetSelectionEndColumn() - View()->GetSelectionStartColumn(), 8);
    EXPECT_EQ(seeks.positions.size(), 3u);
}

TEST_F(WaveformViewTest, DraggingLeftGivesANegativeLengthAndTheEndStopsAtTheDocumentsEnd) {
    OpenFiles({MakeWav("left.wav", 20)});
    Press(300);
    DragTo(200);
    Release(200);
    const auto [start, length] = Sel();
    EXPECT_EQ(start, View()->TimeAt(300));
    EXPECT_EQ(length, View()->TimeAt(200) - View()->TimeAt(300));
    EXPECT_LT(length, 0);
    EXPECT_TRUE(View()->HasSelection());
    EXPECT_EQ(View()->GetCursorPosition(), View()->TimeAt(200));
    // The main window's commands see it normalised: Delete removes 100 columns' worth.
    const int64_t before = Duration();
    ASSERT_TRUE(frame->RunCommand(cmd::kDelete));
    EXPECT_EQ(Duration(), before + length);

    // Beyond the end of a document shorter than the view.
    OpenFiles({MakeWav("short.wav", 3)});
    const int columns = static_cast<int>(State()->GetPoints().size());
    ASSERT_LT(columns, Width());
    ASSERT_GE(columns, 3);
    Press(1);
    DragTo(Width() + 50);
    Pump(320);
    Release(Width() + 50);
    EXPECT_EQ(Sel().first + Sel().second, 3000);
    EXPECT_EQ(View()->GetCursorPosition(), 3000);
    // A click right of the data is a click at the end, not a selection.
    Press(columns + 20);
    Release(columns + 20);
    EXPECT_EQ(Sel(), std::make_pair(int64_t(3000), int64_t(0)));
    EXPECT_EQ(View()->GetCursorPosition(), 3000);
}

TEST_F(WaveformViewTest, ShiftPressExtendsTheSelectionAndMovesTheCursorToItsEnd) {
    OpenFiles({MakeWav("shift.wav", 20)});
    Press(100);
    Release(100);
    Press(250, 150, true);
    EXPECT_EQ(Sel(), std::make_pair(View()->TimeAt(100), View()->TimeAt(250) - View()->TimeAt(100)));
    EXPECT_EQ(View()->GetCursorPosition(), View()->TimeAt(250));
    Release(250);
    Press(50, 150, true);  // to the left of the start
    EXPECT_EQ(Sel(), std::make_pair(View()->TimeAt(100), View()->TimeAt(50) - View()->TimeAt(100)));
    Release(50);
    EXPECT_TRUE(View()->HasSelection());
    // With no selection at all, Shift selects from the cursor.
    View()->SetSelection(-1, 0);
    View()->SetCursorPosition(View()->TimeAt(20));
    Press(60, 150, true);
    EXPECT_EQ(Sel(), std::make_pair(View()->TimeAt(20), View()->TimeAt(60) - View()->TimeAt(20)));
}

TEST_F(WaveformViewTest, CutLinesAreAddedByDoubleClickDraggedByTheirLineAndRemovedByTheirTopHandle) {
    OpenFiles({MakeWav("lines.wav", 20)});
    EXPECT_TRUE(View()->IsHintShown());
    Mouse(wxEVT_LEFT_DCLICK, 200, 150, true, false, View());
    Release(200);
    ASSERT_EQ(View()->GetCutLines().size(), 1u);
    const int64_t first = View()->GetCutLines()[0];
    EXPECT_EQ(View()->ColumnOf(static_cast<double>(first)), 200);
    EXPECT_FALSE(View()->IsHintShown());
    // Over the line the pointer becomes the resize pointer, and back off it.
    MoveTo(201);
    EXPECT_TRUE(View()->IsResizePointerShown());
    MoveTo(260);
    EXPECT_FALSE(View()->IsResizePointerShown());
    // Dragging the line moves it and the cursor with it; the selection stays.
    View()->SetSelection(1000, 500);
    Press(200);
    EXPECT_TRUE(View()->IsDraggingCutLine());
    DragTo(300);
    Release(300);
    ASSERT_EQ(View()->GetCutLines().size(), 1u);
    EXPECT_EQ(View()->GetCutLines()[0], View()->TimeAt(300));
    EXPECT_EQ(View()->GetCursorPosition(), View()->TimeAt(300));
    EXPECT_EQ(Sel(), std::make_pair(int64_t(1000), int64_t(500)));
    EXPECT_FALSE(View()->IsDraggingCutLine());
    // Dragged past the start it stays at 0.
    Press(300);
    DragTo(-40);
    Release(-40);
    EXPECT_EQ(View()->GetCutLines()[0], 0);
    // A second line; a press on the first one's top handle removes only that one.
    View()->AddCutLine(View()->TimeAt(400));
    Press(400, 25);
    Release(400, 25);
    EXPECT_EQ(View()->GetCutLines(), std::vector<int64_t>{0});
    EXPECT_EQ(Sel(), std::make_pair(int64_t(1000), int64_t(500)));  // the handle press selected nothing
}

TEST_F(WaveformViewTest, TheContextMenuOffersTheEditCommandsAndTheCutLineCommands) {
    OpenFiles({MakeWav("menu.wav", 20)});
    wxMenu* shown = nullptr;
    std::map<int, bool> enabled;
    View()->SetMenuPopup([&](wxMenu& menu, const wxPoint&) {
        shown = &menu;
        menu.UpdateUI(View());  // as the toolkit does before showing it
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator()) enabled[item->GetId()] = item->IsEnabled();
    });
    Mouse(wxEVT_RIGHT_UP, 300, 150, false, false, View());
    ASSERT_NE(shown, nullptr);
    std::vector<std::pair<int, std::string>> items;
    for (wxMenuItem* item : shown->GetMenuItems())
        items.emplace_back(item->IsSeparator() ? -1 : item->GetId(), item->GetItemLabel().utf8_string());
    const std::vector<std::pair<int, std::string>> want = {
        {235, "Cut\tCtrl+X"},          {222, "Copy\tCtrl+C"},
        {223, "Paste\tCtrl+V"},        {37, "Delete\tDel"},
        {224, "Trim/Crop\tCtrl+T"},    {-1, ""},
        {227, "Fade In\tCtrl+\"+\""},  {228, "Fade Out\tCtrl+\"-\""},
        {226, "Normalize\tCtrl+N"},    {-1, ""},
        {194, "Set cut line"},         {195, "Remove cut line"},
        {196, "Remove all cut lines"},
    };
    EXPECT_EQ(items, want);
    // No selection, no cut lines: the edit commands that need a selection and the removals are off.
    EXPECT_FALSE(enabled[222]);
    EXPECT_FALSE(enabled[37]);
    EXPECT_TRUE(enabled[226]);  // Normalize works on the whole document
    EXPECT_TRUE(enabled[194]);
    EXPECT_FALSE(enabled[195]);
    EXPECT_FALSE(enabled[196]);

    // "Set cut line" puts a line where the menu was opened.
    wxCommandEvent set(wxEVT_MENU, WaveformView::kMenuSetCutLine);
    View()->GetEventHandler()->ProcessEvent(set);
    ASSERT_EQ(View()->GetCutLines().size(), 1u);
    EXPECT_EQ(View()->ColumnOf(static_cast<double>(View()->GetCutLines()[0])), 300);
    // Opened on the line, "Remove cut line" is on and removes it; beside it, it is off.
    View()->SetSelection(1000, 2000);
    Mouse(wxEVT_RIGHT_UP, 301, 150, false, false, View());
    EXPECT_TRUE(enabled[195]);
    EXPECT_TRUE(enabled[196]);
    EXPECT_TRUE(enabled[222]);
    Mouse(wxEVT_RIGHT_UP, 320, 150, false, false, View());
    EXPECT_FALSE(enabled[195]);
    Mouse(wxEVT_RIGHT_UP, 301, 150, false, false, View());
    wxCommandEvent remove(wxEVT_MENU, WaveformView::kMenuRemoveCutLine);
    View()->GetEventHandler()->ProcessEvent(remove);
    EXPECT_TRUE(View()->GetCutLines().empty());
    // The edit commands go up to the main window: Copy fills the clipboard.
    EXPECT_FALSE(guitest::App().GetClipboard().HasData());
    wxCommandEvent copy(wxEVT_MENU, cmd::kCopy);
    copy.SetEventObject(View());
    View()->GetEventHandler()->ProcessEvent(copy);
    EXPECT_TRUE(guitest::App().GetClipboard().HasData());
    guitest::App().GetClipboard().Clear();  // the clipboard outlives the window
    // Switched off (as while recording) the menu does not open.
    shown = nullptr;
    View()->SetContextMenuEnabled(false);
    Mouse(wxEVT_RIGHT_UP, 300, 150, false, false, View());
    EXPECT_EQ(shown, nullptr);
}

TEST_F(WaveformViewTest, TheHoverLabelShowsTheTimeUnderThePointerAndFlipsAtTheRightEdge) {
    OpenFiles({MakeWav("hover.wav", 20)});
    MoveTo(100, 100);
    EXPECT_EQ(View()->GetHoverTime(), View()->TimeAt(100));
    EXPECT_EQ(View()->GetHoverLabelX(), 108);
    MoveTo(Width() - 20, 100);
    const int x = View()->GetHoverLabelX();
    EXPECT_LT(x, Width() - 20);  // left of the pointer
    EXPECT_GE(Width() - 20 - x, 38 + 6);
    // In the ruler or over the strip there is no label.
    MoveTo(100, 20);
    EXPECT_EQ(View()->GetHoverLabelX(), -1);
    MoveTo(100, Height() - 10);
    EXPECT_EQ(View()->GetHoverLabelX(), -1);
    // Leaving the view takes it away.
    MoveTo(100, 100);
    Mouse(wxEVT_LEAVE_WINDOW, Width() + 3, 100, false, false, View());
    EXPECT_EQ(View()->GetHoverTime(), -1);
}

TEST_F(WaveformViewTest, TheWheelScrollsAndCtrlWheelZoomsAboutThePointer) {
    OpenFiles({MakeLong("wheel.wav", 600)});
    State()->SetZoom(100);
    ASSERT_EQ(View()->GetViewStart(), 0);
    const int64_t step = View()->GetVisibleLength() * 20 / Width();
    Wheel(100, -120);  // towards the user: later
    EXPECT_EQ(View()->GetViewStart(), 3 * step);
    EXPECT_EQ(State()->GetLastFetch(), GraphCache::Fetch::kRight);  // only the new columns
    EXPECT_EQ(View()->GetRangeStart(), 3 * step);
    Wheel(100, 120);
    EXPECT_EQ(View()->GetViewStart(), 0);
    EXPECT_EQ(State()->GetLastFetch(), GraphCache::Fetch::kLeft);
    Wheel(100, 120);  // nothing before the start
    EXPECT_EQ(View()->GetViewStart(), 0);

    // Ctrl+wheel: the time under the pointer stays under it.
    View()->SetViewStart(60000);
    State()->UpdateGraph(true);
    const int64_t under = View()->TimeAt(150);
    Wheel(150, 120, true);
    EXPECT_EQ(State()->GetZoom(), 30);
    EXPECT_NEAR(static_cast<double>(View()->TimeAt(150)), static_cast<double>(under), 30);
    Wheel(150, -120, true);
    EXPECT_EQ(State()->GetZoom(), 100);
    EXPECT_NEAR(static_cast<double>(View()->TimeAt(150)), static_cast<double>(under), 100);
    // Half a notch (a touchpad) does nothing yet; the second half zooms.
    Wheel(150, 60, true);
    EXPECT_EQ(State()->GetZoom(), 100);
    Wheel(150, 60, true);
    EXPECT_EQ(State()->GetZoom(), 30);
}

TEST_F(WaveformViewTest, TheCursorBlinksUnlessPlaybackMovesIt) {
    OpenFiles({MakeWav("blink.wav", 5)});
    View()->SetCursorPosition(1000);
    EXPECT_TRUE(View()->IsCursorShown());
    EXPECT_TRUE(guitest::PumpUntil([&] { return !View()->IsCursorShown(); }, 3000));
    EXPECT_TRUE(guitest::PumpUntil([&] { return View()->IsCursorShown(); }, 3000));
    View()->SetBlinking(false);
    Pump(1200);
    EXPECT_TRUE(View()->IsCursorShown());
}

TEST_F(WaveformViewTest, TheStripsArrowsStepTwentyPixelsAndTheGraphFollows) {
    OpenFiles({MakeLong("arrows.wav", 600)});
    State()->SetZoom(100);
    ASSERT_TRUE(Strip()->IsShown());
    const int64_t step = View()->GetVisibleLength() * 20 / Width();
    ScrollButton* right = Strip()->GetRightArrow();
    ScrollButton* left = Strip()->GetLeftArrow();
    ASSERT_TRUE(right->IsEnabled());
    Mouse(wxEVT_LEFT_DOWN, 7, 7, true, false, right);
    Mouse(wxEVT_LEFT_UP, 7, 7, false, false, right);
    EXPECT_EQ(View()->GetViewStart(), step);
    EXPECT_EQ(View()->GetRangeStart(), step);  // the main window fetched the new range
    EXPECT_EQ(State()->GetLastFetch(), GraphCache::Fetch::kRight);
    Pump(700);  // the button is not held: no repeat
    EXPECT_EQ(View()->GetViewStart(), step);
    Mouse(wxEVT_LEFT_DOWN, 7, 7, true, false, left);
    Mouse(wxEVT_LEFT_UP, 7, 7, false, false, left);
    Mouse(wxEVT_LEFT_DOWN, 7, 7, true, false, left);
    Mouse(wxEVT_LEFT_UP, 7, 7, false, false, left);
    EXPECT_EQ(View()->GetViewStart(), 0);  // not before the start
    // With the whole document in view the arrows are off.
    State()->SetZoom(6400);
    EXPECT_FALSE(right->IsEnabled());
    EXPECT_FALSE(left->IsEnabled());
}

TEST_F(WaveformViewTest, TheThumbIsDraggedByThePointerAndATinyThumbStillReachesTheEnd) {
    OpenFiles({MakeLong("hour.wav", 3600)});
    State()->SetZoom(1.3);
    ScrollZone* zone = Strip()->GetZone();
    const ThumbModel& thumb = zone->Model();
    EXPECT_EQ(thumb.ThumbWidth(), ThumbModel::kMinThumbPixels);
    const int grab = thumb.ThumbX() + 3;
    Mouse(wxEVT_LEFT_DOWN, grab, 7, true, false, zone);
    EXPECT_TRUE(zone->IsDragging());
    Mouse(wxEVT_MOTION, grab + 50, 7, true, false, zone);
    EXPECT_EQ(View()->GetViewStart(), 50 * thumb.Span() / thumb.GetWidth());
    EXPECT_EQ(View()->GetRangeStart(), View()->GetViewStart());
    Mouse(wxEVT_MOTION, grab + 5000, 7, true, false, zone);
    EXPECT_EQ(View()->GetViewStart(), Duration() - View()->GetVisibleLength());
    EXPECT_EQ(View()->GetRangeEnd(), Duration());  // the graph shows the document's last moments
    Mouse(wxEVT_MOTION, grab - 5000, 7, true, false, zone);
    EXPECT_EQ(View()->GetViewStart(), 0);
    Mouse(wxEVT_LEFT_UP, grab - 5000, 7, false, false, zone);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !zone->IsDragging(); }, 2000));  // the button is up
}

TEST_F(WaveformViewTest, ClickingBesideTheThumbPagesAVisibleLength) {
    OpenFiles({MakeLong("pages.wav", 600)});
    State()->SetZoom(100);
    ScrollZone* zone = Strip()->GetZone();
    const int64_t visible = View()->GetVisibleLength();
    const int right = zone->Model().ThumbX() + zone->Model().ThumbWidth() + 100;
    Mouse(wxEVT_LEFT_DOWN, right, 7, true, false, zone);
    EXPECT_EQ(zone->GetPagingState(), ScrollZone::kPagingRight);
    EXPECT_EQ(View()->GetViewStart(), visible);
    EXPECT_EQ(View()->GetRangeStart(), visible);
    Mouse(wxEVT_LEFT_UP, right, 7, false, false, zone);
    EXPECT_EQ(zone->GetPagingState(), ScrollZone::kNotPaging);
    Mouse(wxEVT_LEFT_DOWN, 0, 7, true, false, zone);
    EXPECT_EQ(zone->GetPagingState(), ScrollZone::kPagingLeft);
    EXPECT_EQ(View()->GetViewStart(), 0);
    Mouse(wxEVT_LEFT_UP, 0, 7, false, false, zone);
}

TEST_F(WaveformViewTest, TheZoomButtonsZoomAndFollowTheZoomRules) {
    OpenFiles({MakeLong("zoom.wav", 600)});
    State()->SetZoom(100);
    FlickFreeButton* in = Strip()->GetZoomInButton();
    FlickFreeButton* out = Strip()->GetZoomOutButton();
    EXPECT_EQ(in->GetToolTipText(), "Zoom In");
    EXPECT_EQ(out->GetToolTipText(), "Zoom Out");
    Mouse(wxEVT_LEFT_DOWN, 5, 5, true, false, in);
    Mouse(wxEVT_LEFT_UP, 5, 5, false, false, in);
    EXPECT_EQ(State()->GetZoom(), 30);
    Mouse(wxEVT_LEFT_DOWN, 5, 5, true, false, out);
    Mouse(wxEVT_LEFT_UP, 5, 5, false, false, out);
    EXPECT_EQ(State()->GetZoom(), 100);
    State()->SetZoom(1.3);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !in->IsEnabled(); }, 3000));
    EXPECT_TRUE(out->IsEnabled());
    State()->SetZoom(6400);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !out->IsEnabled() && in->IsEnabled(); }, 3000));
}

TEST_F(WaveformViewTest, TheMainKeyboardsPlusZoomsInAndWithCtrlFadesOutAsGtkReportsIt) {
    OpenFiles({MakeLong("plus.wav", 600)});
    State()->SetZoom(100);
    View()->SetFocus();
    const auto press = [](int code, int modifiers) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.SetControlDown(modifiers & wxMOD_CONTROL);
        key.SetShiftDown(modifiers & wxMOD_SHIFT);
        return wxTheApp->FilterEvent(key);
    };
    // "+" where it has a key of its own, and Shift+"=" of a US layout, which GTK reports as "=".
    for (int code : {int('+'), int('=')}) {
        SCOPED_TRACE(code);
        State()->SetZoom(100);
        guitest::EventLog events;
        EXPECT_EQ(press(code, code == '=' ? wxMOD_SHIFT : wxMOD_NONE), 1);
        EXPECT_EQ(events.commands, std::vector<int>{cmd::kZoomIn});
        EXPECT_EQ(State()->GetZoom(), 30);
    }
    View()->SetSelection(1000, 1000);
    for (int code : {int('+'), int('=')}) {
        SCOPED_TRACE(code);
        guitest::EventLog events;
        EXPECT_EQ(press(code, wxMOD_CONTROL | (code == '=' ? wxMOD_SHIFT : 0)), 1);
        EXPECT_EQ(events.commands, std::vector<int>{cmd::kFadeOut});
        EXPECT_EQ(events.progressTitles, std::vector<std::string>{"Fade Out..."});
    }
}

TEST_F(WaveformViewTest, ZoomingKeepsTheMiddleInPlaceAlsoNearTheEnd) {
    OpenFiles({MakeLong("middle.wav", 600)});
    State()->SetZoom(100);
    const int64_t visible = View()->GetVisibleLength();
    const auto middle = [&] { return View()->GetViewStart() + static_cast<int64_t>(Width() * State()->GetZoom() / 2); };
    // In the middle of the document.
    View()->SetViewStart(300000);
    State()->UpdateGraph(true);
    int64_t before = middle();
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomIn));
    EXPECT_NEAR(static_cast<double>(middle()), static_cast<double>(before), 2);
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomOut));
    EXPECT_NEAR(static_cast<double>(middle()), static_cast<double>(before), 2);
    // Scrolled to the end: zooming in keeps the middle, not the old start's limit.
    View()->SetViewStart(Duration());
    State()->UpdateGraph(true);
    ASSERT_EQ(View()->GetViewStart(), Duration() - visible);
    before = middle();
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomIn));
    EXPECT_NEAR(static_cast<double>(middle()), static_cast<double>(before), 2);
    EXPECT_EQ(View()->GetRangeStart(), View()->GetViewStart());
    // Zooming out there is stopped by the end.
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomOut));
    ASSERT_TRUE(frame->RunCommand(cmd::kZoomOut));
    EXPECT_EQ(View()->GetViewStart(), Duration() - View()->GetVisibleLength());
    EXPECT_EQ(View()->GetRangeEnd(), Duration());
}

TEST_F(WaveformViewTest, TheViewFollowsTheCursorOnlyOnceItLeavesTheView) {
    OpenFiles({MakeLong("follow.wav", 600)});
    State()->SetZoom(100);
    const int64_t visible = View()->GetVisibleLength();
    View()->SetCursorPosition(20000);
    State()->FollowCursor(false);
    EXPECT_EQ(View()->GetViewStart(), 0);
    View()->SetCursorPosition(200000);
    State()->FollowCursor(false);
    EXPECT_EQ(View()->GetViewStart(), 200000 - visible / 2);
    EXPECT_EQ(View()->GetRangeStart(), View()->GetViewStart());
    State()->SetCursorPosition(205000);  // still in view
    State()->FollowCursor(false);
    EXPECT_EQ(View()->GetViewStart(), 200000 - visible / 2);
    State()->FollowCursor(true);
    EXPECT_EQ(View()->GetViewStart(), 205000 - visible / 2);
    State()->SetCursorPosition(Duration() - 10);
    State()->FollowCursor(false);
    EXPECT_EQ(View()->GetViewStart(), Duration() - visible);
}

TEST_F(WaveformViewTest, TheSplitModesLayOutCutLinesUnlessCutLinesAreOff) {
    OpenFiles({MakeWav("ten.wav", 10, 8000, 1, 8)});
    ASSERT_EQ(Duration(), 10000);
    State()->CutLinesByCount(3);
    EXPECT_EQ(View()->GetCutLines(), (std::vector<int64_t>{3333, 6666}));
    EXPECT_TRUE(State()->HasCutLines());
    State()->CutLinesByTime(2500);
    EXPECT_EQ(View()->GetCutLines(), (std::vector<int64_t>{2500, 5000, 7500, 10000}));
    State()->CutLinesByCount(1);
    EXPECT_TRUE(View()->GetCutLines().empty());
    State()->CutLinesByTime(0);
    EXPECT_FALSE(State()->HasCutLines());
    // 80 KB of 8-bit audio: parts of 0 MB or larger than the file give no lines.
    State()->CutLinesBySize(0);
    EXPECT_TRUE(View()->GetCutLines().empty());
    State()->CutLinesBySize(1);
    EXPECT_TRUE(View()->GetCutLines().empty());
    View()->SetCutLinesEnabled(false);  // as while recording
    State()->CutLinesByCount(4);
    EXPECT_TRUE(View()->GetCutLines().empty());
}

TEST_F(WaveformViewTest, TheCursorAndTheSelectionStayOnTheColumnsTheMouseChose) {
    // At 1.3 ms per pixel, column 101 starts at 131 ms, which computes back to column 100.
    OpenFiles({MakeLong("columns.wav", 600)});
    State()->SetZoom(1.3);
    ASSERT_EQ(View()->ColumnOf(static_cast<double>(View()->TimeAt(101))), 100);
    Press(101);
    EXPECT_EQ(View()->GetCursorColumn(), 101);
    EXPECT_EQ(View()->GetSelectionStartColumn(), 101);
    DragTo(104);
    Release(104);  // a click
    EXPECT_EQ(View()->GetCursorColumn(), 101);
    Press(101);
    DragTo(203);
    EXPECT_EQ(View()->GetSelectionEndColumn(), 203);
    EXPECT_EQ(View()->GetCursorColumn(), 203);
    Pump(320);
    Release(203);
    // Scrolled by the arrow, the edges move with the waveform under them.
    ScrollButton* right = Strip()->GetRightArrow();
    Mouse(wxEVT_LEFT_DOWN, 7, 7, true, false, right);
    Mouse(wxEVT_LEFT_UP, 7, 7, false, false, right);
    ASSERT_EQ(State()->GetLastFetch(), GraphCache::Fetch::kRight);
    const int shift = 101 - View()->GetSelectionStartColumn();
    EXPECT_GT(shift, 15);
    EXPECT_EQ(View()->GetSelectionEndColumn(), 203 - shift);
    EXPECT_EQ(View()->GetCursorColumn(), 203 - shift);
}
