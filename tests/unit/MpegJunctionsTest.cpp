// SPDX-License-Identifier: GPL-3.0-or-later
// Junctions in written MPEG files: wherever frames from different places meet
// (a delete, a trim, a paste, a join, a split part), the frames after the
// junction decode as they did in their source, decoders have nothing to say,
// and every frame that is not at a junction is the source's frame byte for byte.
#include "engine/editing/MpegJunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "EditingTestSupport.h"
#include "MpegTestFiles.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/MpegOutput.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/BitReservoir.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// What decoders say about a file, line by line: mpg123's banner and progress are not complaints.
std::vector<std::string> DecoderComplaints(const std::string& path) {
    static const std::regex complaint("error|warning|failed|cannot|can't|illegal|big_values|part2_3|too large",
                                      std::regex::icase);
    std::vector<std::string> lines;
    std::istringstream mpg123(testsupport::Run({"mpg123", "-t", path}).err);
    for (std::string line; std::getline(mpg123, line);)
        if (std::regex_search(line, complaint)) lines.push_back("mpg123: " + line);
    std::istringstream ffmpeg(
        testsupport::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).err);
    for (std::string line; std::getline(ffmpeg, line);)
        if (!line.empty()) lines.push_back("ffmpeg: " + line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

struct Origin {
    Mp3Controller* source = nullptr;  // none: a frame the repair put in
    int64_t frame = -1;
    bool rebuilt = false;  // the repair wrote it anew before a junction
};

struct Result {
    int junctions = 0, differing = 0, complaints = 0;
    int framesDiffering = 0;  // frames anywhere (but right after a junction) that do not decode as in their source
    int largest = 0;
    std::string said;  // the complaints
};

class Junctions : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"lame", "sox", "mpg123", "ffmpeg"})
            if (!testsupport::HaveTool(tool)) SKIP_MISSING() << tool << " is not installed";
    }

    TempDir dir;
    FixedPrompt prompt{true};
    Engine engine{prompt};
    std::map<Mp3Controller*, std::vector<int16_t>> decoded;

    Mp3Controller* SourceOf(Document* d) { return dynamic_cast<Mp3Controller*>(d->Segments().at(0).source.get()); }

    // The frames the last save wrote stand for, in order. A frame of a pasted
    // clipboard file stands for the frame of the copied file it holds (copied:
    // the layout of the copy).
    std::vector<Origin> Written(Mp3Controller* pasted = nullptr, Mp3Controller* copiedFrom = nullptr,
                                const DocumentSaver::MpegLayout* copied = nullptr) {
        const DocumentSaver::MpegLayout& layout = engine.saver.LastMpegLayout();
        std::vector<Origin> origins;
        if (!layout.repair.lead.empty()) origins.push_back(Origin());
        for (size_t i = 0; i < layout.runs.size(); ++i) {
            const FrameRun& r = layout.runs[i];
            const int64_t rebuiltFrom = layout.repair.lastFrames[i].empty() ? r.end : r.end - layout.Replaced(i);
            for (int64_t f = r.first; f < r.end; ++f) {
                Origin o{r.source, f, f >= rebuiltFrom};
                if (r.source == pasted && copied) {
                    const int64_t lead = copied->repair.lead.empty() ? 0 : 1;
                    o.source = f < lead ? nullptr : copiedFrom;
                    o.frame = copied->runs.front().first + f - lead;
                }
                origins.push_back(o);
            }
        }
        return origins;
    }

    const std::vector<int16_t>& Decoded(Mp3Controller* source) {
        auto found = decoded.find(source);
        if (found == decoded.end())
            found = decoded.emplace(source, testsupport::DecodeWithMpg123(source->GetInfo()->path)).first;
        return found->second;
    }

    // Compares the written file with the frames it stands for. bytes: also
    // check that every frame not right before a junction is the source's.
    Result Check(const std::string& out, std::vector<Origin> origins, bool bytes) {
        Result r;
        const std::vector<std::string> said = DecoderComplaints(out);
        r.complaints = static_cast<int>(said.size());
        r.said = Joined(said);
        SourceRegistry own;
        const SourcePtr writtenHeld = own.Create(kKindMpeg);
        auto* written = dynamic_cast<Mp3Controller*>(writtenHeld.get());
        EXPECT_TRUE(written && written->Open(out, false, nullptr)) << out;
        if (!written || written->GetFrameCount() < 2) return r;
        const std::vector<uint8_t> file = ReadFileBytes(out);
        auto frameAt = [&](Mp3Controller* c, const std::vector<uint8_t>& f, int64_t k, int64_t& size) {
            const int64_t at = c->GetFrameOffset(k);
            size = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(f.data() + at));
            return f.data() + at;
        };
        EXPECT_EQ(written->GetFrameCount(), static_cast<int64_t>(origins.size())) << out;
        if (written->GetFrameCount() != static_cast<int64_t>(origins.size())) return r;

        const CMP3Info& scanner = written->GetScanner();
        const int spf = CMP3Info::SamplesPerFrame(scanner.GetVersionCode(), 3);
        const int ch = scanner.GetChannelMode() == 3 ? 1 : 2;
        const size_t skip = CMP3Info::IsLsf(scanner.GetVersionCode()) ? 2 : 1;  // the first two granules
        const std::vector<int16_t> pcm = testsupport::DecodeWithMpg123(out);
        EXPECT_EQ(pcm.size(), origins.size() * spf * ch) << out;
        if (pcm.size() != origins.size() * spf * ch) return r;

        std::vector<size_t> starts;
        for (size_t k = 0; k < origins.size(); ++k) {
            const Origin& o = origins[k];
            if (!o.source) continue;
            const bool follows = k > 0 && origins[k - 1].source == o.source && origins[k - 1].frame + 1 == o.frame;
            if (!follows && !(k == 0 && o.frame == 0)) starts.push_back(k);
        }
        r.junctions = static_cast<int>(starts.size());
        std::vector<char> afterJunction(origins.size(), 0), beforeJunction(origins.size(), 0);
        for (size_t s : starts) {
            for (size_t k = s; k < std::min(s + skip, origins.size()); ++k) afterJunction[k] = 1;
            if (s > 0) beforeJunction[s - 1] = 1;
        }
        std::vector<char> differs(origins.size(), 0);
        std::map<Mp3Controller*, std::vector<uint8_t>> sourceBytes;
        for (size_t k = 0; k < origins.size(); ++k) {
            const Origin& o = origins[k];
            if (!o.source || afterJunction[k]) continue;
            const std::vector<int16_t>& want = Decoded(o.source);
            EXPECT_GE(want.size(), static_cast<size_t>((o.frame + 1) * spf * ch));
            if (want.size() < static_cast<size_t>((o.frame + 1) * spf * ch)) continue;
            for (int i = 0; i < spf * ch; ++i) {
                const int d = std::abs(pcm[k * spf * ch + i] - want[o.frame * spf * ch + i]);
                r.largest = std::max(r.largest, d);
                if (d > 2) differs[k] = 1;
            }
            if (bytes && !beforeJunction[k] && !o.rebuilt) {
                auto found = sourceBytes.find(o.source);
                if (found == sourceBytes.end())
                    found = sourceBytes.emplace(o.source, ReadFileBytes(o.source->GetInfo()->path)).first;
                int64_t a = 0, b = 0;
                const uint8_t* mine = frameAt(written, file, static_cast<int64_t>(k), a);
                const uint8_t* theirs = frameAt(o.source, found->second, o.frame, b);
                EXPECT_TRUE(a == b && std::equal(mine, mine + a, theirs)) << out << " frame " << k;
            }
        }
        r.framesDiffering = static_cast<int>(std::count(differs.begin(), differs.end(), 1));
        // A junction differs when any frame from it to the next one does.
        for (size_t j = 0; j < starts.size(); ++j) {
            const size_t end = j + 1 < starts.size() ? starts[j + 1] - 1 : origins.size();
            if (std::any_of(differs.begin() + static_cast<std::ptrdiff_t>(starts[j]),
                            differs.begin() + static_cast<std::ptrdiff_t>(end), [](char c) { return c != 0; }))
                ++r.differing;
        }
        return r;
    }
};

}  // namespace

