// SPDX-License-Identifier: GPL-3.0-or-later
// The skin images and the skinned widgets: buttons, group frame, splitter, title bar,
// progress dialog and the two small dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "GuiTest.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/OpenResultDlg.h"
#include "view/panels/FlickFreeButton.h"
#include "view/panels/GroupFrame.h"
#include "view/panels/Progress.h"
#include "view/panels/Skin.h"
#include "view/panels/SplitWindow.h"
#include "view/panels/WindowTitle.h"

using guitest::Pump;

namespace {

// The coordinates have to lie inside the image. Only the three colour channels are read, so an
// alpha channel plays no part in the colour checks below.
wxColour PixelAt(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Colours are compared as text such as "rgb(74, 82, 105)", so a failed check prints channels a
// reader can match with the expected colour.
std::string Text(const wxColour& c) { return c.GetAsString(wxC2S_CSS_SYNTAX).utf8_string(); }

// Draws with draw into a fresh bitmap filled with background and returns it as an image.
template <class Draw>
wxImage Render(const wxSize& size, const wxColour& background, Draw draw) {
    wxBitmap bitmap(size, 24);
    {
        // The memory DC lives in its own block because the bitmap must no longer be selected into
        // a DC when it is converted; the closing brace releases it first.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        draw(dc);
    }
    return bitmap.ConvertToImage();
}

bool SameImage(const wxBitmap& a, const wxBitmap& b) {
    // Two bitmaps that are both invalid count as different. A skin image that fails to load
    // therefore cannot pass a check by matching another missing one.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    // wxImage keeps three bytes per pixel here, with alpha in a separate array, so pictures that
    // differ only in alpha compare equal. The cast comes first so that the whole product is
    // computed in size_t.
    const size_t n = static_cast<size_t>(x.GetWidth()) * x.GetHeight() * 3;
    return std::equal(x.GetData(), x.GetData() + n, y.GetData());
}

}  // namespace

// Builds one list of names and exact pixel sizes, partly written out and partly combined from name
// parts, then loads each entry through skin::Image. An image added under one of these naming
// schemes needs its name part here to be checked.
TEST(Skin, EveryImageTheWindowsUseIsBuiltInAtItsSize) {
    struct Entry {
        std::string name;
        int w, h;
    };
    std::vector<Entry> entries = {
        {"strip_left", 10, 54},      {"strip_middle", 1, 54},    {"strip_right", 140, 54},   {"frame_corner_tl", 6, 6},
        {"frame_corner_tr", 6, 6},   {"frame_corner_br", 6, 6},  {"frame_corner_bl", 6, 6},  {"marker_top", 11, 10},
        {"marker_bottom", 9, 17},    {"list_close", 11, 10},     {"scroll_bg", 1, 15},       {"scroll_thumb", 1, 15},
        {"progress_bg", 8, 18},      {"progress_fill_0", 8, 18}, {"progress_fill_1", 8, 18}, {"progress_fill_2", 8, 18},
        {"about_product", 120, 120}, {"app_icon_16", 16, 16},    {"app_icon_32", 32, 32},    {"app_icon_48", 48, 48},
        {"tray_idle", 24, 24},       {"tray_recording", 24, 24}, {"vol_bg", 1, 54},          {"vol_rec_on", 24, 30},
        {"vol_rec_off", 24, 30},
    };
    // The widths are per tool because two differ from the usual 46: fadeout has 54 and normalize
    // 58. The 15 tools with four faces each give 60 entries, all 54 high, for example
    // tb_normalize_hover at 58 by 54.
    const std::pair<const char*, int> tools[] = {{"open", 46},    {"save", 46},   {"copy", 46},      {"paste", 46},
                                                 {"delete", 46},  {"trim", 46},   {"split", 46},     {"join", 46},
                                                 {"fadeout", 54}, {"fadein", 46}, {"normalize", 58}, {"play", 46},
                                                 {"stop", 46},    {"record", 46}, {"recordstop", 46}};
    for (const auto& [stem, width] : tools)
        for (const char* face : {"normal", "pressed", "disabled", "hover"})
            entries.push_back({std::string("tb_") + stem + "_" + face, width, 54});
    // Title bar buttons have no disabled face, so only three are listed. The close image is kept
    // out of the inner loop because it is 47 wide where the others are 28.
    for (const char* face : {"normal", "pressed", "hover"}) {
        for (const char* b : {"min", "max", "restore"})
            entries.push_back({std::string("title_") + b + "_" + face, 28, 18});
        entries.push_back({std::string("title_close_") + face, 47, 18});
    }
    // These controls come with just two faces, normal and pressed; asking for a hover or disabled
    // one here would make the load check fail.
    for (const char* face : {"normal", "pressed"}) {
        entries.push_back({std::string("scroll_left_") + face, 15, 15});
        entries.push_back({std::string("scroll_right_") + face, 15, 15});
        entries.push_back({std::string("zoom_in_") + face, 20, 15});
        entries.push_back({std::string("zoom_out_") + face, 20, 15});
        entries.push_back({std::string("split_arrange_") + face, 130, 20});
    }
    for (const char* b : {"yes", "no", "close", "ok", "cancel"})
        for (const char* face : {"normal", "highlight"})
            entries.push_back({std::string("dlg_") + b + "_" + face, 100, 25});
    for (const char* m : {"show", "record_start", "record_stop", "preferences", "exit"})
        entries.push_back({std::string("menu_") + m, 16, 16});
    // The speaker pictures are numbered from 0, so the names run from vol_speaker_0 to
    // vol_speaker_4.
    for (int i = 0; i < 5; ++i) entries.push_back({"vol_speaker_" + std::to_string(i), 24, 30});
    for (const char* on : {"on", "off"}) {
        entries.push_back({std::string("vol_left_") + on, 3, 5});
        entries.push_back({std::string("vol_right_") + on, 3, 5});
        entries.push_back({std::string("vol_mid_") + on, 1, 5});
        entries.push_back({std::string("vol_fill_") + on, 1, 5});
        entries.push_back({std::string("vol_knob_") + on, 9, 11});
    }
    // A missing image ends the test at once, since its size would mean nothing, while a wrong size
    // is only recorded and the loop goes on. The trace puts the image name into either failure.
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const wxImage image = skin::Image(e.name.c_str());
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(e.w, e.h));
    }
    // An unknown name has to give an invalid object from both lookups. SetButtonSkin's handling of
    // missing faces, tested next, is tried with this same name.
    EXPECT_FALSE(skin::Image("no_such_image").IsOk());
    EXPECT_FALSE(skin::Bitmap("no_such_image").IsOk());
}

