// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "engine/formats/Mp3Controller.h"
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
    EXPECT_EQ(TempFiles("QIC"), 1u) << "the clipboard file, which the pasted stretch shares";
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

// Every paste of one fragment shares the clipboard's file: one source, one
// file open, however often it is pasted. A new copy leaves that file to the
// pieces still pasted from it; it goes with the last of them.
TEST_F(ClipboardTest, EveryPasteSharesTheClipboardsFile) {
    Document* a = Tone("a.wav", 1.0, 440);
    Document* b = Tone("b.wav", 1.0, 1000);
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 0, 300));
    const std::string first = engine->clipboard.Path();
    ASSERT_EQ(Paste(b, 100), "");
    ASSERT_EQ(Paste(b, 900), "");
    EXPECT_EQ(TempFiles("QIC"), 1u);
    ASSERT_EQ(b->GetSources().size(), 2u);
    EXPECT_EQ(b->GetSources()[1]->GetInfo()->path, first);
    EXPECT_EQ(engine->registry.Count(), 3u);

    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, 500, 100));
    EXPECT_TRUE(FileExists(first)) << "the pasted pieces still use it";
    EXPECT_EQ(TempFiles("QIC"), 2u);
    b->GetHistory()->Undo();
    EXPECT_EQ(b->GetDuration(), 1300);
    EXPECT_TRUE(FileExists(first)) << "the first paste and the redo step still use it";
    b->GetHistory()->Undo();
    b->RemoveRange(0, 10, true);  // drops the redo steps: nothing uses the first fragment now
    EXPECT_FALSE(FileExists(first));
    EXPECT_EQ(TempFiles("QIC"), 1u);

    ASSERT_EQ(Paste(b, 90), "");
    EXPECT_EQ(Slice(Saved(b), 90 * 8, 190 * 8), Slice(testsupport::WaveSamples16(a->GetPath()), 4000, 4800));
    const std::string second = engine->clipboard.Path();
    engine->documents.Close(b);
    EXPECT_TRUE(FileExists(second)) << "still the clipboard's";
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
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("48k.mp3"), 1.0, {"-b", "128"}, 48000));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("mono.mp3"), 1.0, {"-b", "64", "-m", "m"}, 44100, 1));
    Document* at48k = engine->services.OpenDocument(dir.File("48k.mp3"), nullptr);
    Document* mono = engine->services.OpenDocument(dir.File("mono.mp3"), nullptr);
    ASSERT_TRUE(mp3 && mpeg2 && at48k && mono);
    ASSERT_EQ(at48k->GetInfo().sampleRate, 48000);
    ASSERT_EQ(mono->GetInfo().channels, 1);

    EXPECT_EQ(Paste(wave, 0), "Unable to paste data from the clipboard.") << "nothing copied";
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, mp3, 0, 500));
    EXPECT_EQ(Paste(nullptr, 0), "Unable to paste data from the clipboard.");
    EXPECT_EQ(Paste(wave, 0), "Unable to paste MP3 data to WAV file.");
    EXPECT_EQ(Paste(mpeg2, 0), "Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file.");
    EXPECT_EQ(Paste(at48k, 0), "Unable to paste 44100 Hz data to 48000 Hz file.");
    EXPECT_EQ(Paste(mono, 0), "Unable to paste stereo data to mono file.");
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, wave, 0, 500));
    EXPECT_EQ(Paste(mp3, 0), "Unable to paste WAV data to MP3 file.");
    // The clipboard file vanished behind the program's back before any paste opened it.
    ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, wave, 0, 400));
    std::remove(engine->clipboard.Path().c_str());
    EXPECT_EQ(Paste(wave, 0), "Unable to paste data from the clipboard.");

    for (Document* d : {wave, mp3, mpeg2, at48k, mono}) {
        EXPECT_FALSE(d->GetHistory()->CanUndo());
        EXPECT_EQ(d->GetSources().size(), 1u);
    }
    EXPECT_EQ(engine->registry.Count(), 5u);
    EXPECT_EQ(TempFiles("QIC"), 0u) << "refused copies are deleted";
}

