// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/SilenceFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/PcmStream.h"

using testsupport::TempDir;

namespace {

// ---------------------------------------------------------------- a stream of given samples

// A mono stream of samples held in memory, which counts what it decodes.
class MemoryStream : public PcmStream {
public:
    MemoryStream(std::vector<float> samples, int64_t seekCost) : samples_(std::move(samples)), seekCost_(seekCost) {
        channels_ = 1;
        rate_ = 1000;
        length_ = static_cast<int64_t>(samples_.size());
    }
    bool Seek(int64_t sample) override {
        position_ = std::clamp<int64_t>(sample, 0, length_);
        decoded_ += seekCost_;
        return true;
    }
    int64_t Read(float* out, int64_t frames) override {
        frames = std::min(frames, length_ - position_);
        std::copy(samples_.begin() + position_, samples_.begin() + position_ + frames, out);
        position_ += frames;
        decoded_ += frames;
        return frames;
    }
    int64_t SeekCost() const override { return seekCost_; }
    int64_t Decoded() const { return decoded_; }

private:
    std::vector<float> samples_;
    int64_t seekCost_;
    int64_t position_ = 0;
    int64_t decoded_ = 0;
};

// Every maximal run of silent samples in [from, to), the slow way.
std::vector<SilentRun> AllRuns(const std::vector<float>& s, int64_t from, int64_t to, float threshold) {
    std::vector<SilentRun> runs;
    for (int64_t i = from; i < to; ++i) {
        if (std::abs(s[static_cast<size_t>(i)]) >= threshold) continue;
        if (!runs.empty() && runs.back().end == i)
            ++runs.back().end;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

// The runs FindSilentRuns must find: long ones, and any that touch an edge.
std::vector<SilentRun> Wanted(const std::vector<SilentRun>& runs, int64_t from, int64_t to, int64_t minLength) {
    std::vector<SilentRun> out;
    for (const SilentRun& r : runs)
        if (r.end - r.start >= minLength || r.start == from || r.end == to) out.push_back(r);
    return out;
}

std::string Describe(const std::vector<SilentRun>& runs) {
    std::string text;
    for (const SilentRun& r : runs) text += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ") ";
    return text;
}

}  // namespace

// Probing skips most of a loud signal, yet finds every long run with its exact
// edges (and the short ones at the stretch's edges), on random layouts of
// loud and quiet stretches of every length around the minimum.
TEST(SilentRuns, ProbesFindWhatAFullScanFinds) {
    std::mt19937 random(26);
    const float threshold = 0.01f;
    for (int round = 0; round < 300; ++round) {
        const int64_t minLength = 50 + static_cast<int64_t>(random() % 400);
        std::vector<float> samples;
        bool quiet = random() % 2 == 0;
        while (samples.size() < 20000) {
            // Lengths around the minimum matter most: just below, at, just above.
            const int64_t kind = random() % 4;
            int64_t length = kind == 0   ? minLength - 1 + static_cast<int64_t>(random() % 3)
                             : kind == 1 ? 1 + static_cast<int64_t>(random() % 20)
                                         : 1 + static_cast<int64_t>(random() % (3 * minLength));
            for (int64_t i = 0; i < length; ++i) {
                // Loud stretches dip below the threshold now and then, as sound does.
                float v = quiet ? 0.005f * ((i % 7) - 3) / 3.0f : ((random() % 10 == 0) ? 0.001f : 0.5f);
                samples.push_back(v);
            }
            quiet = !quiet;
        }
        const int64_t length = static_cast<int64_t>(samples.size());
        const int64_t from = static_cast<int64_t>(random() % 500);
        const int64_t to = length - static_cast<int64_t>(random() % 500);
        MemoryStream stream(samples, static_cast<int64_t>(random() % 20));
        std::vector<SilentRun> found;
        ASSERT_TRUE(FindSilentRuns(stream, from, to, threshold, minLength, found));
        const std::vector<SilentRun> expected = Wanted(AllRuns(samples, from, to, threshold), from, to, minLength);
        const std::vector<SilentRun> got = Wanted(found, from, to, minLength);
        ASSERT_EQ(Describe(got), Describe(expected)) << "round " << round << " minimum " << minLength;
    }
}

TEST(SilentRuns, ALoudStretchIsOnlyProbed) {
    // Loud but for a single quiet sample now and then: nothing lasts.
    std::vector<float> samples(200000, 0.5f);
    for (size_t i = 500; i < samples.size(); i += 997) samples[i] = 0.0f;
    MemoryStream stream(samples, 100);
    std::vector<SilentRun> runs;
    ASSERT_TRUE(FindSilentRuns(stream, 0, 200000, 0.01f, 5000, runs));
    EXPECT_TRUE(Wanted(runs, 0, 200000, 5000).empty());
    // Probes of a few hundred samples every ~4500, each with its seek cost, and the two ends whole.
    EXPECT_LT(stream.Decoded(), 200000 / 5) << "decoded " << stream.Decoded();

    // The same with a silence in it: found exactly, and still not everything decoded.
    std::fill(samples.begin() + 120003, samples.begin() + 131000, 0.0f);
    MemoryStream quiet(samples, 100);
    ASSERT_TRUE(FindSilentRuns(quiet, 0, 200000, 0.01f, 5000, runs));
    const std::vector<SilentRun> wanted = Wanted(runs, 0, 200000, 5000);
    ASSERT_EQ(wanted.size(), 1u) << Describe(runs);
    EXPECT_EQ(wanted[0].start, 120003);
    EXPECT_EQ(wanted[0].end, 131000);
    EXPECT_LT(quiet.Decoded(), 200000 / 3);
}

// ---------------------------------------------------------------- real files

namespace {

// A file of tones and silences laid end to end, made with sox: each entry is a
// length in ms and whether it is silent. Returns the true silences (ms).
struct Stretch {
    int ms;
    bool silent;
};

bool MakeGappedWav(const TempDir& dir, const std::string& wav, const std::vector<Stretch>& stretches, int rate,
                   int channels, double volume = 0.5) {
    std::vector<std::string> join = {"sox"};
    int n = 0;
    for (const Stretch& s : stretches) {
        const std::string part = dir.File("piece" + std::to_string(n++) + ".wav");
        const std::string seconds = std::to_string(s.ms / 1000.0);
        auto r = testsupport::Run({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                                   "16", part, "synth", seconds, "sine", s.silent ? "0" : "523.25", "vol",
                                   s.silent ? "0" : std::to_string(volume)});
        if (r.exitCode != 0) return false;
        join.push_back(part);
    }
    join.push_back(wav);
    return testsupport::Run(join).exitCode == 0;
}

std::vector<Silence> TrueSilences(const std::vector<Stretch>& stretches, int64_t minimum) {
    std::vector<Silence> out;
    int64_t at = 0;
    for (const Stretch& s : stretches) {
        if (s.silent && s.ms >= minimum) out.push_back({at, at + s.ms});
        at += s.ms;
    }
    return out;
}

std::vector<Silence> SilencesOf(testsupport::TestEngine& engine, const std::string& path,
                                const SilenceSettings& settings, std::string* error = nullptr) {
    Document* d = engine.services.OpenDocument(path, nullptr);
    std::vector<Silence> found;
    EXPECT_TRUE(d && !d->Segments().empty()) << path;
    if (!d || d->Segments().empty()) return found;
    EXPECT_TRUE(FindSilences(d->Segments(), settings, found, nullptr, error));
    return found;
}

}  // namespace

// Tones with known gaps, as WAVE and encoded: every gap of a second or more is
// found, with its edges within a granule (576 samples) of the true ones; the
// shorter gap is not. Where lame's encoder delay is not taken off, or a seek
// misses the bit reservoir, the edges move by a frame or more.
TEST(SilenceFinderFiles, GapsAreFoundWithinAGranule) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("lame")) SKIP_MISSING() << "sox or lame missing";
    TempDir dir;
    const std::vector<Stretch> stretches = {{2100, false}, {1500, true},  {3230, false}, {2250, true}, {1700, false},
                                            {600, true},   {2400, false}, {1100, true},  {1870, false}};
    const std::vector<Silence> truth = TrueSilences(stretches, 1000);
    ASSERT_EQ(truth.size(), 3u);
    const struct {
        const char* name;
        int rate, channels;
        std::vector<std::string> lame;  // empty: the WAVE file itself
    } cases[] = {
        {"wave", 44100, 2, {}},
        {"cbr128", 44100, 2, {"-b", "128"}},
        {"vbr", 44100, 2, {"-V", "2"}},
        {"vbr-low", 44100, 1, {"-V", "9"}},
        {"mpeg2", 22050, 1, {"-b", "64"}},
        {"cbr320-48k", 48000, 2, {"-b", "320"}},
    };
    for (const auto& c : cases) {
        const std::string wav = dir.File(std::string(c.name) + ".wav");
        ASSERT_TRUE(MakeGappedWav(dir, wav, stretches, c.rate, c.channels)) << c.name;
        std::string path = wav;
        if (!c.lame.empty()) {
            path = dir.File(std::string(c.name) + ".mp3");
            std::vector<std::string> argv = testsupport::LameCommand();
            argv.insert(argv.end(), c.lame.begin(), c.lame.end());
            argv.push_back(wav);
            argv.push_back(path);
            ASSERT_EQ(testsupport::Run(argv).exitCode, 0) << c.name;
        }
        const double granuleMs = c.lame.empty() ? 1.0 : 576.0 * 1000.0 / c.rate;
        for (int threads : {1, 2}) {
            testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
            SilenceSettings settings;
            settings.threads = threads;
            const std::vector<Silence> found = SilencesOf(engine, path, settings);
            std::string seen;
            for (const Silence& s : found) seen += std::to_string(s.start) + "-" + std::to_string(s.end) + " ";
            ASSERT_EQ(found.size(), truth.size()) << c.name << " threads " << threads << ": " << seen;
            for (size_t i = 0; i < truth.size(); ++i) {
                EXPECT_LE(std::abs(found[i].start - truth[i].start), granuleMs)
                    << c.name << " silence " << i << " starts at " << found[i].start << ", truly " << truth[i].start;
                EXPECT_LE(std::abs(found[i].end - truth[i].end), granuleMs)
                    << c.name << " silence " << i << " ends at " << found[i].end << ", truly " << truth[i].end;
            }
        }
    }
}

