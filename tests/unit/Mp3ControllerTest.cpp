// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/Mp3Controller.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "MpegTestFiles.h"
#include "RecordingProgress.h"
#include "TestSupport.h"
#include "engine/common/OutputFile.h"
#include "engine/common/UserPrompt.h"
#include "engine/formats/PreDecoderMP3.h"
#include "engine/formats/WaveformDecoder.h"

using testsupport::RecordingProgress;
using testsupport::TempDir;

namespace {

// Checks Mp3Controller by building small MP3 files in a temporary directory, running the
// controller over them and comparing the results with values taken from the file bytes, from a
// separate CMP3Info scan or from the known test tone. The helpers here export a stretch and read
// it back, or measure how tall a graph column is. The tests go from opening, raw reading, export
// and tag saving through growing files to decoding and graph data. The last one needs the shared
// decoder to be gone at its start, so no controller may outlive the test that made it.
std::vector<uint8_t> Bytes(const std::string& path) { return testsupport::ReadFileBytes(path); }

// Exports into a new file, closes it and only then reads it back, so the returned bytes are what
// reached the disk. The bytes come back even when the export failed; pass ok to tell a failed
// export from one that rightly wrote nothing.
std::vector<uint8_t> Export(Mp3Controller& c, const std::string& path, int64_t startMs, int64_t lengthMs,
                            bool* ok = nullptr) {
    OutputFile out(path);
    bool result = c.ExportRange(startMs, lengthMs, out, FormatInfo(), nullptr);
    out.Close();
    if (ok) *ok = result;
    return Bytes(path);
}

// Height of one graph column in 8-bit steps. A flat line gives 0. The tests below take more than
// 150 as tone and at most 4 as silence, which leaves room for small coding noise.
int Spread(const GraphPoint& p) { return int(p.high) - int(p.low); }

}  // namespace

// ------------------------------------------------------------------ opening

TEST(Mp3Controller, OpenFillsTheInformation) {
    // One row per encoder setting with the values Open must report. The rows vary version, channel
    // mode, bit rate mode and CRC, since each of these is read from different header bits or from
    // the encoder's own tag frame.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rate, channels;
        const char* versionText;
        int versionNumber;
        bool lsf;
        const char* modeText;
        // The protection bit is inverted in MPEG headers: 0 means a CRC follows the header, so the
        // row encoded with -p is the one that expects 0.
        int vbr, protection;
        // Samples per frame times 1000 over the rate: 1152 samples for MPEG-1 and 576 for the
        // lower versions. At 48000 Hz that is 1152000 / 48000 = 24 ms, at 11025 Hz 576000 / 11025
        // = about 52.24 ms.
        double frameMs;
    } cases[] = {
        {"mpeg1-joint", {"-b", "128"}, 44100, 2, "1", 1, false, "Join Stereo", 0, 1, 1152000.0 / 44100},
        {"mpeg1-stereo-crc", {"-b", "192", "-m", "s", "-p"}, 48000, 2, "1", 1, false, "Stereo", 0, 0, 24.0},
        {"mpeg1-vbr", {"-V", "2"}, 44100, 2, "1", 1, false, "Join Stereo", 1, 1, 1152000.0 / 44100},
        {"mpeg1-dual", {"-b", "128", "-m", "d"}, 32000, 2, "1", 1, false, "Dual Channel", 0, 1, 36.0},
        {"mpeg2-mono", {"-b", "32", "-m", "m"}, 22050, 1, "2", 2, true, "Mono", 0, 1, 576000.0 / 22050},
        {"mpeg2.5-stereo", {"-b", "32"}, 11025, 2, "2.5", 25, true, "Join Stereo", 0, 1, 576000.0 / 11025},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, c.args, c.rate, c.channels));
        Mp3Controller controller;
        ASSERT_TRUE(controller.Open(path, false, nullptr));
        const FormatInfo& info = *controller.GetInfo();
        // Offsets and frame counts depend on what the encoder wrote, so they cannot stand in the
        // table. A second scan of the same file supplies them.
        CMP3Info scan;
        ASSERT_TRUE(scan.Scan(path, 0, nullptr));
        EXPECT_EQ(info.kind, kKindMpeg);
        EXPECT_TRUE(info.streamOpen);
        EXPECT_EQ(info.path, path);
        EXPECT_EQ(info.fileName, std::string(c.name) + ".mp3");
        EXPECT_EQ(info.fileSize, testsupport::FileSize(path));
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.layer, 3);
        EXPECT_EQ(info.versionText, c.versionText);
        EXPECT_EQ(info.versionNumber, c.versionNumber);
        EXPECT_EQ(info.lsf, c.lsf);
        EXPECT_EQ(info.channelModeText, c.modeText);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.vbr, c.vbr);
        EXPECT_EQ(info.protectionBit, c.protection);
        EXPECT_EQ(info.emphasisText, "None");
        EXPECT_EQ(info.originalBit, 1);  // lame sets it
        EXPECT_DOUBLE_EQ(info.frameMs, c.frameMs);
        EXPECT_EQ(info.dataOffset, scan.GetFirstFrameOffset());
        EXPECT_EQ(info.lastFrameOffset, scan.GetLastFrameOffset());
        EXPECT_EQ(info.validFrameCount, static_cast<int>(scan.GetValidFrameCount()));
        EXPECT_EQ(info.scanFlags, 2);
        EXPECT_EQ(controller.GetFrameCount(), scan.GetFrameCount());
        // What a gapless player plays: lame's delay and padding left out, so
        // the 3 s lame was given; a frame too small for lame's tag (MPEG-2 at
        // 32 kbit/s) leaves all its frames' samples.
        const int64_t samples =
            controller.LeadSamples() > 0 ? 3 * c.rate : scan.GetFrameCount() * controller.SamplesPerFrame();
        EXPECT_EQ(controller.SampleCount(), samples);
        // Adding half the rate before the integer division rounds to the nearest millisecond. For
        // 3 s at 44100 Hz: (132300000 + 22050) / 44100 = 3000.
        EXPECT_EQ(info.durationMs, (samples * 1000 + c.rate / 2) / c.rate);
        // A wide margin, because a file without usable delay information keeps the encoder's delay
        // and padding and so runs longer than the 3 s put in.
        EXPECT_NEAR(info.durationMs, 3000, 250);
    }
}

