// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/FragmentProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {}  // namespace

// The engine as the application puts it together, with a temporary folder
// of its own so that every temporary file the operations make can be seen.
class FragmentProcessorTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    FixedPrompt prompt{true};
    Engine engine{prompt};

    Document* Open(const std::string& path) {
        Document* d = engine.services.OpenDocument(path, nullptr);
        EXPECT_TRUE(d && !d->Segments().empty()) << path;
        return d;
    }
    // The document's audio as a saved file would hold it.
    std::vector<int16_t> DocumentSamples(Document* d) {
        const std::string out = dir.File("saved.wav");
        std::remove(out.c_str());
        EXPECT_TRUE(engine.services.SaveRangeAs(d, 0, d->GetDuration(), out, nullptr));
        return testsupport::WaveSamples16(out);
    }
    void CloseAll() {
        while (engine.documents.Count() > 0) engine.documents.Close(engine.documents.At(0));
    }
};

// A fade-in of 1000 ms in the middle of a mono 8 kHz file: the samples before
// and after stay, the fragment's follow the fade-in factor sample by sample,
// and one Undo brings back the document as it was.
TEST_F(FragmentProcessorTest, FadeInReplacesTheSelectionInOneUndoStep) {
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 3.0, 8000, 1, 16));
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    std::vector<Segment> original = d->GetSegments();
    const std::vector<int16_t> before = testsupport::WaveSamples16(path);
    ASSERT_EQ(before.size(), 24000u);

    ASSERT_EQ(engine.processor.FadeIn(d, 1000, 1000, nullptr), "");

    ASSERT_EQ(d->Segments().size(), 3u);
    EXPECT_EQ(d->GetDuration(), 3000);
    EXPECT_TRUE(d->IsModified());
    const std::vector<int16_t> after = DocumentSamples(d);
    ASSERT_EQ(after.size(), before.size());
    int wrong = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        int16_t want = before[i];
        if (i >= 8000 && i < 16000) {
            const double factor = IGain::kFadeInStart + (1.0 - IGain::kFadeInStart) * double(i - 8000) / 8000.0;
            want = static_cast<int16_t>(std::trunc(std::clamp(before[i] * factor, -32767.0, 32767.0)));
        }
        if (after[i] != want && ++wrong <= 3) ADD_FAILURE() << "sample " << i << ": " << after[i] << " not " << want;
    }
    EXPECT_EQ(wrong, 0);

    // The processed fragment lives in the temporary folder while it is used.
    ASSERT_EQ(tmp.Files().size(), 1u);
    EXPECT_EQ(tmp.Files()[0].substr(0, 3), "QIG");

    EXPECT_EQ(d->GetHistory()->Undo(), 2000);
    EXPECT_EQ(d->GetSegments(), original);
    EXPECT_FALSE(d->GetHistory()->CanUndo()) << "the fade took more than one undo step";
    EXPECT_EQ(DocumentSamples(d), before);
    EXPECT_GE(d->GetHistory()->Redo(), 0);
    EXPECT_EQ(d->Segments().size(), 3u);
    EXPECT_EQ(DocumentSamples(d), after);

    // Undone and then replaced by another edit, the fragment goes with its file.
    d->GetHistory()->Undo();
    d->RemoveRange(0, 100, true);
    EXPECT_TRUE(tmp.Files().empty());
    original.clear();  // this copy of the list holds its source too
    CloseAll();
    EXPECT_EQ(engine.registry.Count(), 0u);
}

TEST_F(FragmentProcessorTest, FadeOutAndNormalizeOfTheWholeDocument) {
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));  // peaks at half scale
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    const std::vector<int16_t> before = testsupport::WaveSamples16(path);

    ASSERT_EQ(engine.processor.Normalize(d, 0, 1000, IGain::kAutomatic, nullptr), "");
    std::vector<int16_t> after = DocumentSamples(d);
    ASSERT_EQ(after.size(), before.size());
    int peakBefore = 0, peakAfter = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        peakBefore = std::max(peakBefore, std::abs(int(before[i])));
        peakAfter = std::max(peakAfter, std::abs(int(after[i])));
    }
    EXPECT_LT(peakBefore, 17000);
    EXPECT_GT(peakAfter, 32000);

    ASSERT_EQ(engine.processor.FadeOut(d, 0, 1000, nullptr), "");
    after = DocumentSamples(d);
    ASSERT_EQ(after.size(), before.size());
    int tail = 0;
    for (size_t i = after.size() - 80; i < after.size(); ++i) tail = std::max(tail, std::abs(int(after[i])));
    EXPECT_LT(tail, 400) << "the last 10 ms are not faded out";

    // Two operations, two undo steps.
    d->GetHistory()->Undo();
    d->GetHistory()->Undo();
    EXPECT_EQ(DocumentSamples(d), before);
    CloseAll();
    EXPECT_TRUE(tmp.Files().empty());
}

