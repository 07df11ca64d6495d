// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/DocumentSaver.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "EditingTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentServices.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/WavParser.h"

using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::TestEngine;

namespace {

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }

// The data chunk of a WAVE file as the parser reads it.
std::vector<uint8_t> PcmOf(const std::string& path) {
    WavParser p;
    if (!p.Open(path, false, nullptr)) return {};
    std::vector<uint8_t> all = ReadFileBytes(path);
    const FormatInfo& i = *p.GetInfo();
    return std::vector<uint8_t>(all.begin() + i.dataOffset, all.begin() + i.dataOffset + i.dataSize);
}

}  // namespace

TEST(DocumentSaver, WaveDocumentOfMixedSourcesWritesTheCommonFormat) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.0, 22050, 1, 8));
    ASSERT_TRUE(testsupport::MakeWav(dir.File("b.wav"), 1.0, 44100, 2, 16));
    TestEngine e;
    Document* doc = e.services.OpenDocument(dir.File("a.wav"), nullptr);
    const SourcePtr b = e.registry.Open(dir.File("b.wav"), nullptr);
    ASSERT_TRUE(doc && b && !doc->Segments().empty());
    doc->AppendSegment(b, 250, 500, true);
    std::string out = dir.File("joined.wav");
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr));
    EXPECT_EQ(e.prompt.questions, 0);  // a new file: nothing to ask

    std::vector<uint8_t> f = ReadFileBytes(out);
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(f, 4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(f, 16), 16u);
    EXPECT_EQ(Le16(f, 20), 1);
    EXPECT_EQ(Le16(f, 22), 2);       // the larger channel count
    EXPECT_EQ(Le32(f, 24), 44100u);  // the larger rate
    EXPECT_EQ(Le32(f, 28), 44100u * 4);
    EXPECT_EQ(Le16(f, 32), 4);
    EXPECT_EQ(Le16(f, 34), 16);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(Le32(f, 40), f.size() - 44);
    // 1 s of a (doubled to 44100 Hz stereo), then 500 ms of b as it is.
    std::vector<uint8_t> bPcm = PcmOf(dir.File("b.wav"));
    const size_t aBytes = 44100 * 4;
    ASSERT_EQ(f.size(), 44 + aBytes + 22050 * 4);
    EXPECT_TRUE(std::equal(f.begin() + 44 + aBytes, f.end(), bPcm.begin() + 11025 * 4));
    // The 8-bit mono source: each frame twice, both channels, 128 -> 0.
    std::vector<uint8_t> aPcm = PcmOf(dir.File("a.wav"));
    for (size_t k = 0; k < 22050; k += 997) {
        uint8_t top = uint8_t(aPcm[k] - 128);
        for (size_t rep = 0; rep < 2; ++rep) {
            size_t at = 44 + (2 * k + rep) * 4;
            EXPECT_EQ(f[at], 0);
            EXPECT_EQ(f[at + 1], top) << k;
            EXPECT_EQ(f[at + 2], 0);
            EXPECT_EQ(f[at + 3], top) << k;
        }
    }
    // The save did not disturb the document it came from.
    EXPECT_EQ(doc->Segments().size(), 2u);
    EXPECT_EQ(e.documents.Count(), 1);
}

namespace {

// A 32-bit float WAVE file written by hand: a sine of amplitude peak (beyond
// full scale when above 1), frames sample frames at rate Hz.
std::vector<uint8_t> FloatWave(int channels, int rate, int frames, double peak) {
    std::vector<uint8_t> f(58, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (8 * k));
    };
    const uint32_t data = uint32_t(frames * channels * 4);
    std::memcpy(f.data(), "RIFF", 4);
    put32(4, 50 + data);
    std::memcpy(f.data() + 8, "WAVEfmt ", 8);
    put32(16, 18);
    put16(20, 3);
    put16(22, channels);
    put32(24, rate);
    put32(28, rate * channels * 4);
    put16(32, channels * 4);
    put16(34, 32);
    std::memcpy(f.data() + 38, "fact", 4);
    put32(42, 4);
    put32(46, frames);
    std::memcpy(f.data() + 50, "data", 4);
    put32(54, data);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const float v = float(peak * std::sin(2 * M_PI * 440.0 * i / rate + c));
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            f.insert(f.end(), b, b + 4);
        }
    return f;
}

}  // namespace