// No gap, no silence; a quiet tone is silent only below a threshold above it.
TEST(SilenceFinderFiles, ThresholdAndLength) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("lame")) SKIP_MISSING() << "sox or lame missing";
    TempDir dir;
    const std::string loud = dir.File("loud.mp3"), quiet = dir.File("quiet.wav");
    ASSERT_TRUE(MakeGappedWav(dir, dir.File("loud.wav"), {{6000, false}}, 44100, 2));
    ASSERT_EQ(testsupport::Run({"lame", "--quiet", "-b", "128", dir.File("loud.wav"), loud}).exitCode, 0);
    // A tone at -40 dBFS (0.01 of full scale), two seconds of it between louder ones.
    ASSERT_TRUE(MakeGappedWav(dir, dir.File("a.wav"), {{1000, false}}, 44100, 2));
    ASSERT_TRUE(MakeGappedWav(dir, dir.File("b.wav"), {{2000, false}}, 44100, 2, 0.01));
    ASSERT_EQ(testsupport::Run({"sox", dir.File("a.wav"), dir.File("b.wav"), dir.File("a.wav"), quiet}).exitCode, 0);

    testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
    EXPECT_TRUE(SilencesOf(engine, loud, SilenceSettings()).empty());
    EXPECT_TRUE(SilencesOf(engine, quiet, SilenceSettings()).empty());  // -40 dBFS is not below -48
    SilenceSettings high;
    high.thresholdDb = -30;
    const std::vector<Silence> found = SilencesOf(engine, quiet, high);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].start, 1000, 1);
    EXPECT_NEAR(found[0].end, 3000, 1);
    high.minLengthMs = 2500;  // longer than the quiet tone
    EXPECT_TRUE(SilencesOf(engine, quiet, high).empty());

    std::vector<Silence> none;
    std::string error;
    SilenceSettings wrong;
    wrong.thresholdDb = 3;
    EXPECT_FALSE(FindSilences({}, wrong, none, nullptr, &error));
    EXPECT_FALSE(error.empty());
    wrong = SilenceSettings();
    wrong.minLengthMs = 0;
    EXPECT_FALSE(FindSilences({}, wrong, none, nullptr, &error));
}