TEST_F(FragmentProcessorTest, InvalidFragments) {
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    const struct {
        Document* document;
        int64_t start, length;
    } cases[] = {
        {nullptr, 0, 100},
        {d, -1, 100},
        {d, 0, 0},
        {d, 10, -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine.processor.FadeIn(c.document, c.start, c.length, nullptr), "Invalid fragment for fade in.");
        EXPECT_EQ(engine.processor.FadeOut(c.document, c.start, c.length, nullptr), "Invalid fragment for fade out.");
        EXPECT_EQ(engine.processor.Normalize(c.document, c.start, c.length, 2.0, nullptr),
                  "Invalid fragment for normalize.");
    }
    EXPECT_FALSE(d->GetHistory()->CanUndo());
    EXPECT_FALSE(d->IsModified());
    EXPECT_TRUE(tmp.Files().empty());
}

// A range the saver cannot write: the document stays, no file is left.
TEST_F(FragmentProcessorTest, AFragmentThatCannotBeSavedLeavesNothing) {
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    const std::vector<Segment> original = d->GetSegments();
    EXPECT_EQ(engine.processor.FadeOut(d, 5000, 1000, nullptr), "Unable to save fragment.");
    EXPECT_EQ(prompt.lastMessage, DocumentSaver::kNoResultInfo);
    EXPECT_EQ(d->GetSegments(), original);
    EXPECT_FALSE(d->GetHistory()->CanUndo());
    EXPECT_TRUE(tmp.Files().empty());
    EXPECT_EQ(engine.registry.Count(), 1u);

    // The same past the end of an MPEG file.
    const std::string mp3 = dir.File("tone.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 1.0, {"-b", "128"}));
    Document* m = Open(mp3);
    ASSERT_NE(m, nullptr);
    const std::vector<Segment> before = m->GetSegments();
    EXPECT_EQ(engine.processor.FadeIn(m, 5000, 1000, nullptr), "Unable to save fragment.");
    EXPECT_EQ(prompt.lastMessage, DocumentSaver::kNoResultInfo);
    EXPECT_EQ(m->GetSegments(), before);
    EXPECT_FALSE(m->GetHistory()->CanUndo());
    EXPECT_TRUE(tmp.Files().empty());
    // A selection shorter than one frame holds samples: it is faded, the file keeps its length.
    const int64_t duration = m->GetDuration();
    EXPECT_EQ(engine.processor.FadeIn(m, 100, 3, nullptr), "");
    EXPECT_EQ(m->GetDuration(), duration);
    EXPECT_EQ(m->Segments().size(), 3u);
}

TEST_F(FragmentProcessorTest, GainChangerFollowsTheDocumentKind) {
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 0.2, 8000, 1, 16));
    Document* wave = Open(path);
    Document* empty = engine.documents.Create("");
    EXPECT_NE(dynamic_cast<WAVGain*>(engine.processor.CreateGain(wave).get()), nullptr);
    EXPECT_EQ(engine.processor.CreateGain(empty), nullptr);
    EXPECT_EQ(engine.processor.CreateGain(nullptr), nullptr);
    // An empty document has no audio to save.
    EXPECT_EQ(engine.processor.Normalize(empty, 0, 10, 2.0, nullptr), "Unable to save fragment.");
}

// ------------------------------------------------------------------ MPEG documents

class Mp3FragmentTest : public FragmentProcessorTest {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("ffprobe") || !testsupport::HaveTool("ffmpeg"))
            SKIP_MISSING() << "ffmpeg is not installed";
    }
};