// A save of float sources stays 32-bit float, sample for sample: nothing
// beyond full scale is clipped. An integer source among them makes it integer PCM.
TEST(DocumentSaver, FloatWaveStaysFloat) {
    TempDir dir;
    const std::string path = dir.File("float.wav");
    testsupport::WriteFileBytes(path, FloatWave(2, 8000, 16000, 1.5));  // 2 s
    const std::vector<uint8_t> pcm = PcmOf(path);
    ASSERT_EQ(pcm.size(), 16000u * 8);
    TestEngine e;
    Document* doc = e.services.OpenDocument(path, nullptr);
    ASSERT_FALSE(doc->Segments().empty());
    const std::string out = dir.File("out.wav");
    doc->RemoveRange(500, 250, true);  // sample frames 4000 to 6000
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr));
    std::vector<uint8_t> expected(pcm.begin(), pcm.begin() + 4000 * 8);
    expected.insert(expected.end(), pcm.begin() + 6000 * 8, pcm.end());
    std::vector<uint8_t> f = ReadFileBytes(out);
    ASSERT_GE(f.size(), 58u);
    EXPECT_EQ(Le16(f, 20), 3);  // float
    EXPECT_EQ(Le16(f, 34), 32);
    EXPECT_EQ(Le32(f, 4), f.size() - 8);
    EXPECT_EQ(PcmOf(out), expected);
    float loudest = 0;
    for (size_t at = 0; at + 4 <= expected.size(); at += 4) {
        float v;
        std::memcpy(&v, expected.data() + at, 4);
        loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_GT(loudest, 1.4f);
    if (testsupport::HaveTool("ffprobe")) {
        auto r = testsupport::Run(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,duration", "-of", "csv=p=0", out});
        EXPECT_EQ(r.out, "pcm_f32le,1.750000\n") << r.err;
    }
    // Saved over its own file, it opens again as float.
    ASSERT_TRUE(e.services.SaveDocument(doc, nullptr));
    EXPECT_EQ(PcmOf(path), expected);
    EXPECT_EQ(doc->Segments()[0].source->GetInfo()->formatTag, 3);

    // Float and 16-bit integer sources: integer PCM of the larger width.
    ASSERT_TRUE(testsupport::MakeWav(dir.File("int.wav"), 1.0, 8000, 2, 16));
    const SourcePtr ints = e.registry.Open(dir.File("int.wav"), nullptr);
    ASSERT_NE(ints, nullptr);
    doc->AppendSegment(ints, 0, 1000, true);
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, doc->GetDuration(), dir.File("mixed.wav"), nullptr));
    f = ReadFileBytes(dir.File("mixed.wav"));
    EXPECT_EQ(Le16(f, 20), 1);
    EXPECT_EQ(Le16(f, 34), 32);
    EXPECT_EQ(Le32(f, 40), f.size() - 44);
}

TEST(DocumentSaver, SaveOverItsOwnFileReplacesAndReopens) {
    TempDir dir;
    std::string path = dir.File("song.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 2.0, 8000, 2, 16));
    std::vector<uint8_t> before = PcmOf(path);
    TestEngine e;
    Document* doc = e.services.OpenDocument(path, nullptr);
    ASSERT_EQ(doc->Segments().size(), 1u);
    EXPECT_EQ(doc->GetName(), "song.wav");
    const std::weak_ptr<IFormatController> old = doc->Segments()[0].source;
    doc->RemoveRange(500, 250, true);
    doc->RemoveRange(0, 100, true);
    doc->GetHistory()->Undo();
    ASSERT_TRUE(doc->GetHistory()->CanRedo());
    EXPECT_TRUE(doc->IsModified());

    ASSERT_TRUE(e.services.SaveDocument(doc, nullptr)) << e.prompt.lastMessage;
    EXPECT_EQ(e.prompt.messages, 0);
    // Sample-exact: the original without [500, 750) ms.
    std::vector<uint8_t> expected(before.begin(), before.begin() + 4000 * 4);
    expected.insert(expected.end(), before.begin() + 6000 * 4, before.end());
    EXPECT_TRUE(PcmOf(path) == expected);
    // Reopened on the new file, with a clean history.
    ASSERT_EQ(doc->Segments().size(), 1u);
    EXPECT_NE(doc->Segments()[0].source, old.lock());
    EXPECT_EQ(doc->Segments()[0].length, 1750);
    EXPECT_EQ(doc->GetDuration(), 1750);
    EXPECT_FALSE(doc->GetHistory()->CanUndo());
    EXPECT_FALSE(doc->GetHistory()->CanRedo());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(old.expired());  // the old controller is gone
    EXPECT_EQ(e.registry.Count(), 1u);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"song.wav"});  // no temporary file left
}

