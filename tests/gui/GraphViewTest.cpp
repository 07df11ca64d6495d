// The editing surface in a real main window: the waveform view, its overview strip and
// the document's view state, driven with synthetic mouse, wheel and key events.
#include <cstring>

#include <wx/menu.h>

#include "MainWindowHarness.h"

using guitest::MainWindowTest;
using guitest::Pump;

namespace {

class GraphViewTest : public MainWindowTest {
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
    GraphView* View() const { return frame->GetView(); }
    GraphViewState* State() const { return frame->GetCurrent(); }
    int Width() const { return View()->GetClientSize().GetWidth(); }
};

}  // namespace

TEST_F(GraphViewTest, ZoomOutGoesOnPastTheLargestLevelUntilTheWholeDocumentFits) {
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