// Silences are found in the document as edited: a delete that leaves the two
// halves of a gap side by side gives one silence across the segment edge, at
// document times; cut lines go into the middle, or the end, of inner silences.
TEST(SilenceFinderFiles, EditedDocumentsAndCutLines) {
    if (!testsupport::HaveTool("sox")) SKIP_MISSING() << "sox missing";
    TempDir dir;
    const std::string wav = dir.File("gaps.wav");
    ASSERT_TRUE(MakeGappedWav(
        dir, wav, {{1500, true}, {2000, false}, {1200, true}, {2000, false}, {800, true}, {1000, false}}, 44100, 2));
    testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
    Document* d = engine.services.OpenDocument(wav, nullptr);
    ASSERT_TRUE(d && !d->Segments().empty());
    std::vector<Silence> found;
    ASSERT_TRUE(FindSilences(d->Segments(), SilenceSettings(), found, nullptr));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (Silence{0, 1500}));
    EXPECT_EQ(found[1], (Silence{3500, 4700}));
    EXPECT_EQ(CutLinesForSilences(found, d->GetDuration(), SilenceCut::kMiddle), (std::vector<int64_t>{4100}));
    EXPECT_EQ(CutLinesForSilences(found, d->GetDuration(), SilenceCut::kEnd), (std::vector<int64_t>{4700}));

    // Delete from the middle of the second gap into the middle of the third:
    // 600 ms of the one and 400 of the other meet at a segment edge.
    d->RemoveRange(4100, 2000 + 600 + 400, true);
    ASSERT_EQ(d->Segments().size(), 2u);
    ASSERT_TRUE(FindSilences(d->Segments(), SilenceSettings(), found, nullptr));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1], (Silence{3500, 4500}));
    // The same with one thread: the pieces of two threads meet elsewhere.
    SilenceSettings one;
    one.threads = 1;
    std::vector<Silence> single;
    ASSERT_TRUE(FindSilences(d->Segments(), one, single, nullptr));
    EXPECT_EQ(single, found);

    // Leaving only 900 ms of it: no longer a silence.
    d->RemoveRange(3600, 100, true);
    ASSERT_TRUE(FindSilences(d->Segments(), SilenceSettings(), found, nullptr));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Silence{0, 1500}));
}
