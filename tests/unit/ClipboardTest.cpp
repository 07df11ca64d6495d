#include "engine/editing/ClipboardFile.h"

#include <gtest/gtest.h>

#include <memory>

#include "EditingTestSupport.h"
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

namespace {

std::vector<int16_t> Slice(const std::vector<int16_t>& s, size_t from, size_t to) {
    return std::vector<int16_t>(s.begin() + from, s.begin() + to);
}

}  // namespace

class ClipboardTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;
    FixedPrompt prompt{true};
    // Owned through a pointer, so that a test can end the program.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(prompt);

    // A mono 8 kHz 16-bit tone: one millisecond is 8 samples.
    Document* Tone(const std::string& name, double seconds, double frequency) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(testsupport::MakeWav(path, seconds, 8000, 1, 16, frequency));
        return engine->services.OpenDocument(path, nullptr);
    }
    std::vector<int16_t> Saved(Document* d) {
        const std::string out = dir.File("saved.wav");
        std::remove(out.c_str());
        EXPECT_TRUE(engine->services.SaveRangeAs(d, 0, d->GetDuration(), out, nullptr));
        return testsupport::WaveSamples16(out);
    }
    // Temporary files with a prefix.
    size_t TempFiles(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& f : tmp.Files()) n += f.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    std::string Paste(Document* d, int64_t position, int64_t* end = nullptr) {
        int64_t e = -1;
        std::string result = PasteFromClipboard(engine->clipboard, engine->registry, d, position, e);
        if (end) *end = e;
        return result;
    }
};

// Copy a second of A, close A, paste into B: the fragment comes from the
// clipboard's own file, lands where asked and plays exactly what was copied.
TEST_F(ClipboardTest, CopyClosePaste) {
    Document* a = Tone("a.wav", 3.0, 440);
    Document* b = Tone("b.wav", 2.0, 1000);
    ASSERT_TRUE(a && b);
    const std::vector<int16_t> aSamples = testsupport::WaveSamples16(a->GetPath());
    const std::vector<int16_t> bSamples = testsupport::WaveSamples16(b->GetPath());

    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 1000, 1000));
    ASSERT_TRUE(engine->clipboard.HasData());
    EXPECT_EQ(TempFiles("QIC"), 1u);
    engine->documents.Close(a);

    int64_t end = 0;
    ASSERT_EQ(Paste(b, 500, &end), "");
    EXPECT_EQ(end, 1500);
    EXPECT_EQ(b->GetDuration(), 3000);
    EXPECT_TRUE(b->GetHistory()->CanUndo());
    std::vector<int16_t> want = Slice(bSamples, 0, 4000);
    const std::vector<int16_t> piece = Slice(aSamples, 8000, 16000);
    want.insert(want.end(), piece.begin(), piece.end());
    want.insert(want.end(), bSamples.begin() + 4000, bSamples.end());
    EXPECT_EQ(Saved(b), want);
    EXPECT_EQ(TempFiles("QIC"), 2u) << "the clipboard file and the pasted copy";
}

TEST_F(ClipboardTest, ASecondCopyReplacesTheFirst) {
    Document* a = Tone("a.wav", 2.0, 440);
    Document* b = Tone("b.wav", 1.0, 1000);
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 0, 500));
    const std::string first = engine->clipboard.Path();
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 1200, 250));
    EXPECT_FALSE(FileExists(first));
    EXPECT_EQ(TempFiles("QIC"), 1u);
    ASSERT_EQ(Paste(b, 0), "");
    EXPECT_EQ(Slice(Saved(b), 0, 2000), Slice(testsupport::WaveSamples16(a->GetPath()), 9600, 11600));
}