// Each case skins a new button with a different mix of given, null and unknown optional faces. A
// disabled face that is null or unknown becomes the normal image, and a hover face becomes the
// pressed one; the focus face shows the normal image in every case.
TEST(FlickFreeButton, SkinFacesFallBackAsDocumented) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
    struct Case {
        const char* disabled;
        const char* hover;
        const char* wantDisabled;
        const char* wantHover;
    };
    const Case cases[] = {
        {"tb_open_disabled", "tb_open_hover", "tb_open_disabled", "tb_open_hover"},
        {nullptr, nullptr, "tb_open_normal", "tb_open_pressed"},
        {nullptr, "tb_open_hover", "tb_open_normal", "tb_open_hover"},
        {"no_such_image", "no_such_image", "tb_open_normal", "tb_open_pressed"},
    };
    for (const Case& c : cases) {
        // Each button is a child of the frame, which owns it, so destroying the frame at the end
        // also disposes of the buttons made in this loop.
        auto* button = new FlickFreeButton(frame, 7, wxNullBitmap, wxDefaultPosition, wxSize(46, 54));
        SetButtonSkin(button, "tb_open_normal", "tb_open_pressed", c.disabled, c.hover);
        EXPECT_TRUE(SameImage(button->GetFace(FlickFreeButton::kNormal), skin::Bitmap("tb_open_normal")));
        EXPECT_TRUE(SameImage(button->GetFace(FlickFreeButton::kFocus), skin::Bitmap("tb_open_normal")));
        EXPECT_TRUE(SameImage(button->GetFace(FlickFreeButton::kPressed), skin::Bitmap("tb_open_pressed")));
        EXPECT_TRUE(SameImage(button->GetFace(FlickFreeButton::kDisabled), skin::Bitmap(c.wantDisabled)));
        EXPECT_TRUE(SameImage(button->GetFace(FlickFreeButton::kHover), skin::Bitmap(c.wantHover)));
        EXPECT_EQ(button->GetBackgroundColour(), wxColour(74, 82, 105));
    }
    // Without its normal or pressed image a button keeps what it had.
    auto* kept = new FlickFreeButton(frame, 8);
    // The first call gives the button a full skin. Each of the next three lacks one of the two
    // required images, so none may take effect: had the second call applied its valid normal image
    // before finding the pressed one missing, the button would now show tb_open_normal.
    SetButtonSkin(kept, "tb_save_normal", "tb_save_pressed");
    SetButtonSkin(kept, "tb_open_normal", "no_such_image");
    SetButtonSkin(kept, "no_such_image", "tb_open_pressed");
    SetButtonSkin(kept, nullptr, "tb_open_pressed");
    EXPECT_TRUE(SameImage(kept->GetFace(FlickFreeButton::kNormal), skin::Bitmap("tb_save_normal")));
    SetButtonSkin(nullptr, "tb_open_normal", "tb_open_pressed");  // no button: nothing happens
    guitest::DestroyNow(frame);
}

