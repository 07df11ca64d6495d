// SPDX-License-Identifier: GPL-3.0-or-later
// The editing surface on the screen: what the view and its strip paint for real music
// and an hour-long recording, and real pointer and key input (the X server's test
// extension): held arrows, held paging, thumb drags, the "+" key.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <wx/uiaction.h>

#include "MainWindowHarness.h"
#include "view/Events.h"
#include "view/OverviewStrip.h"
#include "view/model/ViewMath.h"
#include "view/panels/Skin.h"

using guitest::Pump;

namespace {

// The display is shared: ctest runs these tests while no other test runs.
class OnScreenView : public guitest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        frame->SetSize(924, 594);  // a view 600 pixels wide
        ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetClientSize().GetWidth() == 600; }));
    }

    WaveformView* View() const { return frame->GetView(); }
    WaveformViewState* State() const { return frame->Panels().GetCurrent(); }
    OverviewStrip* Strip() const { return View()->GetScroll(); }

    // 40 seconds of plucked notes, 22.05 kHz mono 32 kbit/s MP3: loud from 0 to 10 s and
    // 20 to 30 s, quiet from 10 to 20 s and 30 to 40 s.
    std::string MakeMusic(const std::string& name) {
        static const char* notes[] = {"C4", "E4", "G4", "C5", "A3", "C4", "E4", "A4"};
        std::vector<std::string> args = {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", dir.File(name + ".wav")};
        for (int i = 0; i < 80; ++i) {
            if (i > 0) args.push_back(":");
            const bool loud = (i / 20) % 2 == 0;
            for (const char* a : {"synth", "0.5", "pluck", notes[i % 8], "vol", loud ? "0.9" : "0.12"})
                args.push_back(a);
        }
        testsupport::CommandResult r = testsupport::Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string mp3 = dir.File(name + ".mp3");
        r = testsupport::Run({"lame", "--quiet", "-t", "-b", "32", dir.File(name + ".wav"), mp3});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return mp3;
    }
    // An hour: the music's frames 90 times over (an MP3 of frames only, no tag or
    // header frame, is a valid stream when its frames are repeated).
    std::string MakeHour(const std::string& music) {
        const std::vector<uint8_t> once = testsupport::ReadFileBytes(music);
        const std::string path = dir.File("hour.mp3");
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 90; ++i) out.write(reinterpret_cast<const char*>(once.data()), once.size());
        return path;
    }

    wxImage Shot(const char* name) {
        Pump(300);
        const std::string path = dir.File(name);
        testsupport::CommandResult r = testsupport::Run({"import", "-window", "root", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const char* keep = std::getenv("CORVELLA_SCREENSHOT_DIR");
        if (keep && *keep) testsupport::Run({"cp", path, std::string(keep) + "/" + name});
        wxImage image;
        EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_PNG));
        return image;
    }
    static bool Is(const wxImage& shot, int x, int y, const wxColour& c) {
        return shot.GetRed(x, y) == c.Red() && shot.GetGreen(x, y) == c.Green() && shot.GetBlue(x, y) == c.Blue();
    }
    // Rows of view column x (screen image) painted in a waveform colour.
    int WaveRows(const wxImage& shot, int x) const {
        const wxPoint at = View()->GetScreenPosition();
        int n = 0;
        for (int y = 40; y < View()->GetClientSize().GetHeight() - 35; ++y)
            n += Is(shot, at.x + x, at.y + y, wxColour(225, 129, 12)) ||
                 Is(shot, at.x + x, at.y + y, wxColour(22, 134, 248));
        return n;
    }
    // The widest waveform extent over the columns of a time span.
    int Extent(const wxImage& shot, int64_t from, int64_t to) const {
        int best = 0;
        for (int x = std::max(0, View()->ColumnOf(from)); x <= std::min(599, View()->ColumnOf(to)); ++x)
            best = std::max(best, WaveRows(shot, x));
        return best;
    }
    // White pixels in a rectangle of the view; with text, also the near-white ones of
    // smoothed letters.
    int White(const wxImage& shot, int x0, int y0, int x1, int y1, bool text = false) const {
        const wxPoint at = View()->GetScreenPosition();
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int r = shot.GetRed(at.x + x, at.y + y), g = shot.GetGreen(at.x + x, at.y + y),
                          b = shot.GetBlue(at.x + x, at.y + y);
                n += text ? r > 180 && g > 180 && b > 180 : r == 255 && g == 255 && b == 255;
            }
        return n;
    }
    // Checks the ruler on the screen against its layout: white major ticks and labels.
    void ExpectRuler(const wxImage& shot) const {
        const viewmath::Ruler ruler = viewmath::LayoutRuler(600, View()->GetMsPerPixel(), View()->GetRangeStart());
        ASSERT_GE(ruler.labels.size(), 3u);
        for (const viewmath::RulerTick& tick : ruler.ticks) {
            if (!tick.major) continue;
            EXPECT_EQ(White(shot, tick.x, 12, tick.x + 1, 20), 8) << "major tick at " << tick.x;
        }
        for (const viewmath::RulerLabel& label : ruler.labels) {
            if (label.x + 40 >= 600) continue;
            EXPECT_GT(White(shot, label.x, 0, label.x + 40, 10, true), 20) << "label at " << label.x;
        }
        // Nothing between two labels.
        const int gap = ruler.labels[0].x + static_cast<int>(ruler.pixelStep) - 8;
        EXPECT_EQ(White(shot, gap, 0, gap + 4, 10, true), 0);
    }
};

}  // namespace