// The example of the gain rules: a fade-out over the frames of a fragment.
// Its first frame keeps its gains, its last gets the factor 1 - 0.99999 *
// (n - 1) / n; the fragment's frames are the source's frames around the range
// (behind the Info frame whose LAME tag says where the range starts and ends,
// which the fade leaves as it is, and a silent frame that carries what the
// first frame borrows), with nothing else changed; protected frames carry
// valid CRCs, and one Undo restores the document.
TEST_F(Mp3FragmentTest, FadeOutOfOneHundredFrames) {
    const std::string path = dir.File("crc.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 6.0, {"-b", "128", "-p"}));
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    ASSERT_GT(offsets.size(), 160u);
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    const std::vector<Segment> original = d->GetSegments();
    const double frameMs = 1152 * 1000.0 / 44100;
    const int64_t start = static_cast<int64_t>(std::ceil(50 * frameMs));
    const int64_t end = static_cast<int64_t>(std::ceil(150 * frameMs));

    ASSERT_EQ(engine.processor.FadeOut(d, start, end - start, nullptr), "");
    const MpegLayout layout = engine.saver.LastMpegLayout();
    ASSERT_EQ(layout.runs.size(), 1u);
    const auto from = static_cast<size_t>(layout.runs[0].first), to = static_cast<size_t>(layout.runs[0].end);

    ASSERT_EQ(d->Segments().size(), 3u);
    const std::string fragmentPath = d->Segments()[1].source->GetInfo()->path;
    const std::vector<uint8_t> source = ReadFileBytes(path);
    const std::vector<uint8_t> frames(source.begin() + offsets[from], source.begin() + offsets[to]);
    std::vector<int64_t> relative;
    for (size_t n = from; n < to; ++n) relative.push_back(offsets[n] - offsets[from]);
    std::vector<uint8_t> fragment = ReadFileBytes(fragmentPath);
    // The Info frame: the fade has not touched its delay and padding.
    const int64_t tag = CMP3Info::LameTagAt(fragment.data(), static_cast<int64_t>(fragment.size()));
    ASSERT_GE(tag, 0);
    int delay = 0, padding = 0;
    CMP3Info::LameDelayPadding(fragment.data(), tag, delay, padding);
    EXPECT_EQ(delay, layout.delay);
    EXPECT_EQ(padding, layout.padding);
    fragment.erase(fragment.begin(),
                   fragment.begin() + CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(fragment.data())));
    // Where the first frame borrows from the frames before it, a silent frame
    // in front carries those bytes.
    ASSERT_GE(fragment.size(), frames.size());
    const size_t lead = fragment.size() - frames.size();
    if (CMP3Info::MainDataBegin(frames.data()) > 0) {
        ASSERT_TRUE(IsReservoirCarrier(fragment.data(), static_cast<int64_t>(lead), fragment.data() + lead,
                                       static_cast<int64_t>(frames.size())));
    } else {
        EXPECT_EQ(lead, 0u);
    }
    // The document shows the range, exactly.
    EXPECT_EQ(d->Segments()[1].start, 0);
    EXPECT_EQ(d->Segments()[1].length, end - start);
    std::vector<uint8_t> expected(fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(lead));
    expected.insert(expected.end(), frames.begin(), frames.end());
    std::vector<int64_t> withLead = {0};
    for (int64_t r : relative) withLead.push_back(r + static_cast<int64_t>(lead));
    EXPECT_EQ(fragment, testsupport::ExpectedGainFile(expected, withLead, 1.0, IGain::kFadeOutEnd));
    EXPECT_EQ(testsupport::ExpectedSteps(1.0 + (IGain::kFadeOutEnd - 1.0) * 100 / 101), -27);
    auto first = testsupport::ParseSideInfo(fragment.data() + lead, fragment.size() - lead);
    EXPECT_EQ(first.gains, testsupport::ParseSideInfo(frames.data(), frames.size()).gains);
    for (int64_t r : withLead) {
        auto info = testsupport::ParseSideInfo(fragment.data() + r, fragment.size() - r);
        ASSERT_TRUE(info.valid && info.crc);
        EXPECT_EQ(testsupport::StoredCrc(fragment.data() + r), testsupport::FrameCrc(fragment.data() + r, info));
    }

    d->GetHistory()->Undo();
    EXPECT_EQ(d->GetSegments(), original);
    EXPECT_FALSE(d->GetHistory()->CanUndo());
    CloseAll();
    EXPECT_FALSE(FileExists(fragmentPath));
    EXPECT_TRUE(tmp.Files().empty());
}