// W1 and W2 both hold stretches of v.mp3; W2 is saved over v.mp3, closed, and
// v.mp3 is opened again: the new document shows the file as saved, while W1
// goes on playing and saving the old stretches it holds.
TEST(DocumentSaver, AReopenAfterASaveShowsTheSavedFile) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("a.mp3"), 3.0, {"-b", "128"}));
    ASSERT_TRUE(testsupport::MakeMp3(dir.File("v.mp3"), 6.0, {"-V", "4"}));
    TestEngine e(true, TestEngine::PreDecoding::kOff);
    Document* w1 = e.services.OpenDocument(dir.File("a.mp3"), nullptr);
    Document* w2 = e.services.OpenDocument(dir.File("v.mp3"), nullptr);
    ASSERT_TRUE(w1 && w2);
    const int64_t before = w2->GetDuration(), own = w1->GetDuration();
    w1->InsertSegment(1000, w2->Segments()[0].source, 0, 2000, true);
    w2->RemoveRange(1000, 3000, true);
    ASSERT_TRUE(e.services.SaveDocument(w2, nullptr)) << e.prompt.lastMessage;
    const double saved = testsupport::ProbeDuration(dir.File("v.mp3"));
    e.services.CloseDocument(w2);

    Document* again = e.services.OpenDocument(dir.File("v.mp3"), nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->Segments().size(), 1u);
    EXPECT_NE(again->Segments()[0].source, w1->Segments()[1].source);
    EXPECT_LT(again->GetDuration(), before - 2900);
    if (saved > 0) {
        EXPECT_NEAR(static_cast<double>(again->GetDuration()), saved * 1000.0, 60.0);
    }
    EXPECT_EQ(again->Segments()[0].source->GetInfo()->fileSize, testsupport::FileSize(dir.File("v.mp3")));
    // W1 still holds the old file's first two seconds.
    EXPECT_EQ(w1->GetDuration(), own + 2000);
    EXPECT_EQ(w1->Segments()[1].source->GetInfo()->durationMs, before);
    ASSERT_TRUE(e.services.SaveRangeAs(w1, 1000, 2000, dir.File("old.mp3"), nullptr));
    if (saved > 0) {
        EXPECT_NEAR(testsupport::ProbeDuration(dir.File("old.mp3")), 2.0, 0.06);
    }
}