TEST_F(Junctions, FramesAfterEveryJunctionDecodeAsInTheirSource) {
    struct Kind {
        const char* name;
        std::vector<std::string> lame;
        int rate;
    } kinds[] = {
        {"CBR 128", {"-b", "128"}, 44100},
        {"CBR 320", {"-b", "320"}, 48000},
        {"VBR", {"-V", "2"}, 44100},
        {"CRC", {"-b", "128", "-p"}, 44100},
        {"mono", {"-b", "64", "-m", "m"}, 44100},
        {"MPEG-2 22050 Hz", {"-b", "64", "--resample", "22.05"}, 44100},
        {"MPEG-2.5 8000 Hz", {"-V", "5", "--resample", "8"}, 44100},
    };
    Result off;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string a = dir.File("a.mp3"), b = dir.File("b.mp3"), out = dir.File("out.mp3");
        ASSERT_TRUE(testsupport::MakeBusyMp3(a, 6.0, kind.lame, kind.rate));
        ASSERT_TRUE(testsupport::MakeGatedMp3(b, 4.0, kind.lame, kind.rate));
        Document* da = engine.services.OpenDocument(a, nullptr);
        Document* db = engine.services.OpenDocument(b, nullptr);
        ASSERT_TRUE(da && db);
        Mp3Controller *sa = SourceOf(da), *sb = SourceOf(db);
        ASSERT_TRUE(sa && sb);
        const SourcePtr heldA = da->Segments().at(0).source;
        const int64_t d = da->GetDuration(), t1 = d * 3 / 10, t2 = d * 6 / 10;

        auto edit = [&](const char* name, bool repair, const std::function<std::vector<Origin>()>& save) {
            SCOPED_TRACE(name);
            engine.saver.SetJunctionRepair(repair);
            std::remove(out.c_str());
            const std::vector<Origin> origins = save();
            const Result r = Check(out, origins, repair);
            if (repair) {
                EXPECT_EQ(r.complaints, 0) << r.said;
                EXPECT_EQ(r.differing, 0) << "largest difference " << r.largest;
                EXPECT_GT(r.junctions, 0);
            } else {
                off.junctions += r.junctions;
                off.differing += r.differing;
                off.complaints += r.complaints;
                off.largest = std::max(off.largest, r.largest);
            }
            engine.saver.SetJunctionRepair(true);
        };
        auto cut = [&] {
            Document* doc = engine.documents.Create(std::string());
            doc->AppendSegment(heldA, 0, d, false);
            doc->RemoveRange(t1, t2 - t1, false);
            EXPECT_TRUE(engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr));
            std::vector<Origin> origins = Written();
            doc->ClearSegments();
            engine.documents.Close(doc);
            return origins;
        };
        auto trim = [&] {
            EXPECT_TRUE(engine.services.SaveRangeAs(da, t1, t2 - t1, out, nullptr));
            return Written();
        };
        for (bool repair : {true, false}) {
            edit("delete", repair, cut);
            edit("trim", repair, trim);
        }
        edit("split", true, [&] {
            std::vector<SplitPart> outcomes;
            const std::string folder = dir.File("parts");
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(SplitDocument(engine.services, engine.documents, da, {t1}, folder, outcomes, nullptr));
            const std::vector<std::string> parts = WrittenParts(outcomes);
            EXPECT_EQ(parts.size(), 2u);
            if (parts.size() == 2) std::filesystem::rename(parts[1], out);
            return Written();
        });
        edit("join", true, [&] {
            EXPECT_TRUE(engine.services.Join({da, db}, out, nullptr));
            return Written();
        });
        edit("paste", true, [&] {
            const int64_t u1 = db->GetDuration() / 4, length = db->GetDuration() / 2;
            EXPECT_TRUE(CopyToClipboard(engine.clipboard, engine.saver, db, u1, length));
            const DocumentSaver::MpegLayout copied = engine.saver.LastMpegLayout();
            Document* doc = engine.documents.Create(std::string());
            doc->AppendSegment(heldA, 0, d, false);
            int64_t after = 0;
            EXPECT_EQ(PasteFromClipboard(engine.clipboard, engine.registry, doc, t1, after), "");
            auto* pasted = dynamic_cast<Mp3Controller*>(doc->Segments().at(1).source.get());
            EXPECT_TRUE(engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr));
            std::vector<Origin> origins = Written(pasted, sb, &copied);
            doc->ClearSegments();
            engine.documents.Close(doc);
            return origins;
        });
        engine.documents.Close(da);
        engine.documents.Close(db);
        decoded.clear();
    }
    // Without the repair the same cuts click: the proof that the checks above can fail.
    EXPECT_GT(off.differing, off.junctions / 2) << off.junctions << " junctions, largest difference " << off.largest;
    EXPECT_GT(off.largest, 1000);
    RecordProperty("repair off: junctions", off.junctions);
    RecordProperty("repair off: differing", off.differing);
    RecordProperty("repair off: decoder complaints", off.complaints);
}