// Each paste has its own copy: undoing one leaves the other; an undone paste
// whose redo step is dropped by a new edit takes its file with it.
TEST_F(ClipboardTest, EveryPasteHasItsOwnCopy) {
    Document* a = Tone("a.wav", 1.0, 440);
    Document* b = Tone("b.wav", 1.0, 1000);
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 0, 300));
    ASSERT_EQ(Paste(b, 100), "");
    ASSERT_EQ(Paste(b, 900), "");
    EXPECT_EQ(TempFiles("QIC"), 3u);
    ASSERT_EQ(b->GetSources().size(), 3u);
    const std::string secondCopy = b->GetSources()[2]->GetInfo()->path;
    const std::string firstCopy = b->GetSources()[1]->GetInfo()->path;
    ASSERT_NE(firstCopy, secondCopy);

    b->GetHistory()->Undo();
    EXPECT_EQ(b->GetDuration(), 1300);
    EXPECT_TRUE(FileExists(secondCopy)) << "the redo step still needs it";
    b->RemoveRange(0, 10, true);  // drops the redo step
    EXPECT_FALSE(FileExists(secondCopy));
    EXPECT_TRUE(FileExists(firstCopy));
    EXPECT_EQ(Slice(Saved(b), 90 * 8, 390 * 8), Slice(testsupport::WaveSamples16(a->GetPath()), 0, 2400));

    engine->documents.Close(b);
    EXPECT_FALSE(FileExists(firstCopy));
    engine.reset();  // the end of the program: the engine leaves no file behind
    EXPECT_TRUE(tmp.Files().empty());
}

TEST_F(ClipboardTest, CopyEdges) {
    Document* a = Tone("a.wav", 1.0, 440);
    const std::vector<uint8_t> original = ReadFileBytes(a->GetPath());
    EXPECT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 200, 0)) << "an empty selection";
    EXPECT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 1000, 50)) << "at the very end";
    EXPECT_FALSE(engine->clipboard.HasData());
    EXPECT_FALSE(CopyToClipboard(engine->clipboard, engine->saver, a, 1001, 50));
    EXPECT_FALSE(CopyToClipboard(engine->clipboard, engine->saver, nullptr, 0, 50));
    // A negative range would have saved the whole document over its own file.
    EXPECT_FALSE(CopyToClipboard(engine->clipboard, engine->saver, a, -1, 50));
    EXPECT_FALSE(CopyToClipboard(engine->clipboard, engine->saver, a, 0, -50));
    EXPECT_EQ(ReadFileBytes(a->GetPath()), original);
    EXPECT_FALSE(engine->clipboard.HasData());

    // A failed save keeps what the clipboard had and leaves no file.
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 0, 100));
    const std::string kept = engine->clipboard.Path();
    a->Segments()[0].source->Close();  // its file can no longer be read
    EXPECT_FALSE(CopyToClipboard(engine->clipboard, engine->saver, a, 500, 100));
    EXPECT_EQ(prompt.lastMessage, DocumentSaver::kErrorSaving);
    EXPECT_EQ(engine->clipboard.Path(), kept);
    EXPECT_TRUE(FileExists(kept));
    EXPECT_EQ(tmp.Files().size(), 1u);
}

TEST_F(ClipboardTest, PasteMessages) {
    Document* wave = Tone("a.wav", 1.0, 440);
    const std::string mp3Path = dir.File("a.mp3");
    const std::string mpeg2Path = dir.File("b.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3Path, 1.0, {"-b", "128"}));
    ASSERT_TRUE(testsupport::MakeMp3(mpeg2Path, 1.0, {"-b", "64", "--resample", "22.05"}, 22050));
    Document* mp3 = engine->services.OpenDocument(mp3Path, nullptr);
    Document* mpeg2 = engine->services.OpenDocument(mpeg2Path, nullptr);
    ASSERT_TRUE(mp3 && mpeg2);

    EXPECT_EQ(Paste(wave, 0), "Unable to paste data from the clipboard.") << "nothing copied";
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, mp3, 0, 500));
    EXPECT_EQ(Paste(nullptr, 0), "Unable to paste data from the clipboard.");
    EXPECT_EQ(Paste(wave, 0), "Unable to paste MP3 data to WAV file.");
    EXPECT_EQ(Paste(mpeg2, 0), "Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file.");
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, wave, 0, 500));
    EXPECT_EQ(Paste(mp3, 0), "Unable to paste WAV data to MP3 file.");
    // The clipboard file vanished behind the program's back.
    std::remove(engine->clipboard.Path().c_str());
    EXPECT_EQ(Paste(wave, 0), "Unable to paste data from the clipboard.");

    for (Document* d : {wave, mp3, mpeg2}) {
        EXPECT_FALSE(d->GetHistory()->CanUndo());
        EXPECT_EQ(d->GetSources().size(), 1u);
    }
    EXPECT_EQ(engine->registry.Count(), 3u);
    EXPECT_EQ(TempFiles("QIC"), 0u) << "refused copies are deleted";
}