TEST_F(OnScreenView, MusicAtThreeZoomsAndAnHourZoomedOutWhole) {
    const std::string music = MakeMusic("music");
    OpenFiles({music});
    ASSERT_NE(Current(), nullptr);
    const int64_t d = Duration();
    ASSERT_NEAR(d, 40000, 200);
    // 40 s in 600 pixels: the whole piece at about 66 ms per pixel.
    EXPECT_EQ(State()->GetZoom(), static_cast<double>(d / 600));
    View()->AddCutLine(20000);
    View()->SetSelection(30000, 4000);
    View()->SetCursorPosition(30000);
    wxImage shot = Shot("music-whole.png");
    // Loud passages are tall, quiet ones low, in both halves.
    const int loud1 = Extent(shot, 2000, 9000), quiet1 = Extent(shot, 12000, 19000);
    const int loud2 = Extent(shot, 22000, 29000), quiet2 = Extent(shot, 32000, 39000);
    EXPECT_GT(loud1, 3 * quiet1) << loud1 << " " << quiet1;
    EXPECT_GT(loud2, 3 * quiet2) << loud2 << " " << quiet2;
    EXPECT_GT(quiet1, 0);
    ExpectRuler(shot);
    // The cut line at 20 s: a white line with the red cross above and the grip below.
    const int line = View()->ColumnOf(20000);
    const int h = View()->GetClientSize().GetHeight();
    const wxPoint at = View()->GetScreenPosition();
    EXPECT_GT(White(shot, line, 40, line + 1, h - 40), h - 90);
    int red = 0;
    for (int y = 23; y < 33; ++y)
        for (int x = line - 5; x <= line + 5; ++x)
            red += shot.GetRed(at.x + x, at.y + y) > 180 && shot.GetGreen(at.x + x, at.y + y) < 100;
    EXPECT_GT(red, 8) << "no top handle";
    int light = 0;
    for (int y = h - 32; y < h - 15; ++y)
        for (int x = line - 4; x <= line + 4; ++x)
            light += x != line && shot.GetRed(at.x + x, at.y + y) > 150 && shot.GetBlue(at.x + x, at.y + y) > 150;
    EXPECT_GT(light, 5) << "no bottom handle";
    // The selection from 30 to 34 s is light behind blue waves; the strip shows it too.
    EXPECT_GT(Extent(shot, 31000, 33000), 10);
    const ScrollZone* zone = Strip()->GetZone();
    const wxPoint zoneAt = zone->GetScreenPosition();
    const int selX = zone->Model().PixelOf(32000);
    EXPECT_TRUE(Is(shot, zoneAt.x + selX, zoneAt.y + 7, wxColour(200, 200, 200)));
    // The strip's miniature cut line at 20 s.
    EXPECT_TRUE(Is(shot, zoneAt.x + zone->Model().PixelOf(20000), zoneAt.y + 7, *wxWHITE));

    // Zoomed in on the loud-to-quiet step at 10 s: 30 and then 2.5 ms per pixel.
    for (double zoom : {30.0, 2.5}) {
        SCOPED_TRACE(zoom);
        State()->SetZoom(zoom);
        View()->SetViewStart(10000 - static_cast<int64_t>(300 * zoom));
        State()->UpdateGraph(true);
        shot = Shot(zoom == 30.0 ? "music-30ms.png" : "music-2.5ms.png");
        const int before = Extent(shot, 10000 - static_cast<int64_t>(250 * zoom), 9990);
        const int after = Extent(shot, 10010, 10000 + static_cast<int64_t>(250 * zoom));
        EXPECT_GT(before, 2 * after) << before << " " << after;
        ExpectRuler(shot);
        // The thumb: its orange outline where the model puts it.
        const int thumbX = zone->Model().ThumbX();
        EXPECT_TRUE(Is(shot, zoneAt.x + thumbX, zoneAt.y + 7, wxColour(247, 123, 0)));
    }

    // The hover time beside the real pointer.
    wxUIActionSimulator input;
    input.MouseMove(at.x + 200, at.y + 100);
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetHoverTime() >= 0; }, 3000));
    EXPECT_EQ(View()->GetHoverTime(), View()->TimeAt(200));
    shot = Shot("music-hover.png");
    EXPECT_GT(White(shot, 208, 97, 250, 110, true), 30) << "no hover label";
    EXPECT_EQ(White(shot, 150, 97, 195, 110, true), 0);
    input.MouseMove(at.x + 590, at.y + 100);  // at the right edge it is on the left
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetHoverTime() == View()->TimeAt(590); }, 3000));
    shot = Shot("music-hover-edge.png");
    EXPECT_GT(White(shot, 530, 97, 584, 110, true), 30);
    input.MouseMove(at.x + 700, at.y + 700);

    // An hour of it, zoomed out until it fits: every passage shows.
    ASSERT_TRUE(frame->RunCommand(cmd::kCloseAll));
    OpenFiles({MakeHour(music)});
    ASSERT_NEAR(Duration(), 3600000, 20000);
    while (frame->IsCommandEnabled(cmd::kZoomOut)) ASSERT_TRUE(frame->RunCommand(cmd::kZoomOut));
    EXPECT_EQ(State()->GetZoom(), 6400);
    EXPECT_LE(Duration(), View()->GetVisibleLength() + 6400);
    shot = Shot("hour-whole.png");
    const int columns = static_cast<int>(State()->GetPoints().size());
    EXPECT_NEAR(columns, Duration() / 6400, 1);
    // Columns of 6.4 s: the loud passages fill them, the columns of quiet passages only
    // show the joins to their neighbours, under two thirds as tall. The plucked notes
    // start from noise, so the peaks differ from run to run: the reference height is
    // the tallest tenth's, not one outlier's.
    std::vector<int> heights;
    for (int x = 0; x < columns; ++x) heights.push_back(WaveRows(shot, x));
    std::vector<int> sorted = heights;
    std::sort(sorted.rbegin(), sorted.rend());
    const int reference = sorted.at(sorted.size() / 10);
    int tall = 0, low = 0;
    for (int rows : heights) {
        tall += rows * 10 >= reference * 8;
        low += rows * 3 < reference * 2;
    }
    EXPECT_GT(reference, 60);
    EXPECT_GT(tall, columns / 2) << "reference " << reference;
    EXPECT_GT(low, columns / 8) << "reference " << reference;
    EXPECT_EQ(WaveRows(shot, columns + 5), 0);  // nothing after the end
    ExpectRuler(shot);
    // The thumb spans the whole strip.
    const int stripWidth = zone->GetClientSize().GetWidth();
    EXPECT_TRUE(Is(shot, zoneAt.x, zoneAt.y + 7, wxColour(247, 123, 0)));
    EXPECT_TRUE(Is(shot, zoneAt.x + stripWidth - 1, zoneAt.y + 7, wxColour(247, 123, 0)));
}