// Plays enter, press, motion, release and leave against one button and checks the shown face after
// the first two and at the end. A click counts only when the button is enabled and the release
// falls inside it.
TEST(FlickFreeButton, ClicksOnlyWhenPressedAndReleasedOverIt) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(200, 200));
    auto* panel = new wxPanel(frame);  // a frame would stretch a single child over itself
    auto* button = new FlickFreeButton(panel, 7, wxNullBitmap, wxPoint(10, 10), wxSize(46, 54));
    SetButtonSkin(button, "tb_open_normal", "tb_open_pressed", "tb_open_disabled", "tb_open_hover");
    frame->Show();
    Pump(50);
    int clicks = 0;
    // A button command travels up through the parents, so a handler on the frame sees it although
    // the button sits in the panel. Comparing the id adds 1 for this button and 0 for another.
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 7; });
    // Events go straight to the button's handler, so the real pointer has no influence. Positions
    // are relative to the button, which is 46 by 54: (20, 20) is inside it and (80, 20) lies past
    // its right edge.
    const auto mouse = [&](wxEventType type, int x, int y) {
        wxMouseEvent m(type);
        m.SetPosition(wxPoint(x, y));
        m.SetEventObject(button);
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION) m.SetLeftDown(type == wxEVT_LEFT_DOWN);
        button->GetEventHandler()->ProcessEvent(m);
    };
    struct Case {
        const char* what;
        bool enabled;
        wxPoint release;
        int clicks;
    };
    const Case cases[] = {
        {"released over it", true, {20, 20}, 1},
        {"released beside it", true, {80, 20}, 0},
        {"disabled", false, {20, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = 0;
        // Sending events to the handler goes round the toolkit's own blocking of input to disabled
        // windows. The disabled case thus tests that the button itself ignores the press and keeps
        // its disabled face.
        button->Enable(c.enabled);
        mouse(wxEVT_ENTER_WINDOW, 20, 20);
        EXPECT_EQ(button->GetShownFace(), c.enabled ? FlickFreeButton::kHover : FlickFreeButton::kDisabled);
        mouse(wxEVT_LEFT_DOWN, 20, 20);
        EXPECT_EQ(button->GetShownFace(), c.enabled ? FlickFreeButton::kPressed : FlickFreeButton::kDisabled);
        mouse(wxEVT_MOTION, c.release.x, c.release.y);
        mouse(wxEVT_LEFT_UP, c.release.x, c.release.y);
        // The leave event ends the hover state, so the last check can expect the normal face and
        // the next case starts from an unlit button.
        mouse(wxEVT_LEAVE_WINDOW, 80, 80);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(button->GetShownFace(), c.enabled ? FlickFreeButton::kNormal : FlickFreeButton::kDisabled);
    }
    guitest::DestroyNow(frame);
}

// A command that shows dialogs or disables the window hides the pointer's leaving
// from the button: after the click the button asks where the pointer is.
TEST(FlickFreeButton, AfterItsCommandItIsLitOnlyWhileThePointerIsStillOverIt) {
    // Overrides the button's question about the pointer, so that the test decides the answer
    // instead of the place of the real pointer. The flag is public because the command handler
    // below changes it in the middle of a click.
    class Button : public FlickFreeButton {
    public:
        using FlickFreeButton::FlickFreeButton;
        bool pointerOver = true;

    private:
        bool PointerIsOver() const override { return pointerOver; }
    };
    auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(200, 200));
    auto* panel = new wxPanel(frame);
    auto* button = new Button(panel, 7, wxNullBitmap, wxPoint(10, 10), wxSize(46, 54));
    SetButtonSkin(button, "tb_join_normal", "tb_join_pressed", "tb_join_disabled", "tb_join_hover");
    frame->Show();
    Pump(50);
    // Set by each case before the click and read by the handler during it.
    bool leaves = false;
    int clicks = 0;
    // This runs while the release is still being processed: the click count is checked right after
    // the release without pumping events. The pointer flag has therefore already changed when the
    // button asks for it after the command returns.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++clicks;
        frame->Disable();  // as a long command or a modal dialog does
        button->pointerOver = !leaves;
        frame->Enable();
    });
    const auto mouse = [&](wxEventType type) {
        wxMouseEvent m(type);
        m.SetPosition(wxPoint(20, 20));
        m.SetEventObject(button);
        m.SetLeftDown(type == wxEVT_LEFT_DOWN);
        button->GetEventHandler()->ProcessEvent(m);
    };
    const struct {
        bool leaves;
        FlickFreeButton::Face face;
    } cases[] = {{true, FlickFreeButton::kNormal}, {false, FlickFreeButton::kHover}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaves ? "the pointer left" : "the pointer stayed");
        leaves = c.leaves;
        // The case in which the pointer leaves ends with this flag false, so it has to be set
        // again before the next click.
        button->pointerOver = true;
        clicks = 0;
        mouse(wxEVT_ENTER_WINDOW);
        mouse(wxEVT_LEFT_DOWN);
        mouse(wxEVT_LEFT_UP);
        EXPECT_EQ(clicks, 1);
        // No leave event has been sent yet, so the face can only come from the answer of
        // PointerIsOver: normal when the pointer left, hover when it stayed.
        EXPECT_EQ(button->GetShownFace(), c.face);
        // In the first case pointerOver is still false at this point, so the motion event alone
        // has to be enough to light the button.
        mouse(wxEVT_MOTION);
        EXPECT_EQ(button->GetShownFace(), FlickFreeButton::kHover) << "a motion over it lights it again";
        mouse(wxEVT_LEAVE_WINDOW);
    }
    guitest::DestroyNow(frame);
}