TEST(Mp3Controller, FilesWithoutALayer3StreamAreRefused) {
    TempDir dir;
    // Three ways to have no stream: no bytes at all, a frame header whose frame is cut off at
    // once, and plain text without a header.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty.mp3", {}},
        {"five.mp3", {0xFF, 0xFB, 0x90, 0x64, 0x00}},
        {"text.mp3", std::vector<uint8_t>(3000, 'a')},
    };
    for (const auto& f : files) testsupport::WriteFileBytes(dir.File(f.first), f.second);
    // The last two are paths rather than contents: a file that does not exist and a directory.
    std::vector<std::string> paths = {dir.File("empty.mp3"), dir.File("five.mp3"), dir.File("text.mp3"),
                                      dir.File("missing.mp3"), dir.Path()};
    // Layer II frames have valid MPEG headers, so this file gets past a mere search for sync bits
    // and must be refused for its layer. It is tried only where ffmpeg is installed.
    if (testsupport::HaveTool("ffmpeg")) {
        auto r = testsupport::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "mp2", "-f",
                                   "mp2", dir.File("layer2.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        paths.push_back(dir.File("layer2.mp3"));
    }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        Mp3Controller controller;
        EXPECT_FALSE(controller.Open(path, true, nullptr));
        // Even a request for zero bytes gives -1 without an open stream, so callers can tell "not
        // open" from "nothing read", which is 0.
        EXPECT_EQ(controller.ReadAt(nullptr, 0, 0), -1);
        uint8_t byte;
        EXPECT_EQ(controller.ReadAt(&byte, 1, 0), -1);  // the stream was closed again
        GraphPointList points;
        EXPECT_FALSE(controller.GetGraphData(0, 1000, points, 10, 100.0));
    }
}

// ------------------------------------------------------------------ raw access

TEST(Mp3Controller, ReadAtGivesTheFileBytes) {
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 1.0, {"-b", "128"}));
    const auto bytes = Bytes(path);
    const int64_t size = static_cast<int64_t>(bytes.size());
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    std::vector<uint8_t> buffer(1000);
    ASSERT_EQ(c.ReadAt(buffer.data(), 1000, 417), 1000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + 417));
    // ReadAt shortens a read that crosses the end and returns the count it got: 1000 bytes asked
    // for from 10 before the end give 10. At or past the end it returns 0, and for a negative
    // offset -1.
    EXPECT_EQ(c.ReadAt(buffer.data(), 1000, size - 10), 10);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, bytes.end() - 10));
    EXPECT_EQ(c.ReadAt(buffer.data(), 1000, size), 0);
    EXPECT_EQ(c.ReadAt(buffer.data(), 1000, size + 5000), 0);
    EXPECT_EQ(c.ReadAt(buffer.data(), 10, -1), -1);
    c.Close();
    EXPECT_EQ(c.ReadAt(buffer.data(), 10, 0), -1);
}