TEST_F(OnScreenView, AHeldArrowRepeatsAfterHalfASecondThenEveryFiftyMilliseconds) {
    OpenFiles({MakeWav("arrow.wav", 120, 8000, 1, 8)});
    State()->SetZoom(10);
    std::vector<std::chrono::steady_clock::time_point> steps;
    frame->Bind(EVT_VIEW_REFRESH, [&](wxCommandEvent& event) {
        steps.push_back(std::chrono::steady_clock::now());
        event.Skip();
    });
    const wxRect arrow = Strip()->GetRightArrow()->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(arrow.x + 7, arrow.y + 7);
    Pump(100);
    input.MouseDown();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !steps.empty(); }, 3000));
    const auto pressed = steps[0];
    const int64_t step = View()->GetVisibleLength() * 20 / 600;
    EXPECT_EQ(View()->GetViewStart(), step);  // one step at once
    ASSERT_TRUE(guitest::PumpUntil([&] { return steps.size() >= 6; }, 5000));
    input.MouseUp();
    Pump(300);
    const size_t held = steps.size();
    Pump(400);
    EXPECT_EQ(steps.size(), held) << "the arrow went on after its release";
    using ms = std::chrono::milliseconds;
    EXPECT_GE(std::chrono::duration_cast<ms>(steps[1] - pressed).count(), 490);  // the first repeat waits
    for (size_t i = 2; i < steps.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<ms>(steps[i] - steps[i - 1]).count(), 45) << i;
    EXPECT_EQ(View()->GetViewStart(), static_cast<int64_t>(steps.size()) * step);
    EXPECT_EQ(View()->GetRangeStart(), View()->GetViewStart());
    input.MouseMove(700, 700);
}