TEST_F(Mp3FragmentTest, NormalizeChangesTheDecodedLevelByItsSteps) {
    const std::string wav = dir.File("tone.wav");
    const std::string path = dir.File("tone.mp3");
    ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "4", "sine",
                                "440", "vol", "0.3"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "160", wav, path}).exitCode, 0);
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    double mean0, max0, mean1, max1;
    ASSERT_TRUE(testsupport::VolumeDetect(path, mean0, max0));
    ASSERT_EQ(engine.processor.Normalize(d, 0, d->GetDuration(), 0.5, nullptr), "");
    const std::string out = dir.File("out.mp3");
    ASSERT_TRUE(engine.services.SaveRangeAs(d, 0, d->GetDuration(), out, nullptr));
    ASSERT_TRUE(testsupport::VolumeDetect(out, mean1, max1));
    EXPECT_NEAR(mean1 - mean0, -6.0, 0.5);
    EXPECT_NEAR(max1 - max0, -6.0, 0.5);
}

// Automatic normalize of loud noise: the loudest sample of any frame and
// channel ends within one step below full scale, and nothing clips. A peak
// seen only in every fifth frame's left channel raised it past full scale.
TEST_F(Mp3FragmentTest, AutomaticNormalizeNeverClips) {
    const std::string wav = dir.File("pink.wav");
    const std::string path = dir.File("pink.mp3");
    ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "6", "pinknoise",
                                "gain", "-n", "-8"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "128", wav, path}).exitCode, 0);
    const double before = testsupport::DecodedPeak(path);
    ASSERT_GT(before, 0.3);
    ASSERT_LT(before, 0.5);
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(engine.processor.Normalize(d, 0, d->GetDuration(), IGain::kAutomatic, nullptr), "");
    const std::string out = dir.File("out.mp3");
    ASSERT_TRUE(engine.services.SaveRangeAs(d, 0, d->GetDuration(), out, nullptr));
    const double after = testsupport::DecodedPeak(out);
    EXPECT_LE(after, 1.0) << before;
    EXPECT_GT(after, std::pow(2.0, -0.25)) << before;
}

TEST_F(Mp3FragmentTest, FreeFormatStopsAndLeavesTheDocument) {
    const std::string path = dir.File("free.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    bytes[offsets[60] + 2] &= 0x0F;  // bitrate index 0
    testsupport::WriteFileBytes(path, bytes);
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    const std::vector<Segment> original = d->GetSegments();
    EXPECT_EQ(engine.processor.FadeIn(d, 1000, 1000, nullptr), IGain::kFreeFormat);
    EXPECT_EQ(d->GetSegments(), original);
    EXPECT_FALSE(d->GetHistory()->CanUndo());
    EXPECT_FALSE(d->IsModified());
    EXPECT_TRUE(tmp.Files().empty());
    EXPECT_EQ(engine.registry.Count(), 1u);
}

// A file saved after a cut at its start begins with a silent frame that
// carries the first frame's reservoir and a LAME tag whose delay skips it. A
// fade or a copy from its start takes exactly the audio asked for: the carrier
// is not part of it, and no frame of the document is lost either. (The fade and
// the paste each once came out one frame short.)
TEST_F(Mp3FragmentTest, AFrameOfTheDocumentAtTheStartOfAFragmentIsKept) {
    const std::string path = dir.File("music.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 4.0, {"-b", "128"}));
    Document* d = Open(path);
    ASSERT_NE(d, nullptr);
    d->RemoveRange(0, 1000, true);
    ASSERT_TRUE(engine.services.SaveDocument(d, nullptr)) << prompt.lastMessage;
    ASSERT_FALSE(engine.saver.LastMpegLayout().repair.lead.empty()) << "the save put no carrier in front";
    const int64_t duration = d->GetDuration();

    ASSERT_TRUE(CopyToClipboard(engine.clipboard, engine.saver, d, 0, 1000));
    int64_t end = 0;
    ASSERT_EQ(PasteFromClipboard(engine.clipboard, engine.registry, d, 500, end), "");
    EXPECT_EQ(end - 500, 1000);
    d->GetHistory()->Undo();

    ASSERT_EQ(engine.processor.FadeIn(d, 0, 1000, nullptr), "");
    EXPECT_EQ(d->GetDuration(), duration);
}