TEST(DocumentSaver, ReadOnlyFileAndSymbolicLink) {
    TempDir dir;
    std::string path = dir.File("ro.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(symlink(path.c_str(), dir.File("link.wav").c_str()), 0);
    TestEngine e;
    for (const char* name : {"ro.wav", "link.wav"}) {
        Document* doc = e.services.OpenDocument(dir.File(name), nullptr);
        ASSERT_FALSE(doc->Segments().empty()) << name;
        doc->RemoveRange(0, 100, true);
        ASSERT_TRUE(e.services.SaveDocument(doc, nullptr)) << name << ": " << e.prompt.lastMessage;
        e.services.CloseDocument(doc);
    }
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);  // still read-only
    ASSERT_EQ(lstat(dir.File("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));          // still a link, to the saved file
    EXPECT_EQ(PcmOf(path).size(), 6400u * 2);  // 1000 ms less 100 ms, twice, at 8 samples a ms
}

TEST(DocumentSaver, FailuresLeaveTheFileAndTheDocument) {
    TempDir dir;
    std::string path = dir.File("keep.wav");
    ASSERT_TRUE(testsupport::MakeWav(path, 1.0, 8000, 1, 16));
    std::vector<uint8_t> original = ReadFileBytes(path);

    // A 64-bit float source cannot be converted.
    std::vector<uint8_t> f64 = original;
    f64[20] = 3;  // float
    uint32_t byteRate = 8000 * 8;
    std::memcpy(f64.data() + 28, &byteRate, 4);  // 64 bits a sample by the byte rate
    testsupport::WriteFileBytes(dir.File("f64.wav"), f64);

    struct Case {
        const char* name;
        std::function<void(TestEngine&, Document*)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"unconvertible segment",
         [&](TestEngine& e, Document* d) {
             d->AppendSegment(e.registry.Open(dir.File("f64.wav"), nullptr), 0, 100, true);
         },
         DocumentSaver::kErrorSaving},
        {"folder gone",
         [&](TestEngine&, Document* d) {
             d->SetPath(dir.File("no/such/folder/keep.wav"));
             d->RemoveRange(0, 10, true);
         },
         DocumentSaver::kUnableToCreate},
    };
    for (const Case& c : cases) {
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        ASSERT_FALSE(doc->Segments().empty());
        c.spoil(e, doc);
        std::vector<Segment> segments = doc->GetSegments();
        size_t undo = doc->GetHistory()->UndoCount();
        EXPECT_FALSE(e.services.SaveDocument(doc, nullptr)) << c.name;
        EXPECT_EQ(e.prompt.lastMessage, c.message) << c.name;
        EXPECT_EQ(e.prompt.messages, 1) << c.name;
        EXPECT_TRUE(ReadFileBytes(path) == original) << c.name;
        EXPECT_TRUE(doc->GetSegments() == segments) << c.name;
        EXPECT_EQ(doc->GetHistory()->UndoCount(), undo) << c.name;
        EXPECT_TRUE(doc->IsModified()) << c.name;
        EXPECT_TRUE(e.saver.WorkingPath().empty()) << c.name;
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"f64.wav", "keep.wav"})) << c.name;
    }
}

TEST(DocumentSaver, RangeBeyondTheEndMakesNoFile) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.0, 8000, 1, 16));
    TestEngine e;
    Document* doc = e.services.OpenDocument(dir.File("a.wav"), nullptr);
    SaveOptions options;
    options.toTemp = options.writeTags = options.replaceFile = false;
    options.rangeStart = 5000;
    options.rangeLength = 100;
    options.targetPath = dir.File("range.wav");
    EXPECT_FALSE(e.saver.Save(doc, options, nullptr));
    EXPECT_EQ(e.prompt.lastMessage, DocumentSaver::kNoResultInfo);
    EXPECT_FALSE(testsupport::FileExists(dir.File("range.wav")));
    EXPECT_EQ(e.documents.Count(), 1);  // the short-lived document is gone again
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"a.wav"});

    // A range into the path of an open document leaves that document alone.
    options.rangeStart = 0;
    options.targetPath = dir.File("a.wav");
    std::vector<Segment> segments = doc->GetSegments();
    ASSERT_TRUE(e.saver.Save(doc, options, nullptr));
    EXPECT_EQ(e.documents.Count(), 1);
    EXPECT_TRUE(doc->GetSegments() == segments);
}

// A save that would hold no whole frame (or sample frame) of audio writes no
// file at all: an empty audio file is never reported as a success.
TEST(DocumentSaver, NoAudioNoFile) {
    TempDir dir;
    const std::string mp3 = dir.File("a.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(mp3, 1.0, {"-b", "128"}));  // 26.1 ms frames
    TestEngine e;
    Document* doc = e.services.OpenDocument(mp3, nullptr);
    ASSERT_FALSE(doc->Segments().empty());
    // The edges of a written file are exact: a millisecond inside the file is
    // samples to write; only past the end is there nothing.
    const int64_t d = doc->GetDuration();
    struct Case {
        int64_t start, length;
        bool audio;
    } cases[] = {{1, 1, true}, {100, 4, true}, {0, 27, true}, {500, 100, true}, {d, 50, false}, {d + 100, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        EXPECT_EQ(DocumentSaver::RangeHoldsAudio(*doc, c.start, c.length), c.audio);
        const std::string out = dir.File("range.mp3");
        std::remove(out.c_str());
        e.prompt.lastMessage.clear();
        EXPECT_EQ(e.services.SaveRangeAs(doc, c.start, c.length, out, nullptr), c.audio);
        EXPECT_EQ(testsupport::FileExists(out), c.audio);
        if (!c.audio) {
            EXPECT_EQ(e.prompt.lastMessage, DocumentSaver::kNoResultInfo);  // nothing of the document there
        }
    }
    std::remove(dir.File("range.mp3").c_str());
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"a.mp3"});
}