// Draws the frame once into an image and probes single pixels of it: on the outline, on the
// lighter line inside it, and at places that must keep the background.
TEST(GroupFrame, DrawsCornersLinesAndLeavesTheTitleGapOpen) {
    const wxSize size(299, 103);
    const int gap = 58;
    const wxColour bg(74, 82, 105);
    GroupFrameCorners corners;
    // The title is empty and the gap is passed in as a number, so no letter can cover the probed
    // pixels in the gap and the result does not depend on a font.
    const wxImage image = Render(size, bg, [&](wxDC& dc) { DrawGroupFrame(dc, size, corners, "", gap, *wxWHITE); });
    const int w = size.GetWidth(), h = size.GetHeight();
    struct Probe {
        const char* what;
        int x, y;
        wxColour colour;
    };
    const wxColour inner(107, 116, 141);
    // For a size of 299 by 103 the outline lies at y = 6 and y = 97 and at x = 0 and x = 298, each
    // with the inner line one pixel further in. With a gap of 58 the top line is probed at x = 5 +
    // 58 + 1 = 64, and the open gap at x = 30.
    const Probe probes[] = {
        {"top line right of the gap", 5 + gap + 1, 6, *wxBLACK},
        {"inner top line", 5 + gap + 1, 7, inner},
        {"top line near the right corner", w - 7, 6, *wxBLACK},
        {"the gap is open", 30, 6, bg},
        {"the gap is open inside too", 30, 7, bg},
        {"right line", w - 1, h / 2, *wxBLACK},
        {"inner right line", w - 2, h / 2, inner},
        {"left line", 0, h / 2, *wxBLACK},
        {"inner left line", 1, h / 2, inner},
        {"bottom line", w / 2, h - 6, *wxBLACK},
        {"inner bottom line", w / 2, h - 7, inner},
        {"inside the frame", w / 2, h / 2, bg},
        {"outside the rounded corner", 0, 6, bg},
        {"above the frame", w / 2, 3, bg},
    };
    for (const Probe& p : probes) EXPECT_EQ(Text(PixelAt(image, p.x, p.y)), Text(p.colour)) << p.what;
}

namespace {
// The using declarations make the sash drawing and the double-click handler callable from a test
// and take over the constructors; no behaviour is changed.
class SashProbe : public SplitWindow {
public:
    using SplitWindow::DrawSash;
    using SplitWindow::OnDoubleClickSash;
    using SplitWindow::SplitWindow;
};
}  // namespace