TEST(Mp3Controller, ExportRangeCopiesWholeFramesAndNoTrailingTag) {
    TempDir dir;
    const std::string plain = dir.File("plain.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(plain, 3.0, {"-V", "4"}));  // with a Xing frame
    // A leading ID3v2 tag and a trailing ID3v1 record.
    std::vector<uint8_t> file = testsupport::Id3v2Tag(1000);
    const auto audio = Bytes(plain);
    // The file is now laid out as ID3v2 tag, Xing frame, audio frames and ID3v1 record. Only the
    // audio frames may turn up in an export, so expected bytes are cut from this vector by frame
    // offsets.
    file.insert(file.end(), audio.begin(), audio.end());
    const auto v1 = testsupport::Id3v1Record("Trailing");
    file.insert(file.end(), v1.begin(), v1.end());
    const std::string path = dir.File("tagged.mp3");
    testsupport::WriteFileBytes(path, file);

    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    const FormatInfo& info = *c.GetInfo();
    ASSERT_EQ(info.vbr, 1);
    const int64_t first = c.GetFrameOffset(0);
    EXPECT_GT(first, 1010);  // after the tag and the Xing frame

    bool ok = false;
    auto whole = Export(c, dir.File("whole.out"), 0, info.durationMs, &ok);
    EXPECT_TRUE(ok);
    // The frames only: the ID3v1 record after them belongs to no stretch.
    EXPECT_EQ(whole, std::vector<uint8_t>(file.begin() + first, file.end() - 128));

    // Two stretches meeting at t meet at one frame boundary: nothing twice, nothing lost.
    for (int64_t t : {1000, 1234, 2000}) {
        SCOPED_TRACE(t);
        auto a = Export(c, dir.File("a.out"), 0, t);
        // The second argument is a length, not an end time, hence the subtraction. The end of the
        // first stretch and the start of the second are both t and must round to the same frame
        // edge; rounding one down and the other up would repeat or drop a frame.
        auto b = Export(c, dir.File("b.out"), t, info.durationMs - t);
        const int64_t boundary = c.GetFrameOffset(c.FrameEdgeAt(t));  // the nearest frame edge
        EXPECT_EQ(a, std::vector<uint8_t>(file.begin() + first, file.begin() + boundary));
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(a, whole);
    }

    // Shorter than one frame, with both ends nearest to one frame edge: nothing is written.
    auto none = Export(c, dir.File("none.out"), c.MsAtFrameEdge(38) + 1, 5, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(none.empty());
    // A start past the end: nothing either.
    auto tail = Export(c, dir.File("tail.out"), info.durationMs + 5000, 100000, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(tail.empty());
}

TEST(Mp3Controller, ExportRangeReportsProgressAndFailures) {
    TempDir dir;
    const std::string shortFile = dir.File("short.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(shortFile, 10.0, {"-b", "320"}));
    const std::string path = dir.File("long.mp3");
    // 320 kbit/s is 40000 bytes per second, so 12 times 10 s gives 4.8 MB. The copy must be this
    // long to report progress more than once.
    ASSERT_TRUE(testsupport::RepeatFrames(shortFile, path, 12));  // about 4.8 MB
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    const int64_t duration = c.GetInfo()->durationMs;

    OutputFile out(dir.File("out.mp3"));
    // The progress starts at 500 and the export adds its own 0 to 100 on top, so the values must
    // climb strictly from above 500 to exactly 600. A caller can therefore chain several steps on
    // one progress display.
    RecordingProgress progress(500);
    ASSERT_TRUE(c.ExportRange(0, duration, out, FormatInfo(), &progress));
    ASSERT_TRUE(out.Close());
    // This file has nothing after its last frame, so the export is the whole file less what stands
    // before the first audio frame.
    EXPECT_EQ(testsupport::FileSize(dir.File("out.mp3")), testsupport::FileSize(path) - c.GetFrameOffset(0));
    // 4.8 MB holds four full MiB and a remainder, so at least four reports are due.
    ASSERT_GE(progress.values.size(), 4u);  // one value per MiB
    EXPECT_EQ(progress.values.back(), 600);
    EXPECT_EQ(progress.queued, 0);
    for (size_t i = 0; i + 1 < progress.values.size(); ++i) {
        EXPECT_GT(progress.values[i], 500);
        EXPECT_LT(progress.values[i], progress.values[i + 1]);
    }

    // A target that cannot be written, and a closed source.
    OutputFile notOpen;
    EXPECT_FALSE(c.ExportRange(0, duration, notOpen, FormatInfo(), nullptr));
    OutputFile full("/dev/full");
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. With buffered
    // output the error may show only on closing, so the export or the close has to fail, not
    // necessarily the export itself.
    EXPECT_FALSE(c.ExportRange(0, duration, full, FormatInfo(), nullptr) && full.Close());

    // The file shrank under the open controller: the copy fails instead of
    // passing off a short copy as the whole.
    ASSERT_EQ(::truncate(path.c_str(), testsupport::FileSize(path) / 2), 0);
    OutputFile cut(dir.File("cut.mp3"));
    EXPECT_FALSE(c.ExportRange(0, duration, cut, FormatInfo(), nullptr));
    c.Close();
    OutputFile closed(dir.File("closed.mp3"));
    EXPECT_FALSE(c.ExportRange(0, 1000, closed, FormatInfo(), nullptr));
}

TEST(Mp3Controller, SaveTagsWritesAndReopens) {
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, true, nullptr));
    // Opening with true as the second argument decodes the waveform points in advance. Their
    // number is kept here to check that saving does not lose them.
    const int64_t points = c.GetPreDecoder().GetPointCount();
    ASSERT_GT(points, 0);
    // The audio is taken before the tags change. Comparing it with an export made afterwards shows
    // that rewriting the file left the frames alone and that the frame index points at their new
    // places.
    const auto audioBefore = Export(c, dir.File("before.out"), 0, c.GetInfo()->durationMs);
    // The fields are set directly through GetInfo, so the changed flag is set by hand. A
    // successful SaveTags clears it.
    c.SetChanged(true);
    c.GetInfo()->title = "Grüße aus Köln";
    c.GetInfo()->artist = "Ключ";
    ASSERT_TRUE(c.SaveTags());
    EXPECT_FALSE(c.GetChanged());
    // Reopened on the rewritten file: the index moved with the tag in front,
    // the audio is the same, the points were kept.
    EXPECT_TRUE(c.GetInfo()->streamOpen);
    // 417 bytes is one unpadded frame at 128 kbit/s and 44.1 kHz: 144 * 128000 / 44100 = 417.96,
    // cut to whole bytes. With only an Info frame in front the audio would start there, so a
    // larger offset shows that a tag now precedes it.
    EXPECT_GT(c.GetFrameOffset(0), 417);
    EXPECT_EQ(c.GetPreDecoder().GetPointCount(), points);
    const auto after = Export(c, dir.File("after.out"), 0, c.GetInfo()->durationMs);
    EXPECT_TRUE(after == audioBefore);  // the new ID3v1 record is no part of the audio
    // A fresh controller has to read the texts from the disk, whereas the first one could still
    // hold them in memory. The Cyrillic artist does not fit Latin-1, so the tag's text encoding is
    // tested too.
    Mp3Controller other;
    ASSERT_TRUE(other.Open(path, false, nullptr));
    EXPECT_EQ(other.GetInfo()->title, "Grüße aus Köln");
    EXPECT_EQ(other.GetInfo()->artist, "Ключ");
}

// ------------------------------------------------------------------ growing files

TEST(Mp3Controller, RefreshTakesInAppendedFrames) {
    TempDir dir;
    const std::string source = dir.File("source.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source, 3.0, {"-b", "128", "-t"}, 48000));  // no Info frame
    CMP3Info scan;
    ASSERT_TRUE(scan.Scan(source, 0, nullptr));
    const auto bytes = Bytes(source);
    const auto index = scan.GetFrameOffsets();
    ASSERT_GT(index.size(), 60u);

    const std::string growing = dir.File("growing.mp3");
    // The offset of frame 40 is also the end of frame 39, so this prefix holds exactly frames 0 to
    // 39 with no partial frame. At 24 ms each they last 960 ms.
    testsupport::WriteFileBytes(growing, std::vector<uint8_t>(bytes.begin(), bytes.begin() + index[40]));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(growing, false, nullptr));
    ASSERT_EQ(c.GetFrameCount(), 40);
    EXPECT_EQ(c.GetInfo()->durationMs, 960);
    // Without decoding in advance the step stays at 1. A file opened with it can get a larger
    // step, as the test on pre-decoded points shows with 5.
    EXPECT_EQ(c.GetPreDecoder().GetStep(), 1);

    // The longer prefix leaves the first 40 frames as they were and appends ten, the way a
    // recording grows on disk while it is open.
    testsupport::WriteFileBytes(growing, std::vector<uint8_t>(bytes.begin(), bytes.begin() + index[50]));
    ASSERT_TRUE(c.Refresh());
    EXPECT_EQ(c.GetFrameCount(), 50);
    EXPECT_EQ(c.GetInfo()->durationMs, 1200);  // 50 x 24 ms
    EXPECT_EQ(c.GetInfo()->fileSize, index[50]);
    EXPECT_EQ(c.GetInfo()->lastFrameOffset, index[49]);
    EXPECT_EQ(c.GetInfo()->validFrameCount, 50);
    // The new frames can be exported.
    auto tail = Export(c, dir.File("tail.out"), 40 * 24, 10 * 24);
    EXPECT_EQ(tail, std::vector<uint8_t>(bytes.begin() + index[40], bytes.begin() + index[50]));

    // 44.1 kHz: the duration is truncated, not rounded up.
    const std::string source44 = dir.File("source44.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source44, 2.0, {"-b", "128", "-t"}));
    CMP3Info scan44;
    ASSERT_TRUE(scan44.Scan(source44, 0, nullptr));
    const auto bytes44 = Bytes(source44);
    const std::string growing44 = dir.File("growing44.mp3");
    testsupport::WriteFileBytes(growing44,
                                std::vector<uint8_t>(bytes44.begin(), bytes44.begin() + scan44.GetFrameOffset(7)));
    Mp3Controller c44;
    ASSERT_TRUE(c44.Open(growing44, false, nullptr));
    // Seven frames last 7 * 1152 / 44100 s = 182.86 ms, which Open must not cut to 182.
    EXPECT_EQ(c44.GetInfo()->durationMs, 183);  // ceil(7 x 26.12)
    testsupport::WriteFileBytes(growing44,
                                std::vector<uint8_t>(bytes44.begin(), bytes44.begin() + scan44.GetFrameOffset(17)));
    ASSERT_TRUE(c44.Refresh());
    EXPECT_EQ(c44.GetFrameCount(), 17);
    EXPECT_EQ(c44.GetInfo()->durationMs, 444);  // trunc(17 x 26.12) = 444.08...

    Mp3Controller unopened;
    // Refresh reports failure instead of guessing when there is no file behind the controller,
    // whether none was ever opened or, as below, it has been deleted since.
    EXPECT_FALSE(unopened.Refresh());
    std::remove(growing.c_str());
    EXPECT_FALSE(c.Refresh());
}

TEST(Mp3Controller, RefreshOpensAFileThatHadNoFramesYet) {
    TempDir dir;
    const std::string source = dir.File("source.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(source, 1.0, {"-b", "128", "-t"}, 48000));
    const std::string growing = dir.File("growing.mp3");
    testsupport::WriteFileBytes(growing, {});
    Mp3Controller c;
    EXPECT_FALSE(c.Open(growing, false, nullptr));  // nothing to read yet
    c.GetInfo()->path = growing;                    // as the recorder names its file
    // Refresh goes by the path in the information, so it can take over from a failed Open. While
    // the file is empty it fails without harm and may be called again; once frames are there it
    // does the opening itself.
    EXPECT_FALSE(c.Refresh());
    testsupport::WriteFileBytes(growing, Bytes(source));
    ASSERT_TRUE(c.Refresh());
    // One second at 48 kHz is 48000 / 1152 = 41.7 frames, so 30 leaves room.
    EXPECT_GT(c.GetFrameCount(), 30);
    EXPECT_EQ(c.GetPreDecoder().GetStep(), 1);
    // A file opened through Refresh gets no points decoded in advance.
    EXPECT_EQ(c.GetPreDecoder().GetPointCount(), 0);
}

// ------------------------------------------------------------------ decoding

TEST(Mp3Controller, DecodeFramesGivesEightBitSamplesPerFrame) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The samples column is the output per frame, one byte for each sample time whatever the
        // channel count: stereo MPEG-1 gives 1152 bytes per frame, not 2304.
        int rate, channels, samples;
    } cases[] = {
        {"mpeg1", {"-b", "128"}, 44100, 2, 1152},
        {"mpeg2", {"-b", "64", "-m", "m"}, 22050, 1, 576},
        {"mpeg2.5", {"-b", "32"}, 11025, 2, 576},
    };
    TempDir dir;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File(std::string(k.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeMp3(path, 3.0, k.args, k.rate, k.channels));
        Mp3Controller c;
        ASSERT_TRUE(c.Open(path, false, nullptr));
        std::vector<int64_t> frames;
        for (int64_t f = 20; f < 50; ++f) frames.push_back(f);
        std::vector<uint8_t> out(frames.size() * Mp3Controller::kOutputPerFrame);
        // Set explicitly so that the counts below do not rest on the mode a decoder starts in.
        c.SetCoarseDecoding(false);
        // The last argument of DecodeFrames picks how the input is built: true feeds the frames as
        // they lie in the file, false rebuilds each frame so that it needs no data from earlier
        // ones. Both must give the same number of samples.
        for (bool contiguous : {true, false}) {
            SCOPED_TRACE(contiguous);
            int64_t n = c.DecodeFrames(out.data(), static_cast<int64_t>(out.size()), frames, false, contiguous);
            EXPECT_EQ(n, 30 * k.samples);
            // The 440 Hz tone at half scale swings about 64 around 128.
            int low = 255, high = 0;
            // The first five frames are left out, because the decoder starts without the earlier
            // data and filter state that they depend on.
            for (int64_t i = 5 * k.samples; i < n; ++i) {
                low = std::min<int>(low, out[i]);
                high = std::max<int>(high, out[i]);
            }
            // Assembled frames follow other frames than in the stream, which
            // leaves some filter state off at the joins: a wider margin.
            EXPECT_NEAR(low, 64, contiguous ? 12 : 25);
            EXPECT_NEAR(high, 192, contiguous ? 12 : 25);
            // The fourth argument marks the first ten frames as lead-in: they are decoded to
            // settle the decoder, but their samples are not returned. 30 frames in give 20 out, or
            // 23040 samples for MPEG-1.
            n = c.DecodeFrames(out.data(), static_cast<int64_t>(out.size()), frames, true, contiguous);
            EXPECT_EQ(n, 20 * k.samples);  // ten frames of lead-in dropped
        }
        c.SetCoarseDecoding(true);
        EXPECT_EQ(c.DecodeFrames(out.data(), static_cast<int64_t>(out.size()), frames, false, true),
                  30 * k.samples / 2);
        // Output room is respected.
        EXPECT_EQ(c.DecodeFrames(out.data(), 1000, frames, false, true), 1000);
        c.SetCoarseDecoding(false);
    }
}

TEST(Mp3Controller, CoarseModeKeepsTheFirstHalfOfEveryBlockOf32) {
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    std::vector<int64_t> frames;
    for (int64_t f = 0; f < 30; ++f) frames.push_back(f);
    // Each mode has its own decoder and its own buffers, so neither run can inherit filter state
    // or leftover input from the other.
    Mp3Controller::DecodeBuffers b1, b2;
    WaveformDecoder fine, coarse;
    coarse.SetCoarse(true);
    std::vector<uint8_t> full(30 * 5000), half(30 * 5000);
    int64_t n1 = c.DecodeFramesWith(fine, b1, full.data(), static_cast<int64_t>(full.size()), frames, false, true);
    int64_t n2 = c.DecodeFramesWith(coarse, b2, half.data(), static_cast<int64_t>(half.size()), frames, false, true);
    ASSERT_EQ(n1, 30 * 1152);
    ASSERT_EQ(n2, n1 / 2);
    // Maps a coarse sample to its place in the full output, where samples 16 to 31 of each block
    // are missing. For i = 35: 35 / 16 = 2 whole blocks, 2 * 32 + 3 = sample 67.
    for (int64_t i = 0; i < n2; ++i) ASSERT_EQ(half[i], full[i / 16 * 32 + i % 16]) << i;
}

namespace {
// The main data of every frame worked out from the file alone: the frames'
// slots after header and side information form one stream, in which frame i's
// main data starts main_data_begin bytes before its own slot and ends where
// the next frame's starts.
struct MainDataStream {
    std::vector<uint8_t> stream;
    std::vector<int64_t> slotStart;  // per frame, in the stream
    // begin is main_data_begin, how many bytes before its own slot a frame's main data starts.
    // headerSize covers header, CRC if there is one, and side information, so it is also where the
    // slot starts within the frame.
    std::vector<int> begin, headerSize;
};
MainDataStream BuildStream(const std::vector<uint8_t>& file, const std::vector<int64_t>& index) {
    MainDataStream s;
    for (size_t k = 0; k < index.size(); ++k) {
        const uint8_t* f = file.data() + index[k];
        const int hdr = CMP3Info::MainDataOffsetOf(CMP3Info::HeaderValue(f));
        // The last frame has no successor and is taken to run to the end of the file.
        const int64_t end = k + 1 < index.size() ? index[k + 1] : static_cast<int64_t>(file.size());
        // Must come before the insert below, while the stream's size is still the position where
        // this frame's slot will begin.
        s.slotStart.push_back(static_cast<int64_t>(s.stream.size()));
        s.begin.push_back(CMP3Info::MainDataBegin(f));
        s.headerSize.push_back(hdr);
        s.stream.insert(s.stream.end(), f + hdr, file.data() + end);
    }
    return s;
}
}  // namespace

TEST(Mp3Controller, FramesAreMadeSelfContained) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rate, channels;
    } cases[] = {
        {"mpeg1-vbr", {"-V", "2"}, 44100, 2},
        {"mpeg1-crc", {"-b", "128", "-p"}, 44100, 2},
        {"mpeg2-mono", {"-b", "48", "-m", "m"}, 22050, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File(std::string(k.name) + ".mp3");
        ASSERT_TRUE(testsupport::MakeGatedMp3(path, 4.0, k.args, k.rate, k.channels));
        Mp3Controller c;
        ASSERT_TRUE(c.Open(path, false, nullptr));
        const auto file = Bytes(path);
        const auto index = c.GetScanner().GetFrameOffsets();
        const MainDataStream s = BuildStream(file, index);
        int borrowed = 0, plain = 0, replaced = 0;
        WaveformDecoder decoder;
        Mp3Controller::DecodeBuffers buffers;
        std::vector<uint8_t> out(5000);
        // Frame 0 has nothing before it to borrow from. At the other end a replaced frame i needs
        // frame i + 1 and the start of frame i + 2, so the loop stops two frames early.
        for (size_t i = 1; i + 2 < index.size(); ++i) {
            SCOPED_TRACE(i);
            // Called for what it leaves in buffers.input, the rebuilt frame handed to the decoder.
            // The decoded samples are ignored.
            c.DecodeFramesWith(decoder, buffers, out.data(), 5000, {static_cast<int64_t>(i)}, false, false);
            const std::vector<uint8_t> got(buffers.input.begin(), buffers.input.begin() + buffers.inputSize);
            // A frame whose main data does not fit its own length is replaced by the next one.
            size_t f = i;
            // Main data is as long as the slot plus begin[f] minus begin[f + 1], so it fits the
            // slot only if begin[f] is not the larger. With a slot of 381 bytes, begin 300 and
            // next begin 100 it would be 581 bytes.
            if (s.begin[f] > s.begin[f + 1]) {
                f = i + 1;
                ++replaced;
                if (s.begin[f] > s.begin[f + 1]) continue;  // replaced again: not worked out here
            }
            const int64_t len = index[f + 1] - index[f];
            const int hdr = s.headerSize[f];
            ASSERT_EQ(static_cast<int64_t>(got.size()), len);
            std::vector<uint8_t> expected(file.begin() + index[f], file.begin() + index[f] + hdr);
            // Where the main data lies in the joined stream. With slotStart 10000, begin 200, the
            // next slot at 10381 and its begin 250, it runs from 9800 to 10131: 331 bytes for a
            // slot of 381, the remaining 50 being zero.
            const int64_t from = s.slotStart[f] - s.begin[f];
            const int64_t to = s.slotStart[f + 1] - s.begin[f + 1];
            if (s.begin[f] == 0) {
                // Unchanged.
                EXPECT_EQ(got, std::vector<uint8_t>(file.begin() + index[f], file.begin() + index[f + 1]));
                ++plain;
                continue;
            }
            // The side information follows the 4-byte header, or the 2-byte CRC after it when the
            // protection bit is 0. It opens with main_data_begin: 8 bits in the lower versions, 9
            // in MPEG-1, where the top bit of the next byte has to be cleared as well and the
            // other seven kept.
            const int side = CMP3Info::ProtectionBit(CMP3Info::HeaderValue(file.data() + index[f])) == 0 ? 6 : 4;
            expected[side] = 0;
            if (!CMP3Info::IsLsf(CMP3Info::VersionCode(CMP3Info::HeaderValue(file.data() + index[f]))))
                expected[side + 1] &= 0x7F;
            expected.insert(expected.end(), s.stream.begin() + from, s.stream.begin() + to);
            // Pads with zeros to the original length. It cannot cut anything off, since the data
            // was found to fit above.
            expected.resize(static_cast<size_t>(len), 0);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(CMP3Info::MainDataBegin(got.data()), 0);
            ++borrowed;
        }
        // Guards against an empty success: if the encoder had borrowed hardly anything, the loop
        // would have compared only unchanged frames.
        EXPECT_GT(borrowed, 20);
        // Puts the three counts into the test report without judging them, to show how much of
        // each kind a run covered.
        RecordProperty(std::string(k.name) + "-plain-borrowed-replaced",
                       std::to_string(plain) + "/" + std::to_string(borrowed) + "/" + std::to_string(replaced));
    }
}

TEST(Mp3Controller, SelfContainedFramesDecodeLikeTheStream) {
    // Where every frame of a run fits its own length, decoding the assembled
    // frames gives the samples that decoding the stream gives, once the
    // decoders' filter state has caught up.
    std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) SKIP_NO_CORPUS() << "no corpus";
    Mp3Controller c;
    ASSERT_TRUE(c.Open(corpus + "/mp3/l3-he_48khz.mp3", false, nullptr));
    std::vector<int64_t> frames;
    for (int64_t f = 20; f < 60; ++f) frames.push_back(f);
    WaveformDecoder d1, d2;
    Mp3Controller::DecodeBuffers b1, b2;
    std::vector<uint8_t> o1(40 * 5000), o2(40 * 5000);
    int64_t n1 = c.DecodeFramesWith(d1, b1, o1.data(), static_cast<int64_t>(o1.size()), frames, false, true);
    int64_t n2 = c.DecodeFramesWith(d2, b2, o2.data(), static_cast<int64_t>(o2.size()), frames, false, false);
    ASSERT_EQ(n1, 40 * 1152);
    ASSERT_EQ(n2, n1);
    // The first eight frames are left out while the filter state of the two decoders converges.
    // After them the samples must be equal, not just close.
    EXPECT_TRUE(std::equal(o1.begin() + 8 * 1152, o1.begin() + n1, o2.begin() + 8 * 1152));
}