TEST(DocumentSaver, SaveRangeAsAsksBeforeReplacing) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.0, 8000, 1, 16));
    std::string existing = dir.File("exists.wav");
    testsupport::WriteFileBytes(existing, {1, 2, 3});
    for (bool answer : {false, true}) {
        TestEngine e(answer);
        Document* doc = e.services.OpenDocument(dir.File("a.wav"), nullptr);
        EXPECT_EQ(e.services.SaveRangeAs(doc, 100, 200, existing, nullptr), answer);
        EXPECT_EQ(e.prompt.questions, 1);
        EXPECT_EQ(e.prompt.lastQuestion,
                  "The file " + existing + " already exists. Do you want to replace the existing file?");
        EXPECT_EQ(testsupport::FileSize(existing), answer ? 44 + 1600 * 2 : 3);
    }
    // Without a path: a new "ZOKA" temporary file.
    TestEngine e;
    Document* doc = e.services.OpenDocument(dir.File("a.wav"), nullptr);
    ASSERT_TRUE(e.services.SaveRangeAs(doc, 0, 1000, "", nullptr));
    std::string made = e.services.LastRangePath();
    EXPECT_NE(made.find("/ZOKA"), std::string::npos);
    EXPECT_EQ(testsupport::FileSize(made), 44 + 16000);
    std::remove(made.c_str());
}

TEST(DocumentSaver, JoinWritesEveryDocumentInOrder) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.0, 8000, 1, 16, 300));
    ASSERT_TRUE(testsupport::MakeWav(dir.File("b.wav"), 0.5, 8000, 1, 16, 500));
    TestEngine e;
    Document* a = e.services.OpenDocument(dir.File("a.wav"), nullptr);
    Document* b = e.services.OpenDocument(dir.File("b.wav"), nullptr);
    EXPECT_FALSE(e.services.Join({}, dir.File("j.wav"), nullptr));
    EXPECT_FALSE(e.services.Join({a, b}, "", nullptr));
    ASSERT_TRUE(e.services.Join({b, a}, dir.File("j.wav"), nullptr));
    std::vector<uint8_t> expected = PcmOf(dir.File("b.wav"));
    std::vector<uint8_t> aPcm = PcmOf(dir.File("a.wav"));
    expected.insert(expected.end(), aPcm.begin(), aPcm.end());
    EXPECT_TRUE(PcmOf(dir.File("j.wav")) == expected);
    EXPECT_EQ(e.documents.Count(), 2);
}

TEST(DocumentServicesTest, CloseStopsARecordingIntoTheDocumentAndFollowKeepsTheName) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("rec.wav"), 1.0, 8000, 1, 16));
    ASSERT_TRUE(testsupport::MakeWav(dir.File("other.wav"), 1.0, 8000, 1, 16));
    TestEngine e;
    Document* rec = e.services.OpenDocument(dir.File("rec.wav"), nullptr);
    Document* other = e.services.OpenDocument(dir.File("other.wav"), nullptr);
    const std::weak_ptr<IFormatController> recording = rec->Segments()[0].source;
    int stops = 0;
    e.services.SetRecordingLink({[&] { return recording.lock().get(); }, [&] { ++stops; }});

    rec->SetName("Recording 1");
    rec->RemoveRange(0, 900, false);
    e.services.FollowRecording(recording.lock());
    ASSERT_EQ(rec->Segments().size(), 1u);
    EXPECT_EQ(rec->Segments()[0].length, 1000);
    EXPECT_EQ(rec->GetName(), "Recording 1");

    e.services.CloseDocument(other);
    EXPECT_EQ(stops, 0);
    e.services.CloseDocument(rec);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(e.documents.Count(), 0);
    EXPECT_EQ(e.registry.Count(), 0u);
}