// Checks the sash row by row in a picture of its own, then double-clicks it in two ways.
// wxSplitterWindow by default answers a double click on the sash by removing a pane, which must
// not happen here.
TEST(SplitWindow, DrawsAFlatSashAndADoubleClickNeverUnsplits) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "splitter", wxPoint(0, 0), wxSize(300, 300));
    auto* splitter = new SashProbe(frame, 6, wxPoint(0, 0), wxSize(200, 200));
    splitter->SplitHorizontally(new wxWindow(splitter, wxID_ANY), new wxWindow(splitter, wxID_ANY), 100);
    frame->Show();
    Pump(50);
    // Position and thickness are read back instead of being taken as the 100 asked for, so the
    // probed rows follow wherever the splitter really placed its sash.
    const int y = splitter->GetSashPosition();
    const int size = splitter->GetSashSize();
    // The sash has a dark row and a light row at each edge; with fewer than 4 rows the two edges
    // would overlap and the probes below would mean nothing.
    ASSERT_GE(size, 4);
    // Red is none of the sash's colours. The rows just above and just below the sash must still be
    // red, which shows that the drawing stays within its own thickness.
    const wxImage image = Render(wxSize(200, 200), *wxRED, [&](wxDC& dc) { splitter->DrawSash(dc); });
    EXPECT_EQ(Text(PixelAt(image, 50, y)), Text(wxColour(35, 39, 44)));
    EXPECT_EQ(Text(PixelAt(image, 50, y + 1)), Text(wxColour(145, 147, 151)));
    EXPECT_EQ(Text(PixelAt(image, 50, y + size / 2)), Text(wxColour(128, 128, 128)));
    EXPECT_EQ(Text(PixelAt(image, 50, y + size - 2)), Text(wxColour(145, 147, 151)));
    EXPECT_EQ(Text(PixelAt(image, 50, y + size - 1)), Text(wxColour(35, 39, 44)));
    EXPECT_EQ(Text(PixelAt(image, 50, y - 1)), Text(*wxRED));
    EXPECT_EQ(Text(PixelAt(image, 50, y + size)), Text(*wxRED));

    // The handler is called directly first and then reached through a real double-click event, so
    // both the override and the event path have to leave the window split.
    splitter->OnDoubleClickSash(50, y + 1);
    wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
    dclick.SetPosition(wxPoint(50, y + 1));
    splitter->GetEventHandler()->ProcessEvent(dclick);
    Pump();
    EXPECT_TRUE(splitter->IsSplit());
    guitest::DestroyNow(frame);
}

// Menu lookup compares the whole title, so a different case or a trailing blank finds nothing and
// gives null. The hit test is checked on a second title bar whose titles are short enough for the
// smallest slots.
TEST(WindowTitle, FindsMenusByExactTitleAndHitsTheirSlots) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "title", wxPoint(0, 0), wxSize(800, 200), wxBORDER_NONE);
    auto* title = new WindowTitle(frame, wxID_ANY, wxPoint(0, 0), wxSize(800, 25));
    auto* view = new wxMenu;
    for (const char* t : {"File", "Edit"}) title->AddMenu(new wxMenu, t);
    title->AddMenu(view, "View");
    title->AddMenu(new wxMenu, "Help");
    EXPECT_EQ(title->FindMenu("View"), view);
    EXPECT_EQ(title->FindMenu("view"), nullptr);
    EXPECT_EQ(title->FindMenu("View "), nullptr);
    // Short titles keep slots of 30 pixels from x = 10.
    auto* narrow = new WindowTitle(frame, wxID_ANY, wxPoint(0, 30), wxSize(800, 25));
    for (const char* t : {"a", "b", "c", "d"}) narrow->AddMenu(new wxMenu, t);
    // Slots end at 40, 70, 100 and 130, and the pixel at an end already belongs to the next slot:
    // 39 gives 0 and 40 gives 1. The start at x = 10 itself still misses, and from 130 on the
    // answer is -1.
    const std::pair<int, int> hits[] = {{5, -1}, {10, -1}, {11, 0},  {39, 0},   {40, 1},
                                        {99, 2}, {100, 3}, {129, 3}, {130, -1}, {400, -1}};
    for (const auto& [x, index] : hits) EXPECT_EQ(narrow->MenuIndexAt(x), index) << "x = " << x;
    guitest::DestroyNow(frame);
}

TEST(WindowTitle, TitlesWiderThanTheirSlotWidenItSoTheyNeverCrowd) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "title", wxPoint(0, 0), wxSize(800, 200), wxBORDER_NONE);
    auto* title = new WindowTitle(frame, wxID_ANY, wxPoint(0, 0), wxSize(800, 25));
    const char* const titles[] = {"File", "Preferences and recording", "View", "Help"};
    for (const char* t : titles) title->AddMenu(new wxMenu, t);
    // The texts are measured with the 8 point GUI font; another font would make the minimum widths
    // computed below meaningless.
    const wxFont font = skin::GuiFont(8);
    int right = 10;  // where the slots so far end
    for (int i = 0; i < 4; ++i) {
        int textWidth = 0;
        title->GetTextExtent(titles[i], &textWidth, nullptr, nullptr, nullptr, &font);
        const int left = title->GetMenuSlotLeft(i), width = title->GetMenuSlotWidth(i);
        EXPECT_EQ(left, right) << titles[i] << ": slots follow each other";
        EXPECT_GE(width, 30) << titles[i];
        // The title, drawn 5 pixels in, leaves at least 8 pixels before the next one.
        EXPECT_GE(width, 5 + textWidth + 8) << titles[i];
        // One pixel is left out at the start because x = 10, where the first slot begins, is not a
        // hit. The last pixel of a slot is left + width - 1 and still belongs to it.
        EXPECT_EQ(title->MenuIndexAt(left + 1), i) << titles[i];
        EXPECT_EQ(title->MenuIndexAt(left + width - 1), i) << titles[i];
        right = left + width;
    }
    // Shows that the long title really widened its slot well past the 30 pixel minimum, so the
    // checks in the loop were not met by minimum slots alone.
    EXPECT_GT(title->GetMenuSlotWidth(1), 100);
    EXPECT_EQ(title->MenuIndexAt(right), -1);  // right of the last title a press drags the window
    guitest::DestroyNow(frame);
}