// A file that was of one bit rate and got larger frames at its junctions
// carries a Xing frame, so that players tell its length from its frames.
TEST_F(Junctions, TheLengthOfAMendedFileIsItsFrames) {
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is not installed";
    const std::string a = dir.File("a.mp3"), out = dir.File("out.mp3");
    ASSERT_TRUE(testsupport::MakeBusyMp3(a, 10.0, {"-b", "128"}));
    Document* doc = engine.services.OpenDocument(a, nullptr);
    ASSERT_NE(doc, nullptr);
    const int64_t d = doc->GetDuration();
    for (int i = 0; i < 12; ++i) doc->RemoveRange(d * (i + 1) / 16, 300, false);
    ASSERT_TRUE(engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr));
    const DocumentSaver::MpegLayout& layout = engine.saver.LastMpegLayout();
    EXPECT_GT(layout.repair.carried + layout.repair.silenced, 6);
    const int64_t frames = testsupport::ProbeFrameCount(out);
    EXPECT_EQ(frames, layout.FrameCount());
    auto r = testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out});
    const double frameMs = 1152 * 1000.0 / 44100;
    EXPECT_NEAR(std::atof(r.out.c_str()) * 1000.0, static_cast<double>(frames) * frameMs, frameMs) << r.out;
}

// At 320 kbit/s even the largest frame often cannot hold its own main data
// and the bytes the next frame borrows, and music leaves next to no free space
// in the frames before it. A delete as the window makes it (its ends on the
// frame edges where the bytes fit, the nearest such ones) silences nothing:
// every frame but the two granules after a junction decodes as in the
// source. Cut at the nearest edges alone, most of the same deletes would
// need a frame silenced: the check can fail.
TEST_F(Junctions, At320KbpsNoFrameIsSilenced) {
    const std::string a = dir.File("a.mp3"), out = dir.File("out.mp3");
    ASSERT_TRUE(testsupport::MakeDenseMp3(a, 12.0, {"-b", "320"}));
    int silencedAtNearestEdges = 0;
    for (bool snap : {true, false}) {
        SCOPED_TRACE(snap ? "snapped where the bytes fit" : "nearest edges");
        Document* doc = engine.services.OpenDocument(a, nullptr);
        ASSERT_NE(doc, nullptr);
        Document* copy = engine.documents.Create(std::string());
        copy->AppendSegment(doc->Segments()[0].source, 0, doc->GetDuration(), false);
        for (int i = 1; i <= 12; ++i) {
            int64_t at = i * 800 + 37, length = 300 + 13 * i;
            if (snap) SnapToFrameEdges(*copy, at, length);
            Document* one = engine.documents.Create(std::string());
            one->AppendSegment(doc->Segments()[0].source, 0, doc->GetDuration(), false);
            one->RemoveRange(at, length, false);
            ASSERT_TRUE(engine.services.SaveRangeAs(one, 0, one->GetDuration(), out, nullptr));
            const DocumentSaver::MpegLayout& layout = engine.saver.LastMpegLayout();
            if (snap) {
                EXPECT_EQ(layout.repair.silenced, 0) << i;
                EXPECT_FALSE(layout.vbr);  // the bit rates stay
                const Result r = Check(out, Written(), true);
                EXPECT_EQ(r.junctions, 1);
                EXPECT_EQ(r.complaints, 0) << r.said;
                EXPECT_EQ(r.framesDiffering, 0) << i << ": largest difference " << r.largest;
            } else {
                silencedAtNearestEdges += layout.repair.silenced;
            }
            one->ClearSegments();
            engine.documents.Close(one);
        }
        copy->ClearSegments();
        engine.documents.Close(copy);
    }
    EXPECT_GT(silencedAtNearestEdges, 2);
}