// A paste never mixes streams: a fragment of another sample rate or channel
// count is refused, naming the difference, as is one whose samples a save
// could not convert exactly (float and integer). Integer samples of another
// width are accepted: the save widens the narrower ones, exactly.
TEST_F(ClipboardTest, APasteOfAnotherSampleFormatIsRefusedUnlessItConvertsExactly) {
    struct Case {
        const char* name;
        int rate, channels, bits;
        const char* fragment;  // sox's output options for the fragment's file
        const char* refusal;   // empty: pasted
    };
    const Case cases[] = {
        {"another rate", 22050, 1, 16, "", "Unable to paste 22050 Hz data to 8000 Hz file."},
        {"stereo into mono", 8000, 2, 16, "", "Unable to paste stereo data to mono file."},
        {"float into integer", 8000, 1, 32, "float", "Unable to paste 32-bit float data to 16-bit integer file."},
        {"narrower integers", 8000, 1, 8, "", ""},
        {"wider integers", 8000, 1, 24, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("fragment.wav");
        std::vector<std::string> sox = {
            "sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", std::to_string(c.bits)};
        if (*c.fragment) sox.insert(sox.end(), {"-e", "floating-point"});
        sox.insert(sox.end(), {path, "synth", "1", "sine", "300"});
        ASSERT_EQ(testsupport::Run(sox).exitCode, 0);
        Document* source = engine->services.OpenDocument(path, nullptr);
        Document* target = Tone("target.wav", 1.0, 440);
        const std::vector<int16_t> before = testsupport::WaveSamples16(target->GetPath());
        ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, source, 0, 500));
        int64_t end = -1;
        EXPECT_EQ(Paste(target, 250, &end), c.refusal);
        if (*c.refusal) {
            EXPECT_EQ(target->GetDuration(), 1000);
            EXPECT_FALSE(target->GetHistory()->CanUndo());
        } else {
            EXPECT_EQ(end, 750);
            FormatInfo common;
            ASSERT_TRUE(target->GetCommonFormat(common));
            EXPECT_EQ(common.bitsPerSample, std::max(16, c.bits));
            // The target's own samples come out exactly, widened where the fragment is wider.
            const std::string out = dir.File("saved.wav");
            std::remove(out.c_str());
            ASSERT_TRUE(engine->services.SaveRangeAs(target, 0, target->GetDuration(), out, nullptr));
            const std::vector<uint8_t> bytes = ReadFileBytes(out);
            size_t offset = 0, size = 0;
            ASSERT_TRUE(testsupport::FindWaveData(bytes, offset, size));
            const size_t width = static_cast<size_t>(common.bitsPerSample / 8);
            ASSERT_EQ(size, 12000 * width);
            for (size_t i = 0; i < 2000; ++i) {
                const uint8_t* sample = bytes.data() + offset + i * width;
                const int16_t top = static_cast<int16_t>(sample[width - 2] | sample[width - 1] << 8);
                ASSERT_EQ(top, before[i]) << "sample " << i;
                for (size_t k = 0; k + 2 < width; ++k) ASSERT_EQ(sample[k], 0) << "sample " << i;
            }
        }
        engine->services.CloseDocument(source);
        engine->services.CloseDocument(target);
    }
}

// MPEG fragments are whole frames of the source, pasted without re-encoding.
// The clipboard file holds the source's frames as they are, from two granules
// before the first sample to the frame of the last one, behind a LAME tag
// that says which of their samples are the fragment. When the first frame
// borrows bytes from the frames before it, a silent frame in front carries
// those bytes.
TEST_F(ClipboardTest, MpegFragmentIsTheSourceFrames) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
    Document* a = engine->services.OpenDocument(path, nullptr);
    auto* mpeg = dynamic_cast<Mp3Controller*>(a->Segments().at(0).source.get());
    ASSERT_NE(mpeg, nullptr);
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    const std::vector<uint8_t> source = ReadFileBytes(path);
    for (int64_t start : {0, 1000}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(CopyToClipboard(engine->clipboard, engine->saver, a, start, 1000));
        const FrameRun run = engine->saver.LastMpegLayout().runs.at(0);
        const auto first = static_cast<size_t>(run.first), last = static_cast<size_t>(run.end);
        if (start == 0) {
            EXPECT_EQ(first, 0u);
        }
        const std::vector<uint8_t> frames(source.begin() + offsets[first], source.begin() + offsets[last]);
        std::vector<uint8_t> copied = ReadFileBytes(engine->clipboard.Path());
        // The Info frame in front, with its LAME tag, is no audio.
        ASSERT_GE(CMP3Info::LameTagAt(copied.data(), static_cast<int64_t>(copied.size())), 0);
        copied.erase(copied.begin(), copied.begin() + CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(copied.data())));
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
        EXPECT_EQ(end, 1000);
        EXPECT_EQ(a->GetDuration(), before + end);
        a->GetHistory()->Undo();
        EXPECT_EQ(a->GetDuration(), before);
    }
}