// Goes through maximize, restore, maximize, a resize from elsewhere and maximize again. Window
// size changes arrive later as events, so each step waits for its result before checking the title
// bar's state and the image on its button.
TEST(WindowTitle, MaximizesToTheWorkAreaAndAResizeEndsIt) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "title", wxPoint(30, 40), wxSize(800, 594), wxRESIZE_BORDER);
    auto* title = new WindowTitle(frame, wxID_ANY, wxPoint(0, 0), wxSize(800, 25));
    // Keeps the title bar as wide as the frame, which the close button's position checked below
    // depends on. Skip lets other handlers of the size event run as well.
    frame->Bind(wxEVT_SIZE, [&](wxSizeEvent& e) {
        title->SetSize(frame->GetClientSize().GetWidth(), 25);
        e.Skip();
    });
    frame->Show();
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetSize() == wxSize(800, 594); }));
    // Taken only after the frame has reached its requested size, because the restore further down
    // is compared with this position and size.
    const wxRect before = frame->GetRect();
    const wxRect work = wxDisplay(0u).GetClientArea();
    // The button changes its images with the state, so the state is read from the normal face.
    // Comparing it with both skin images also catches a button left without a picture.
    const auto showsMaximize = [&] {
        return SameImage(title->GetMaximizeButton()->GetFace(FlickFreeButton::kNormal),
                         skin::Bitmap("title_max_normal"));
    };
    const auto showsRestore = [&] {
        return SameImage(title->GetMaximizeButton()->GetFace(FlickFreeButton::kNormal),
                         skin::Bitmap("title_restore_normal"));
    };
    ASSERT_TRUE(showsMaximize());

    wxCommandEvent press(wxEVT_BUTTON, WindowTitle::kMaximizeId);
    title->GetMaximizeButton()->GetEventHandler()->ProcessEvent(press);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetRect() == work; })) << "maximize did not take the work area";
    // The extra pumping gives late size events from the maximize itself time to arrive; they must
    // not be taken for a resize by the user.
    Pump(100);
    EXPECT_TRUE(title->IsMaximized());  // its own resize does not end the maximized state
    EXPECT_TRUE(showsRestore());
    // The close button starts 55 pixels before the right edge. Its image is 47 wide, which leaves
    // 8 pixels beside it: with a work area 1920 wide it would start at 1865.
    EXPECT_EQ(title->GetCloseButton()->GetPosition(), wxPoint(work.width - 55, 0));

    title->GetMaximizeButton()->GetEventHandler()->ProcessEvent(press);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetRect() == before; })) << "restore did not go back";
    EXPECT_FALSE(title->IsMaximized());
    EXPECT_TRUE(showsMaximize());

    // Maximized, then resized by other means: the button offers maximize again, and maximizes.
    title->GetMaximizeButton()->GetEventHandler()->ProcessEvent(press);
    ASSERT_TRUE(guitest::PumpUntil([&] { return frame->GetRect() == work; }));
    frame->SetSize(900, 650);
    ASSERT_TRUE(guitest::PumpUntil([&] { return !title->IsMaximized(); }));
    EXPECT_TRUE(showsMaximize());
    // After the foreign resize a press must maximize. A title bar that still thought itself
    // maximized would go back to the earlier rectangle, and the wait for the work area would fail.
    title->GetMaximizeButton()->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(guitest::PumpUntil([&] { return frame->GetRect() == work; }));
    EXPECT_TRUE(title->IsMaximized());
    guitest::DestroyNow(frame);
}

TEST(WindowTitle, TheCloseButtonAsksTheWindowToClose) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "title", wxPoint(0, 0), wxSize(400, 200));
    auto* title = new WindowTitle(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 25));
    // Starts false and turns true only if the close handler runs with an event that may be
    // refused, so one flag proves both that the window was asked and that it could say no.
    bool vetoable = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        vetoable = e.CanVeto();
        // Refusing the close keeps the frame alive, so the test can destroy it itself at the end.
        e.Veto();
    });
    wxCommandEvent press(wxEVT_BUTTON, WindowTitle::kCloseId);
    title->GetCloseButton()->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(vetoable);
    guitest::DestroyNow(frame);
}