// A file that ends inside its last frame, joined before another: that frame,
// copied as it was, would swallow the next frame's header. It is written
// whole and silent instead.
TEST_F(Junctions, AFrameCutShortAtTheEndOfASourceIsSilencedInsideAJoin) {
    const std::string a = dir.File("short.mp3"), out = dir.File("out.mp3");
    ASSERT_TRUE(testsupport::MakeBusyMp3(a, 3.0, {"-b", "128"}));
    std::vector<uint8_t> bytes = ReadFileBytes(a);
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(bytes.size() - 150);  // a 128 kbit/s frame is 417 or 418 bytes
    testsupport::WriteFileBytes(a, bytes);
    Document* da = engine.services.OpenDocument(a, nullptr);
    ASSERT_NE(da, nullptr);
    const int64_t frames = SourceOf(da)->GetFrameCount();
    for (bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "repair on" : "repair off");
        engine.saver.SetJunctionRepair(repair);
        std::remove(out.c_str());
        ASSERT_TRUE(engine.services.Join({da, da}, out, nullptr));
        const std::string said = Joined(DecoderComplaints(out));
        if (repair) {
            EXPECT_EQ(said, "");
            // Where the two meet, the frames between the frame edges nearest to it.
            Mp3Controller* source = SourceOf(da);
            EXPECT_EQ(testsupport::ProbeFrameCount(out),
                      source->FrameEdgeAt(da->GetDuration()) + frames - source->FrameEdgeAt(0));
        } else {
            EXPECT_NE(said, "");
        }
    }
    engine.saver.SetJunctionRepair(true);
}