TEST(Mp3Controller, GraphDataOnDemand) {
    TempDir dir;
    const std::string path = dir.File("gated.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(path, 4.0, {"-b", "128"}));  // 48 kHz: 24 ms frames
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));

    // The decoded tone lags the source by the coder's delay (about 34 ms here):
    // loud in about [34, 1034) and [2034, 3034) ms, silent between.
    GraphPointList points(3);  // what the list held before is kept
    // The arguments are start, end, target list, number of columns and milliseconds per column:
    // 500 ms in 50 columns of 10 ms. New points go behind the three already there, giving 53.
    ASSERT_TRUE(c.GetGraphData(2300, 2800, points, 50, 10.0));
    ASSERT_EQ(points.size(), 53u);
    for (size_t i = 3; i < points.size(); ++i) EXPECT_GT(Spread(points[i]), 150) << i;

    // Inside the first ten frames the frames before the range lead in, and the
    // decoder starts afresh: nothing of the loud request before shows at the start.
    points.clear();
    ASSERT_TRUE(c.GetGraphData(0, 960, points, 48, 20.0));
    ASSERT_EQ(points.size(), 48u);
    EXPECT_LE(Spread(points[0]), 4);  // the coder's delay: silence first
    // Column 3 begins at 60 ms, well after the tone has set in at about 34 ms. Columns 1 and 2 lie
    // around the onset and are not judged.
    for (size_t i = 3; i < points.size(); ++i) EXPECT_GT(Spread(points[i]), 150) << i;
    points.clear();
    // Leaves loud samples in the decoder on purpose, so that state carried into the next request
    // could show up.
    ASSERT_TRUE(c.GetGraphData(2300, 2800, points, 50, 10.0));  // loud again
    points.clear();
    ASSERT_TRUE(c.GetGraphData(120, 960, points, 42, 20.0));  // frames 0 to 4 lead in
    ASSERT_EQ(points.size(), 42u);
    for (const auto& p : points) EXPECT_GT(Spread(p), 150);

    // Just after the tone stops: the ten lead-in frames (tone) are trimmed away.
    points.clear();
    // Ten 24 ms frames before 1100 ms reach back to about 860 ms, where the tone still plays. Were
    // they not trimmed, the first columns would be loud.
    ASSERT_TRUE(c.GetGraphData(1100, 1700, points, 40, 15.0));
    ASSERT_EQ(points.size(), 40u);
    for (const auto& p : points) EXPECT_LE(Spread(p), 4);

    // A column wide in time: coarse decoding gives the same picture.
    points.clear();
    ASSERT_TRUE(c.GetGraphData(2100, 2900, points, 20, 40.0));
    ASSERT_EQ(points.size(), 20u);
    for (const auto& p : points) EXPECT_GT(Spread(p), 150);

    points.clear();
    // Zero columns is a valid request that yields an empty list; a negative count is refused.
    EXPECT_TRUE(c.GetGraphData(0, 1000, points, 0, 10.0));
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(c.GetGraphData(0, 1000, points, -1, 10.0));
    c.Close();
    EXPECT_FALSE(c.GetGraphData(0, 1000, points, 10, 10.0));
}