TEST(ProgressBar, DrawsItsTilesByValueAndRange) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "progress");
    auto* bar = new ProgressBar(frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 18));
    EXPECT_EQ(bar->GetSize().GetHeight(), 18);
    EXPECT_EQ(bar->GetMode(), 2);
    const wxImage fillTile = skin::Image("progress_fill_2");
    const wxImage backgroundTile = skin::Image("progress_bg");
    // The middle of a tile tells a fill tile from a background tile.
    const wxColour fill = PixelAt(fillTile, 4, 9), empty = PixelAt(backgroundTile, 4, 9);
    ASSERT_NE(Text(fill), Text(empty));
    struct Case {
        int64_t range, value;
        int tiles;
    };
    // The bar is 200 wide with tiles of 8, so it has 25 tiles, and the filled share is cut down to
    // whole tiles: 300 of 600 gives 12.5 and so 12, 99 of 100 gives 24.75 and so 24, 1 of 3 gives
    // 8. A value of 0 still shows one tile.
    const Case cases[] = {{600, 300, 12}, {600, 0, 1}, {600, 600, 25}, {100, 99, 24}, {3, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.range);
        bar->SetRange(c.range);
        bar->SetValue(c.value);
        EXPECT_EQ(bar->BackgroundTiles(200), 25);
        EXPECT_EQ(bar->FillTiles(200), c.tiles);
        const wxImage image = Render(wxSize(200, 18), *wxRED, [&](wxDC& dc) { bar->Draw(dc, wxSize(200, 18)); });
        // Probes the middle column of each tile. For 300 of 600, tile 11 at x = 92 must have the
        // fill colour and tile 12 at x = 100 the empty one.
        for (int tile = 0; tile < 25; ++tile)
            EXPECT_EQ(Text(PixelAt(image, tile * 8 + 4, 9)), Text(tile < c.tiles ? fill : empty)) << "tile " << tile;
    }
    bar->SetRange(0);  // ignored
    // The range is still the 3 from the last table row, so the oversized value that follows is
    // measured against 3.
    EXPECT_EQ(bar->GetRange(), 3);
    // A value far above the range still fills only the bar.
    bar->SetValue(int64_t(1) << 40);
    const wxImage over = Render(wxSize(200, 18), *wxRED, [&](wxDC& dc) { bar->Draw(dc, wxSize(200, 18)); });
    // x = 196 is the middle of the last tile, 24 * 8 + 4, so a full bar must show the fill colour
    // there.
    EXPECT_EQ(Text(PixelAt(over, 196, 9)), Text(fill));
    guitest::DestroyNow(frame);
}

TEST(Progress, ImmediateUpdatesAreThereAtOnceAndQueuedOnesArriveFromAnyThread) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
    auto* progress = new Progress(frame, wxID_ANY, "Opening file...", 600);
    // The bar leaves 5 pixels at both sides (5 + 258 + 5 = 268), 2 above it and 3 below it (2 + 18
    // + 3 = 23).
    EXPECT_EQ(progress->GetSize(), wxSize(268, 23));
    EXPECT_EQ(progress->GetBar()->GetRect(), wxRect(5, 2, 258, 18));
    EXPECT_EQ(progress->GetBar()->GetRange(), 600);
    progress->Show();
    progress->SendSizeEvent();
    Pump(100);
    EXPECT_EQ(progress->GetBar()->GetRect(), wxRect(5, 2, 258, 18));  // not stretched over the border
    progress->SetValue(150, true);
    EXPECT_EQ(progress->GetValue(), 150);

    // From a worker thread the value is queued, cut to its low 32 bits, and arrives later.
    std::thread worker([&] { progress->SetValue((int64_t(1) << 32) + 420, false); });
    worker.join();
    // The worker has finished, but no events have been pumped since, so the old value must still
    // stand. A value of 420 here would mean that the worker thread had written to the window
    // directly.
    EXPECT_EQ(progress->GetValue(), 150);
    EXPECT_TRUE(guitest::PumpUntil([&] { return progress->GetValue() == 420; }));
    progress->Destroy();
    guitest::DestroyNow(frame);
}