TEST_F(OnScreenView, HoldingBesideTheThumbPagesUntilTheThumbReachesThePointer) {
    OpenFiles({MakeWav("paging.wav", 120, 8000, 1, 8)});
    State()->SetZoom(10);
    ScrollZone* zone = Strip()->GetZone();
    const wxRect strip = zone->GetScreenRect();
    const int target = zone->Model().GetWidth() * 3 / 4;
    wxUIActionSimulator input;
    input.MouseMove(strip.x + target, strip.y + 7);
    Pump(100);
    input.MouseDown();
    ASSERT_TRUE(guitest::PumpUntil([&] { return zone->Model().OnThumb(target); }, 10000))
        << "thumb at " << zone->Model().ThumbX();
    const int64_t reached = View()->GetViewStart();
    EXPECT_GT(reached, 5 * View()->GetVisibleLength());  // many pages
    Pump(400);
    EXPECT_EQ(View()->GetViewStart(), reached);  // and then it stops
    input.MouseUp();
    Pump(100);
    EXPECT_EQ(zone->GetPagingState(), ScrollZone::kNotPaging);
    EXPECT_EQ(View()->GetRangeStart(), reached);
    input.MouseMove(700, 700);
}

TEST_F(OnScreenView, TheThumbFollowsTheRealPointerUntilTheButtonIsReleased) {
    OpenFiles({MakeWav("drag.wav", 120, 8000, 1, 8)});
    State()->SetZoom(10);
    ScrollZone* zone = Strip()->GetZone();
    const wxRect strip = zone->GetScreenRect();
    const int grab = zone->Model().ThumbX() + zone->Model().ThumbWidth() / 2;
    wxUIActionSimulator input;
    input.MouseMove(strip.x + grab, strip.y + 7);
    Pump(100);
    input.MouseDown();
    ASSERT_TRUE(guitest::PumpUntil([&] { return zone->IsDragging(); }, 3000));
    input.MouseMove(strip.x + grab + 100, strip.y + 40);  // off the strip: the drag goes on
    const int64_t want = 100 * zone->Model().Span() / zone->Model().GetWidth();
    EXPECT_TRUE(guitest::PumpUntil([&] { return View()->GetViewStart() == want; }, 3000)) << View()->GetViewStart();
    input.MouseUp();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !zone->IsDragging(); }, 3000));
    input.MouseMove(strip.x + grab + 200, strip.y + 7);
    Pump(200);
    EXPECT_EQ(View()->GetViewStart(), want);  // released: it stays
    EXPECT_EQ(View()->GetRangeStart(), want);
    input.MouseMove(700, 700);
}