TEST(Mp3Controller, GraphDataFromThePreDecodedPoints) {
    TempDir dir;
    const std::string path = dir.File("gated.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(path, 6.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, true, nullptr));
    PreDecoderMP3& pre = c.GetPreDecoder();
    // Each point in advance sums up five frames, 5 * 24 = 120 ms. Six seconds are 250 frames and
    // so about 50 points.
    ASSERT_EQ(pre.GetStep(), 5);
    const int64_t count = pre.GetPointCount();
    ASSERT_GT(count, 40);
    const double F = c.GetInfo()->frameMs;

    // msPerPoint above 30: the points are the pre-decoded ones, combined per column.
    GraphPointList points;
    const int64_t start = 500, end = 5500, n = 50;
    ASSERT_TRUE(c.GetGraphData(start, end, points, n, 100.0));
    ASSERT_EQ(points.size(), 50u);
    const int64_t u = (end - start) / n;
    // The points count from the first decoded sample, lame's delay before the timeline's start.
    const int rate = c.GetInfo()->sampleRate;
    // The encoder's delay in milliseconds, rounded to the nearest. A lead of 1105 samples at 48000
    // Hz would give (1105000 + 24000) / 48000 = 23.
    const int64_t shift = (c.LeadSamples() * 1000 + rate / 2) / rate;
    ASSERT_GT(shift, 20);
    for (int64_t i = 0; i < n; ++i) {
        // j is the point in which the column starts, J the one in which the next column starts.
        // With a shift of 23, column 3 starts at 823 ms: 823 / 120 gives point 6, and 923 / 120
        // gives J = 7, so point 6 alone fills the column.
        const int64_t j = static_cast<int64_t>((start + shift + u * i) / (5 * F));
        const int64_t J = static_cast<int64_t>((start + shift + u * (i + 1)) / (5 * F));
        // Indices past the end are held at the last point. Point j is taken even when J equals j,
        // so a column narrower than a point still gets a value.
        int low = pre.GetPoint(std::min(j, count - 1)).low, high = pre.GetPoint(std::min(j, count - 1)).high;
        for (int64_t k = j + 1; k < J; ++k) {
            low = std::min<int>(low, pre.GetPoint(std::min(k, count - 1)).low);
            high = std::max<int>(high, pre.GetPoint(std::min(k, count - 1)).high);
        }
        EXPECT_EQ(points[i].low, low) << i;
        EXPECT_EQ(points[i].high, high) << i;
    }
    // The gating shows: loud in [0, 1) and [2, 3) seconds, silent in [1, 2).
    EXPECT_GT(Spread(points[3]), 150);   // 800 ms
    EXPECT_LE(Spread(points[10]), 4);    // 1500 ms
    EXPECT_GT(Spread(points[17]), 150);  // 2200 ms

    // Past the last point: the last point again for every column.
    points.clear();
    ASSERT_TRUE(c.GetGraphData(60000, 70000, points, 10, 1000.0));
    ASSERT_EQ(points.size(), 10u);
    for (const auto& p : points) {
        EXPECT_EQ(p.low, pre.GetPoint(count - 1).low);
        EXPECT_EQ(p.high, pre.GetPoint(count - 1).high);
    }
}

TEST(Mp3Controller, GraphDataWithoutPreDecodedPointsIsDecoded) {
    TempDir dir;
    const std::string path = dir.File("gated.mp3");
    ASSERT_TRUE(testsupport::MakeGatedMp3(path, 4.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, false, nullptr));
    GraphPointList points;
    // 100 ms per column would be wide enough for pre-decoded points, but none exist, so the frames
    // are decoded for this request. Columns 5 and 15 start at 500 and 1500 ms, inside the tone and
    // inside the gap.
    ASSERT_TRUE(c.GetGraphData(0, 4000, points, 40, 100.0));
    ASSERT_EQ(points.size(), 40u);
    EXPECT_GT(Spread(points[5]), 150);
    EXPECT_LE(Spread(points[15]), 4);
}

TEST(Mp3Controller, AbsurdRangesAreAnsweredWithoutOverflow) {
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
    Mp3Controller c;
    ASSERT_TRUE(c.Open(path, true, nullptr));
    const int64_t big = INT64_MAX, small = INT64_MIN;
    // Pairs chosen so that plain 64-bit arithmetic would overflow: end minus start for the
    // smallest and largest values, start plus length for the pair near the top. Reversed, negative
    // and half-sane ranges are among them.
    struct Range {
        int64_t start, end;
    } ranges[] = {{small, big}, {big, small}, {small, small + 1}, {big - 1, big}, {-5000, 100}, {0, big}};
    for (const auto& r : ranges) {
        // The widths lead to different paths: 5 ms per column has the frames decoded, 100 ms uses
        // the points made by Open, and 1e30 goes far beyond what an integer can hold.
        for (double msPerPoint : {5.0, 100.0, 1e30}) {
            GraphPointList points;
            c.GetGraphData(r.start, r.end, points, 7, msPerPoint);  // any answer, but an answer
            EXPECT_LE(points.size(), 7u);
        }
        OutputFile out(dir.File("x.out"));
        // Here the second number serves as a length, not an end. Whatever the range, the output
        // must not be larger than the source file.
        c.ExportRange(r.start, r.end, out, FormatInfo(), nullptr);
        out.Close();
        EXPECT_LE(testsupport::FileSize(dir.File("x.out")), c.GetInfo()->fileSize);
    }
}

TEST(Mp3Controller, DecoderThatCannotBeMadeIsReportedOnce) {
    // Only while no other MPEG controller lives is the shared decoder made anew.
    ASSERT_FALSE(Mp3Controller::SharedDecoderAvailable());
    FixedPrompt prompt;
    Mp3Controller::SetMessagePrompt(&prompt);
    Mp3Controller::SetWaveformDecoderName("no-such-decoder");
    // Puts the static settings back even when an ASSERT leaves the test early. It is declared
    // after prompt and so destroyed before it, which clears the pointer to prompt while the object
    // still exists.
    struct Restore {
        ~Restore() {
            Mp3Controller::SetWaveformDecoderName("auto");
            Mp3Controller::SetMessagePrompt(nullptr);
        }
    } restore;
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(path, 2.0, {"-b", "128"}));
    {
        Mp3Controller c;
        // The constructor tries to make the shared decoder, so the message appears before any file
        // is opened.
        EXPECT_EQ(prompt.messages, 1);
        EXPECT_EQ(prompt.lastMessage, "Unable to initialize the decoder.");
        EXPECT_FALSE(Mp3Controller::SharedDecoderAvailable());
        // The file still opens; its waveform is silent, decoding gives nothing.
        ASSERT_TRUE(c.Open(path, true, nullptr));
        EXPECT_GT(c.GetInfo()->durationMs, 1900);
        // The points are still made without a decoder, but each is a flat line.
        for (int64_t k = 0; k < c.GetPreDecoder().GetPointCount(); ++k)
            EXPECT_EQ(Spread(c.GetPreDecoder().GetPoint(k)), 0);
        GraphPointList points;
        // On-demand graph data has to report failure, while DecodeFrames below returns 0 samples.
        EXPECT_FALSE(c.GetGraphData(0, 1000, points, 10, 10.0));
        std::vector<uint8_t> out(5000);
        EXPECT_EQ(c.DecodeFrames(out.data(), 5000, {5}, false, true), 0);
        Mp3Controller second;  // another attempt, another message
        EXPECT_EQ(prompt.messages, 2);
    }
    Mp3Controller::SetWaveformDecoderName("auto");
    // Both failed controllers are gone by now, so this one makes the decoder anew under the
    // restored name. The message count staying at 2 shows that success is silent.
    Mp3Controller working;
    EXPECT_TRUE(Mp3Controller::SharedDecoderAvailable());
    EXPECT_EQ(prompt.messages, 2);
}