// Runs the dialog modally once per case and ends it from inside. Closing it with Escape leaves the
// answer at true, the same as Yes; only No turns it to false.
TEST(OpenResultDlg, EndsWithZeroAndAnswersByItsButtons) {
    struct Case {
        const char* what;
        int button;  // 0: closed another way
        bool remember;
        bool answer;
    };
    const Case cases[] = {
        {"Yes", OpenResultDlg::kYesId, false, true},
        {"No", OpenResultDlg::kNoId, true, false},
        {"closed by Escape", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenResultDlg dialog(nullptr);
        EXPECT_EQ(dialog.GetSize(), wxSize(380, 100));
        // ShowModal blocks until the dialog ends, so the actions are queued beforehand and run
        // inside its event loop.
        dialog.CallAfter([&] {
            if (c.remember) {
                auto* box = wxDynamicCast(dialog.FindWindow(OpenResultDlg::kRememberId), wxCheckBox);
                ASSERT_NE(box, nullptr);
                box->SetValue(true);
            }
            if (c.button) {
                wxCommandEvent press(wxEVT_BUTTON, c.button);
                dialog.FindWindow(c.button)->GetEventHandler()->ProcessEvent(press);
            } else {
                wxKeyEvent escape(wxEVT_CHAR_HOOK);
                escape.m_keyCode = WXK_ESCAPE;
                dialog.GetEventHandler()->ProcessEvent(escape);
            }
        });
        // The return value is 0 for every way of closing, so a caller has to read GetAnswer and
        // GetRemember to learn what the user chose.
        EXPECT_EQ(dialog.ShowModal(), 0);
        EXPECT_EQ(dialog.GetAnswer(), c.answer);
        EXPECT_EQ(dialog.GetRemember(), c.remember);
    }
}

TEST(AboutDlg, ClosesWithItsButton) {
    AboutDlg dialog(nullptr);
    EXPECT_EQ(dialog.GetSize(), wxSize(400, 200));
    EXPECT_EQ(dialog.GetTitle(), "Product information.");
    wxWindow* close = dialog.FindWindow(AboutDlg::kCloseId);
    ASSERT_NE(close, nullptr);
    // In a dialog of 400 by 200 this leaves 20 pixels to the right of the button (280 + 100) and
    // 20 below it (155 + 25).
    EXPECT_EQ(close->GetRect(), wxRect(280, 155, 100, 25));
    // A dialog's only child is stretched over it by the toolkit's default layout: the
    // button must keep its place, or it covers the painted product line and border.
    dialog.SendSizeEvent();
    EXPECT_EQ(close->GetRect(), wxRect(280, 155, 100, 25));
    wxRect shown;
    // Reads the button's place while the dialog is really shown, after pumping events so that any
    // layout caused by showing it has run, and only then presses the button to let ShowModal
    // return.
    dialog.CallAfter([&] {
        Pump(200);
        shown = close->GetRect();
        wxCommandEvent press(wxEVT_BUTTON, AboutDlg::kCloseId);
        close->GetEventHandler()->ProcessEvent(press);
    });
    EXPECT_EQ(dialog.ShowModal(), 0);
    EXPECT_EQ(shown, wxRect(280, 155, 100, 25));
}

TEST(Skin, TextsThatDoNotFitTheirBoxGetASmallerFont) {
    // The bitmap only provides a DC for measuring text; nothing is drawn on it, so its size does
    // not matter.
    wxBitmap bitmap(10, 10, 24);
    wxMemoryDC dc(bitmap);
    const auto width = [&](const wxString& text, const wxFont& font) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
        return w;
    };
    const wxString longText = "Channels count: Dual Channel";
    const int full = width(longText, skin::GuiFont(8));
    // Makes sure the boxes derived from this width make sense: full - 8 stays positive, and 10
    // pixels are far too few for the text.
    ASSERT_GT(full, 60);
    struct Case {
        const char* what;
        wxString text;
        int box;
        double minPoints, maxPoints;
    };
    const Case cases[] = {
        {"fits at 8 points", "Size: 1.0 MB", 125, 8, 8},
        {"exactly as wide as its box", longText, full, 8, 8},
        {"a little too wide", longText, full - 8, 6, 7.5},
        {"far too wide: 6 points at the least", longText, 10, 6, 6},
    };
    for (const Case& c : cases) {
        const wxFont font = skin::FittingGuiFont(dc, c.text, c.box);
        EXPECT_GE(font.GetFractionalPointSize(), c.minPoints) << c.what;
        EXPECT_LE(font.GetFractionalPointSize(), c.maxPoints) << c.what;
        // At the lower limit of 6 points the text may still be wider than its box, as with the 10
        // pixel box, so the fit is required only where 8 points are expected.
        if (c.minPoints > 6) {
            EXPECT_LE(width(c.text, font), c.box) << c.what;
        }
    }
}