// WAVE data of another format is accepted: the document then saves in the
// common format (the larger rate, channels and width).
TEST_F(ClipboardTest, WaveOfAnotherRateIsAccepted) {
    const std::string other = dir.File("stereo.wav");
    ASSERT_TRUE(testsupport::MakeWav(other, 1.0, 22050, 2, 16));
    Document* source = engine->services.OpenDocument(other, nullptr);
    Document* target = Tone("a.wav", 1.0, 440);
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, source, 0, 500));
    int64_t end = 0;
    ASSERT_EQ(Paste(target, 250, &end), "");
    EXPECT_EQ(end, 750);
    EXPECT_EQ(target->GetDuration(), 1500);
    FormatInfo common;
    ASSERT_TRUE(target->GetCommonFormat(common));
    EXPECT_EQ(common.sampleRate, 22050);
    EXPECT_EQ(common.channels, 2);
}

// MPEG fragments are whole frames of the source, pasted without re-encoding.
// The clipboard file holds the source's frames as they are. When the first of
// them borrows bytes from the frames before it, a silent frame in front
// carries those bytes; a paste leaves that frame out.
TEST_F(ClipboardTest, MpegFragmentIsTheSourceFrames) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
    Document* a = engine->services.OpenDocument(path, nullptr);
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    const double frameMs = 1152 * 1000.0 / 44100;
    const std::vector<uint8_t> source = ReadFileBytes(path);
    for (int64_t start : {0, 1000}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, start, 1000));
        const size_t first = static_cast<size_t>(start / frameMs), last = static_cast<size_t>((start + 1000) / frameMs);
        const std::vector<uint8_t> frames(source.begin() + offsets[first], source.begin() + offsets[last]);
        std::vector<uint8_t> copied = ReadFileBytes(engine->clipboard.Path());
        // A copy from the start carries lame's Info frame in front: it is no audio.
        if (start == 0) {
            ASSERT_GE(CMP3Info::LameTagAt(copied.data(), static_cast<int64_t>(copied.size())), 0);
            copied.erase(copied.begin(),
                         copied.begin() + CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(copied.data())));
        }
        ASSERT_GE(copied.size(), frames.size());
        const size_t lead = copied.size() - frames.size();
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), copied.begin() + static_cast<std::ptrdiff_t>(lead)));
        const int borrowed = (source[offsets[first] + 4] << 1) | (source[offsets[first] + 5] >> 7);
        if (borrowed == 0) {
            EXPECT_EQ(lead, 0u);
        } else {
            EXPECT_TRUE(IsReservoirCarrier(copied.data(), static_cast<int64_t>(lead), copied.data() + lead,
                                           static_cast<int64_t>(frames.size())));
        }
        const int64_t before = a->GetDuration();
        int64_t end = 0;
        ASSERT_EQ(PasteFromClipboard(engine->clipboard, engine->registry, a, 0, end), "");
        EXPECT_NEAR(static_cast<double>(end), static_cast<double>(last - first) * frameMs, frameMs);
        EXPECT_EQ(a->GetDuration(), before + end);
        a->GetHistory()->Undo();
        EXPECT_EQ(a->GetDuration(), before);
    }
}