TEST(DocumentServicesTest, OpenOfAnUnreadableFileGivesAnEmptyDocument) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("bad.wav"), std::vector<uint8_t>(100, 'x'));
    TestEngine e;
    Document* doc = e.services.OpenDocument(dir.File("bad.wav"), nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Segments().empty());
    EXPECT_EQ(e.services.OpenDocument(dir.File("BAD.wav"), nullptr), doc);  // letter case ignored
}

// A save into a file system that fills up: the saver's message, no partial
// output, the original untouched and the document still whole. Runs in a
// child process: a small tmpfs of its own when it may mount one, else a
// file-size limit.
TEST(DocumentSaver, FullDiskLeavesEverythingAsItWas) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        std::string report;
        auto check = [&](bool ok, const char* what) {
            if (!ok) report += std::string(what) + "; ";
        };
        std::string folder = dir.File("fs");
        mkdir(folder.c_str(), 0755);
        bool mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
        std::string path = folder + "/song.wav";
        // 3 s of 8000 Hz stereo 16-bit: 96 kB; the edited copy does not fit beside it.
        std::string made = dir.File("src.wav");
        testsupport::Run({"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", made, "synth", "3", "sine", "440"});
        std::vector<uint8_t> original = ReadFileBytes(made);
        testsupport::WriteFileBytes(path, original);
        if (mounted) {
            // Fill the file system up to a little more than half of the file's size.
            std::vector<uint8_t> filler(512 * 1024 - original.size() - 40000, 7);
            testsupport::WriteFileBytes(folder + "/filler", filler);
        } else {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {40000, 40000};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        {
            TestEngine e;
            Document* doc = e.services.OpenDocument(path, nullptr);
            check(doc && doc->Segments().size() == 1, "opened");
            doc->RemoveRange(100, 50, true);
            std::vector<Segment> segments = doc->GetSegments();
            check(!e.services.SaveDocument(doc, nullptr), "save failed");
            check(e.prompt.lastMessage == DocumentSaver::kErrorSaving, "message");
            check(ReadFileBytes(path) == original, "original untouched");
            check(doc->GetSegments() == segments, "document whole");
            check(doc->GetHistory()->CanUndo(), "history kept");
            std::vector<std::string> files = FilesIn(folder);
            check(files ==
                      (mounted ? std::vector<std::string>{"filler", "song.wav"} : std::vector<std::string>{"song.wav"}),
                  "no partial output");
            // The document is still usable: its range can be read and written elsewhere.
            GraphPointList points;
            check(doc->GetGraph(0, 1000, points, 10, 100.0) && points.size() == 10, "still open");
        }
        report = (mounted ? "tmpfs: " : "rlimit: ") + report;
        ssize_t w = write(pipeFd[1], report.data(), report.size());
        (void)w;
        _exit(0);
    }
    close(pipeFd[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(report == "tmpfs: " || report == "rlimit: ") << report;
}

// Chunks after the audio ("id3 ", LIST) are not audio: a saved document holds
// the samples only, behind the canonical header.
// The metadata chunks of a WAVE file ("LIST" INFO, "id3 ") survive a save:
// they follow the data chunk, byte for byte; other chunks (cue points that an
// edit would make wrong) are not carried, and neither ends up in the audio.
TEST(DocumentSaver, MetadataChunksFollowTheSavedAudio) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("plain.wav"), 1.0, 22050, 2, 16));
    const std::vector<uint8_t> plain = ReadFileBytes(dir.File("plain.wav"));
    auto bytes = [](const char* text, size_t n) { return std::vector<uint8_t>(text, text + n); };
    const std::vector<uint8_t> info = bytes("LIST\x1a\0\0\0INFOICMT\x0e\0\0\0some metadata\0", 34);
    const std::vector<uint8_t> id3 = bytes("id3 \x0b\0\0\0ID3\x03\0\0\0\0\0\0\0", 19);  // odd: a pad byte follows
    const std::vector<uint8_t> cue = bytes("cue \x04\0\0\0\0\0\0\0", 12);
    const std::vector<uint8_t> adtl = bytes("LIST\x04\0\0\0adtl", 12);
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> carried;
    };
    std::vector<Case> cases;
    {
        // A LIST INFO chunk and a cue chunk before the data, an id3 chunk after it.
        std::vector<uint8_t> f(plain.begin(), plain.begin() + 36);
        f.insert(f.end(), info.begin(), info.end());
        f.insert(f.end(), cue.begin(), cue.end());
        f.insert(f.end(), plain.begin() + 36, plain.end());
        f.insert(f.end(), id3.begin(), id3.end());
        f.push_back(0);
        f.insert(f.end(), adtl.begin(), adtl.end());
        std::vector<uint8_t> carried = info;
        carried.insert(carried.end(), id3.begin(), id3.end());
        carried.push_back(0);
        cases.push_back({"list.wav", f, carried});
    }
    std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty()) {
        std::vector<uint8_t> f = ReadFileBytes(corpus + "/wav/silence-2s-PCM-44100-16-ID3v23.wav");
        size_t offset = 0, size = 0;
        ASSERT_TRUE(testsupport::FindWaveData(f, offset, size));
        cases.push_back({"id3.wav", f, std::vector<uint8_t>(f.begin() + offset + size + (size & 1), f.end())});
        // Its LIST INFO chunk, then its "id3 " chunk.
        const std::string after(cases.back().carried.begin(), cases.back().carried.end());
        ASSERT_EQ(after.find("LISTr\0\0\0INFO"), 0u);
        ASSERT_NE(after.find("id3 "), std::string::npos);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        testsupport::WriteFileBytes(path, c.file);
        std::vector<uint8_t> pcm = PcmOf(path);
        ASSERT_FALSE(pcm.empty());
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        doc->RemoveRange(0, 10, true);
        doc->GetHistory()->Undo();  // modified, same audio
        ASSERT_TRUE(e.services.SaveDocument(doc, nullptr));
        std::vector<uint8_t> saved = ReadFileBytes(path);
        const size_t padded = pcm.size() + (pcm.size() & 1);
        ASSERT_EQ(saved.size(), 44 + padded + c.carried.size());
        EXPECT_EQ(Le32(saved, 4), saved.size() - 8);
        EXPECT_EQ(Le32(saved, 40), pcm.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), saved.begin() + 44));
        EXPECT_TRUE(std::equal(c.carried.begin(), c.carried.end(), saved.begin() + 44 + padded));
        EXPECT_EQ(PcmOf(path), pcm);
        // A range saved to a new file carries them too; a fragment for a fade does not.
        ASSERT_TRUE(e.services.SaveRangeAs(doc, 100, 200, dir.File("range.wav"), nullptr));
        std::vector<uint8_t> range = ReadFileBytes(dir.File("range.wav"));
        ASSERT_GE(range.size(), c.carried.size());
        EXPECT_TRUE(std::equal(c.carried.begin(), c.carried.end(), range.end() - c.carried.size()));
    }
}

// A file that does not end on a whole millisecond keeps its last frames
// through open and save.
TEST(DocumentSaver, EveryFrameOfAnUneditedWaveDocumentIsSaved) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    struct Case {
        const char* rate;
        const char* bits;
        const char* length;
    };
    const Case cases[] = {
        {"22050", "24", "1.5"}, {"44100", "16", "44101s"}, {"8000", "8", "7s"}, {"48000", "32", "0.0333"}};
    for (const Case& c : cases) {
        std::string path = dir.File(std::string("f") + c.rate + ".wav");
        ASSERT_EQ(testsupport::Run({"sox", "-D", "-n", "-r", c.rate, "-c", "1", "-b", c.bits, path, "synth", c.length,
                                    "sine", "300"})
                      .exitCode,
                  0);
        std::vector<uint8_t> pcm = PcmOf(path);
        TestEngine e;
        Document* doc = e.services.OpenDocument(path, nullptr);
        doc->SetModified(true);
        ASSERT_TRUE(e.services.SaveDocument(doc, nullptr)) << c.rate;
        EXPECT_TRUE(PcmOf(path) == pcm) << c.rate << ": " << PcmOf(path).size() << " vs " << pcm.size();
    }
}