// The frames the repair builds: a rebuilt frame keeps its header and side
// information but for the bit rate and main_data_begin, holds its bytes where
// they belong and a valid CRC; a silenced frame decodes as silence.
TEST(BitReservoir, RebuiltAndSilencedFrames) {
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("mpg123")) SKIP_MISSING() << "lame or mpg123 missing";
    TempDir dir;
    const std::string path = dir.File("crc.mp3");
    ASSERT_TRUE(testsupport::MakeBusyMp3(path, 3.0, {"-b", "96", "-p"}));
    const std::vector<int64_t> offsets = testsupport::ProbeFramePositions(path);
    ASSERT_GT(offsets.size(), 60u);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    size_t k = 30;
    while (k < offsets.size() - 1 && file[offsets[k] + 6] == 0 && (file[offsets[k] + 7] & 0x80) == 0) ++k;
    const uint8_t* frame = file.data() + offsets[k];
    const int64_t size = offsets[k + 1] - offsets[k];
    BitReservoir::Frame f;
    ASSERT_TRUE(BitReservoir::Parse(frame, size, f));
    EXPECT_TRUE(f.crc);
    EXPECT_EQ(f.areaStart, 4 + 2 + 32);
    EXPECT_EQ(f.length, size);
    EXPECT_EQ(f.mainDataBegin, (frame[6] << 1) | (frame[7] >> 7));
    EXPECT_GT(f.mainDataBegin, 0);
    EXPECT_LE(f.usedBytes, f.mainDataBegin + f.areaLength());

    struct Case {
        size_t head, tail;
        int minIndex;
        bool fits;
    } cases[] = {
        {10, 5, 1, true},       // small enough for a smaller frame than its own
        {300, 511, 9, true},    // more than a 96 kbit/s frame holds
        {1000, 511, 1, false},  // more than any frame holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head) + "+" + std::to_string(c.tail));
        const std::vector<uint8_t> head(c.head, 0xA5), tail(c.tail, 0x5A);
        std::vector<uint8_t> out;
        ASSERT_EQ(BitReservoir::Rebuild(frame, size, 77, head, tail, c.minIndex, out), c.fits);
        if (!c.fits) continue;
        const uint32_t h = CMP3Info::HeaderValue(out.data()), original = CMP3Info::HeaderValue(frame);
        EXPECT_EQ(h & 0xFFFF0DFFu, original & 0xFFFF0DFFu);  // all but the bit rate and padding
        EXPECT_EQ(CMP3Info::PaddingBit(h), 0);
        EXPECT_GE(CMP3Info::BitrateIndex(h), c.minIndex);
        EXPECT_EQ(static_cast<int64_t>(out.size()), CMP3Info::FrameLengthOf(h));
        // The smallest bit rate that holds them.
        const int smaller =
            CMP3Info::FrameLength(3, 3, CMP3Info::BitrateKbps(3, 3, CMP3Info::BitrateIndex(h) - 1), 44100, 0);
        if (CMP3Info::BitrateIndex(h) > c.minIndex) {
            EXPECT_LT(smaller - f.areaStart, int(c.head + c.tail));
        }
        BitReservoir::Frame r;
        ASSERT_TRUE(BitReservoir::Parse(out.data(), static_cast<int64_t>(out.size()), r));
        EXPECT_EQ(r.mainDataBegin, 77);
        EXPECT_EQ(r.usedBytes, f.usedBytes);
        EXPECT_TRUE(std::equal(frame + 6 + 2, frame + f.areaStart, out.begin() + 6 + 2));  // side information
        EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin() + f.areaStart));
        EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), out.rbegin()));
        EXPECT_TRUE(std::all_of(out.begin() + f.areaStart + static_cast<std::ptrdiff_t>(c.head),
                                out.end() - static_cast<std::ptrdiff_t>(c.tail), [](uint8_t v) { return v == 0; }));
        const testsupport::MpegSideInfo info = testsupport::ParseSideInfo(out.data(), out.size());
        EXPECT_EQ(testsupport::StoredCrc(out.data()), testsupport::FrameCrc(out.data(), info));
    }

    // A whole file of silenced frames: silence, and nothing for a decoder to complain about.
    std::vector<uint8_t> silent;
    for (size_t n = 0; n + 1 < offsets.size(); ++n) {
        std::vector<uint8_t> one(file.begin() + offsets[n], file.begin() + offsets[n + 1]);
        BitReservoir::Silence(one.data(), static_cast<int64_t>(one.size()));
        BitReservoir::Frame quiet;
        EXPECT_EQ(BitReservoir::Parse(one.data(), static_cast<int64_t>(one.size()), quiet) ? quiet.usedBytes : -1, 0);
        const testsupport::MpegSideInfo info = testsupport::ParseSideInfo(one.data(), one.size());
        EXPECT_EQ(testsupport::StoredCrc(one.data()), testsupport::FrameCrc(one.data(), info));
        silent.insert(silent.end(), one.begin(), one.end());
    }
    testsupport::WriteFileBytes(dir.File("silent.mp3"), silent);
    const std::vector<int16_t> pcm = testsupport::DecodeWithMpg123(dir.File("silent.mp3"));
    ASSERT_FALSE(pcm.empty());
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(Joined(DecoderComplaints(dir.File("silent.mp3"))), "");

    // A carrier is recognised only before a frame that reads from it.
    std::vector<uint8_t> reservoir(f.mainDataBegin, 0x33), carrier;
    ASSERT_TRUE(BitReservoir::Rebuild(frame, size, 0, {}, reservoir, 1, carrier));
    BitReservoir::Silence(carrier.data(), static_cast<int64_t>(carrier.size()));
    EXPECT_TRUE(IsReservoirCarrier(carrier.data(), static_cast<int64_t>(carrier.size()), frame, size));
    EXPECT_FALSE(IsReservoirCarrier(frame, size, frame, size));  // not silent
    const uint8_t* first = file.data() + offsets[0];
    EXPECT_FALSE(IsReservoirCarrier(carrier.data(), static_cast<int64_t>(carrier.size()), first,
                                    offsets[1] - offsets[0]));  // the first frame borrows nothing
}