TEST_F(OnScreenView, TheRealPlusKeyZoomsInAndWithCtrlFadesOut) {
    OpenFiles({MakeWav("plus.wav", 120, 8000, 1, 8)});
    State()->SetZoom(100);
    const wxRect view = View()->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(view.x + 100, view.y + 150);
    input.MouseClick();  // the focus to the view
    ASSERT_TRUE(guitest::PumpUntil([&] { return wxWindow::FindFocus() == View(); }, 3000));
    input.Char('+');
    EXPECT_TRUE(guitest::PumpUntil([&] { return State()->GetZoom() == 30; }, 3000)) << State()->GetZoom();
    input.Char('-');
    EXPECT_TRUE(guitest::PumpUntil([&] { return State()->GetZoom() == 100; }, 3000)) << State()->GetZoom();
    View()->SetSelection(1000, 1000);
    guitest::EventLog events;
    input.Char('+', wxMOD_CONTROL);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !events.progressTitles.empty(); }, 5000));
    EXPECT_EQ(events.commands, std::vector<int>{cmd::kFadeOut});
    input.MouseMove(700, 700);
}

TEST_F(OnScreenView, RealDragsSelectAndARealDoubleClickSetsACutLine) {
    OpenFiles({MakeWav("real.wav", 60, 8000, 1, 8)});
    const wxPoint at = View()->GetScreenPosition();
    wxUIActionSimulator input;
    input.MouseMove(at.x + 100, at.y + 150);
    Pump(50);
    input.MouseDown();
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->IsSelecting(); }, 3000));
    input.MouseMove(at.x + 180, at.y + 150);
    input.MouseMove(at.x + 700, at.y + 150);  // past the view's right edge: the end stops at its last column
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetSelectionEndColumn() >= 590; }, 3000))
        << View()->GetSelectionEndColumn();
    input.MouseMove(at.x + 250, at.y + 150);
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetSelectionEndColumn() == 250; }, 3000));
    input.MouseUp();
    ASSERT_TRUE(guitest::PumpUntil([&] { return !View()->IsSelecting(); }, 3000));
    EXPECT_EQ(View()->GetSelectionStartColumn(), 100);
    EXPECT_EQ(View()->GetSelectionEndColumn(), 250);
    EXPECT_EQ(View()->GetCursorPosition(), View()->TimeAt(250));

    input.MouseMove(at.x + 400, at.y + 150);
    Pump(50);
    input.MouseDblClick();
    ASSERT_TRUE(guitest::PumpUntil([&] { return View()->GetCutLines().size() == 1; }, 3000));
    EXPECT_EQ(View()->ColumnOf(static_cast<double>(View()->GetCutLines()[0])), 400);
    Pump(200);
    EXPECT_FALSE(View()->HasSelection());         // the double-click was two clicks: no selection
    EXPECT_TRUE(View()->IsResizePointerShown());  // the pointer is on the new line
    input.MouseMove(700, 700);
}
