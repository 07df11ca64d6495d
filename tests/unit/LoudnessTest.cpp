// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness measurement (EBU R128 through libebur128, true peak, two threads)
// against ffmpeg's ebur128 filter on generated signals, and the gain that
// brings measured audio to a target.
#include "engine/formats/Loudness.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/editing/LoudnessTarget.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/MpegDecoding.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/TruePeak.h"

using testsupport::TempDir;

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The whole of one file, measured as the editor measures a document.
struct Measured {
    MeasureOutcome outcome = MeasureOutcome::kFailed;
    LoudnessFigures figures;
};

Measured MeasureFile(const std::string& path, int threads = 2) {
    testsupport::TestEngine engine(true, Engine::PreDecoding::kOff);
    Measured m;
    const SourcePtr source = engine.registry.Open(path, nullptr);
    if (!source) return m;
    Document* d = engine.documents.Open(path);
    d->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
    LoudnessMeasurement measurement;
    MeasureControl control;
    control.threads = threads;
    m.outcome = MeasureDocument(*d, 0, d->GetDuration(), MeasureWhat::kLoudness, control, measurement);
    m.figures = measurement.figures;
    return m;
}

bool HaveTools() {
    return testsupport::HaveTool("ffmpeg") && testsupport::HaveTool("sox") && testsupport::HaveTool("lame");
}

}  // namespace

// Each signal as a file that ffmpeg and Corvella both measure: the figures
// agree within 0.1 LU (integrated) and 0.3 dB (true peak).
TEST(Loudness, MeasuresGeneratedSignalsAsFfmpegDoes) {
    if (!HaveTools()) SKIP_MISSING() << "needs ffmpeg, sox and lame";
    TempDir dir;
    struct Case {
        const char* name;
        const char* sox;   // makes w.wav
        const char* lame;  // makes the MP3 from it; empty: the WAVE itself is measured
    } cases[] = {
        {"sine 1 kHz, MP3", "sox -n -r 44100 -c 2 -b 16 w.wav synth 8 sine 1000 vol 0.3", "-b 128"},
        {"pink noise, VBR MP3", "sox -n -r 44100 -c 2 -b 16 w.wav synth 8 pinknoise vol 0.4", "-V 2"},
        {"silence with bursts, MP3", "sox -n -r 44100 -c 2 -b 16 w.wav synth 1 pinknoise vol 0.5 pad 0 2 repeat 3",
         "-b 160"},
        {"mono, MP3", "sox -n -r 44100 -c 1 -b 16 w.wav synth 8 pinknoise vol 0.3", "-m m -b 96"},
        {"MPEG-2 (22.05 kHz), MP3", "sox -n -r 22050 -c 2 -b 16 w.wav synth 8 pinknoise vol 0.3", "-b 64"},
        {"pink noise, WAVE 24-bit", "sox -n -r 48000 -c 2 -b 24 w.wav synth 8 pinknoise vol 0.4", ""},
        // Faded in and out: a tone that starts at full level overshoots in any
        // interpolator, each meter's by its own filter.
        {"sine 9 kHz, WAVE", "sox -n -r 44100 -c 2 -b 16 w.wav synth 6 sine 9000 vol 0.5 fade 0.2 6 0.2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.File("w.wav"), mp3 = dir.File("m.mp3");
        ASSERT_TRUE(Shell("cd '" + dir.Path() + "' && " + c.sox));
        std::string path = wav;
        if (*c.lame) {
            ASSERT_TRUE(Shell("lame --quiet " + std::string(c.lame) + " '" + wav + "' '" + mp3 + "'"));
            path = mp3;
        }
        const testsupport::FfmpegLoudness reference = testsupport::MeasureWithFfmpeg(path);
        ASSERT_TRUE(std::isfinite(reference.integrated) && std::isfinite(reference.truePeakDb));
        const Measured ours = MeasureFile(path);
        ASSERT_EQ(ours.outcome, MeasureOutcome::kDone);
        EXPECT_NEAR(ours.figures.integrated, reference.integrated, 0.1);
        EXPECT_NEAR(ours.figures.TruePeakDb(), reference.truePeakDb, 0.3);
        EXPECT_LE(ours.figures.samplePeak, ours.figures.truePeak);
    }
}

// A long programme is measured by two threads, each with a part of its own:
// the figures are those of one thread to within the meters' start at the cut.
TEST(Loudness, TwoThreadsMeasureWhatOneThreadMeasures) {
    if (!HaveTools()) SKIP_MISSING() << "needs sox and lame";
    TempDir dir;
    const std::string wav = dir.File("w.wav"), mp3 = dir.File("long.mp3"), burst = dir.File("burst.wav"),
                      quiet = dir.File("quiet.wav"), atCut = dir.File("cut.wav");
    // Loud and quiet minutes, so that gating and the loudness range have work to do.
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav +
                      "' synth 40 pinknoise vol 0.5 : synth 40 pinknoise vol 0.05 : "
                      "synth 50 pinknoise sine 3000 vol 0.3"));
    ASSERT_TRUE(Shell("lame --quiet -b 64 '" + wav + "' '" + mp3 + "'"));
    // 130 s of WAVE are cut at 65 s exactly: a loud tone from just before the
    // cut to just after it fills the blocks and windows that span the cut, and
    // has a crest right at it, where a meter without the samples before would
    // see a step up from silence.
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + quiet + "' synth 130 pinknoise vol 0.003"));
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + burst + "' synth 0.3 sine 55 vol 0.9 pad 64.85"));
    ASSERT_TRUE(Shell("sox -m '" + quiet + "' '" + burst + "' '" + atCut + "'"));
    for (const std::string& path : {mp3, atCut}) {
        SCOPED_TRACE(path);
        const Measured one = MeasureFile(path, 1), two = MeasureFile(path, 2);
        ASSERT_EQ(one.outcome, MeasureOutcome::kDone);
        ASSERT_EQ(two.outcome, MeasureOutcome::kDone);
        EXPECT_NEAR(two.figures.integrated, one.figures.integrated, 0.005);
        EXPECT_NEAR(two.figures.range, one.figures.range, 0.1);
        EXPECT_NEAR(two.figures.TruePeakDb(), one.figures.TruePeakDb(), 0.001);
        EXPECT_NEAR(two.figures.samplePeak, one.figures.samplePeak, 1e-6);
        EXPECT_EQ(two.figures.samples, one.figures.samples);
        EXPECT_EQ(two.figures.lowestGain, one.figures.lowestGain);
        EXPECT_EQ(two.figures.highestGain, one.figures.highestGain);
    }
}

// A run decoded from inside the stream (a thread's part, a segment) gives the
// samples of a decode from the start: its lead frames fill the bit reservoir
// and the filter banks. Low-bit-rate VBR leans on the reservoir most. Only the
// last bit of a float may differ: libmpg123's synthesis sums in an order that
// depends on where its window ring stands, which a run cannot choose.
TEST(Loudness, ARunFromInsideTheStreamDecodesAsTheWholeStream) {
    if (!HaveTools()) SKIP_MISSING() << "needs sox and lame";
    TempDir dir;
    const std::string wav = dir.File("w.wav"), mp3 = dir.File("v.mp3");
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 6 pinknoise sine 440 vol 0.5"));
    ASSERT_TRUE(Shell("lame --quiet -V 9 '" + wav + "' '" + mp3 + "'"));
    SourceRegistry registry;
    registry.SetPreDecoding(false);
    const SourcePtr source = registry.Open(mp3, nullptr);
    ASSERT_NE(source, nullptr);
    Mp3Controller& mpeg = *source->Mpeg();
    const int64_t frames = mpeg.GetFrameCount();
    ASSERT_GT(frames, 200);
    std::vector<float> whole;
    MpegFrameDecoder all(mpeg);
    const size_t perFrame = static_cast<size_t>(all.SamplesPerFrame() * all.Channels());
    ASSERT_EQ(all.Channels(), 2);
    ASSERT_TRUE(all.Decode(0, frames,
                           [&](int64_t, const float* s, std::size_t n) { whole.insert(whole.end(), s, s + 2 * n); }));
    ASSERT_EQ(whole.size(), static_cast<size_t>(frames) * perFrame);
    for (int64_t first : {int64_t(1), int64_t(3), int64_t(57), frames / 2, frames - 1}) {
        SCOPED_TRACE(first);
        MpegFrameDecoder part(mpeg);
        EXPECT_GT(part.LeadFrames(first), 0);
        std::vector<float> run;
        int64_t expected = first;
        ASSERT_TRUE(part.Decode(first, frames, [&](int64_t frame, const float* s, std::size_t n) {
            EXPECT_EQ(frame, expected++);
            run.insert(run.end(), s, s + 2 * n);
        }));
        ASSERT_EQ(run.size(), static_cast<size_t>(frames - first) * perFrame);
        size_t differ = 0;
        for (size_t i = 0; i < run.size(); ++i)
            differ += std::fabs(run[i] - whole[static_cast<size_t>(first) * perFrame + i]) > 1e-6f;
        EXPECT_EQ(differ, 0u);
    }
}

// The true-peak meter agrees with libebur128's, and skipping the quiet
// stretches it cannot find a higher peak in changes nothing.
TEST(Loudness, TruePeakAgreesWithLibebur128) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    struct Case {
        const char* name;
        int rate;
        std::function<float(int64_t, int)> sample;
    } cases[] = {
        {"noise", 44100, [&](int64_t, int) { return noise(random); }},
        {"bursts of a high tone in quiet noise", 48000,
         [&](int64_t i, int c) {
             const bool burst = (i / 4800) % 7 == 3;
             return (burst ? 0.7f * static_cast<float>(std::sin(0.93 * i + c)) : 0.0f) + noise(random) * 0.05f;
         }},
        {"square wave", 44100, [](int64_t i, int) { return (i / 37) % 2 ? 0.5f : -0.5f; }},
        {"tone at 96 kHz", 96000, [](int64_t i, int) { return 0.6f * static_cast<float>(std::sin(0.9 * i)); }},
        // A quarter of the rate, 45 degrees off: every sample misses the crests by 3 dB.
        {"crests between the samples", 44100,
         [](int64_t i, int) { return 0.5f * static_cast<float>(std::sin(M_PI / 2 * i + M_PI / 4)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t frames = c.rate * 3;
        std::vector<float> samples(static_cast<size_t>(frames * 2));
        for (int64_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) samples[static_cast<size_t>(i * 2 + ch)] = c.sample(i, ch);
        TruePeakMeter meter(2, c.rate);
        // In uneven pieces, as decoded frames come.
        for (int64_t at = 0; at < frames;) {
            const int64_t n = std::min<int64_t>(frames - at, 1152 + at % 300);
            meter.Add(samples.data() + at * 2, static_cast<size_t>(n));
            at += n;
        }
        ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(c.rate), EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(st, nullptr);
        ebur128_add_frames_float(st, samples.data(), static_cast<size_t>(frames));
        double left = 0, right = 0;
        ebur128_true_peak(st, 0, &left);
        ebur128_true_peak(st, 1, &right);
        ebur128_destroy(&st);
        EXPECT_NEAR(20 * std::log10(meter.Peak()), 20 * std::log10(std::max(left, right)), 0.15);
        EXPECT_EQ(meter.SamplePeak(), AbsMax(samples.data(), samples.size()));
        if (std::string(c.name) == "crests between the samples") {
            EXPECT_NEAR(meter.SamplePeak(), 0.5 * std::sqrt(0.5), 1e-6);
            EXPECT_NEAR(20 * std::log10(meter.Peak()), 20 * std::log10(0.5), 0.2);
        }
    }
}

// The change to a target: whole steps of 2^(1/4) for MPEG (the nearest, or
// fewer where the true peak or the global gains would pass their limits), the
// exact gain for WAVE.
TEST(Loudness, TheGainToATargetKeepsTheLimits) {
    const double s = kMpegStepDb;
    struct Case {
        const char* name;
        FormatKind kind;
        double integrated, truePeakDb;
        int highestGain;
        int steps;  // MPEG
        double gainDb;
        bool limited;
    } cases[] = {
        {"quiet MPEG: the nearest step", kKindMpeg, -30.0, -20.0, 180, 8, 8 * s, false},
        {"loud MPEG goes down", kKindMpeg, -10.0, -0.5, 180, -5, -5 * s, false},
        {"the true peak holds it back", kKindMpeg, -25.0, -3.0, 180, 1, s, true},
        {"a peak exactly at the limit after the change", kKindMpeg, -24.0, -1.0 - 4 * s, 180, 4, 4 * s, false},
        {"global gains near 255", kKindMpeg, -40.0, -30.0, 250, 5, 5 * s, false},
        {"WAVE: the exact gain", kKindWave, -23.4, -10.0, -1, 0, 5.4, false},
        {"WAVE: up to the limit", kKindWave, -23.4, -4.0, -1, 0, 3.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessFigures f;
        f.hasAudio = true;
        f.integrated = c.integrated;
        f.truePeak = std::pow(10.0, c.truePeakDb / 20.0);
        f.lowestGain = c.highestGain >= 0 ? 100 : 256;
        f.highestGain = c.highestGain;
        const TargetGain gain = PlanTargetGain(f, c.kind, LoudnessTarget());
        EXPECT_TRUE(gain.failure.empty()) << gain.failure;
        EXPECT_EQ(gain.steps, c.steps);
        EXPECT_NEAR(gain.gainDb, c.gainDb, 1e-9);
        EXPECT_NEAR(20 * std::log10(gain.factor), c.gainDb, 1e-9);
        EXPECT_EQ(gain.limited, c.limited);
        EXPECT_NEAR(gain.loudness, c.integrated + c.gainDb, 1e-9);
        EXPECT_LE(gain.truePeakDb, -1.0 + 1e-9);
    }
    LoudnessFigures silent;
    silent.hasAudio = true;
    silent.integrated = -HUGE_VAL;
    EXPECT_EQ(PlanTargetGain(silent, kKindMpeg, LoudnessTarget()).failure, loudness_text::kSilent);
    EXPECT_EQ(PlanTargetGain(LoudnessFigures(), kKindWave, LoudnessTarget()).failure, loudness_text::kNoAudio);
}

// Cancelling stops the threads and reports it; nothing is measured.
TEST(Loudness, ACancelledMeasurementSaysSo) {
    if (!HaveTools()) SKIP_MISSING() << "needs sox";
    TempDir dir;
    const std::string wav = dir.File("w.wav");
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 20 pinknoise vol 0.3"));
    SourceRegistry registry;
    const SourcePtr source = registry.Open(wav, nullptr);
    ASSERT_NE(source, nullptr);
    int asked = 0;
    MeasureControl control(nullptr, [&] { return ++asked >= 1; });
    LoudnessMeasurement measured;
    EXPECT_EQ(MeasureStretches({{source.get(), 0, 44100 * 20}}, MeasureWhat::kLoudness, control, measured),
              MeasureOutcome::kCancelled);
    EXPECT_GE(asked, 1);
    EXPECT_EQ(MeasureFailure(MeasureOutcome::kCancelled), loudness_text::kCancelled);
}

// In the editor: a normalize of the whole document to a target changes the
// audio and sets the ReplayGain values; one Undo puts both back, Redo both
// again, and a save writes what the document holds.
TEST(Loudness, UndoPutsBackTheAudioAndTheTags) {
    if (!HaveTools()) SKIP_MISSING() << "needs sox and lame";
    TempDir dir;
    const std::string wav = dir.File("w.wav"), mp3 = dir.File("quiet.mp3");
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 6 pinknoise vol 0.03"));
    ASSERT_TRUE(Shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'"));
    FormatInfo old;
    old.kind = kKindMpeg;
    old.title = "Quiet";
    old.replayGain.trackGain = "-1.00 dB";
    old.replayGain.trackPeak = "0.100000";
    ASSERT_TRUE(WriteTags(mp3, old));

    testsupport::TestEngine engine;
    Document* d = engine.services.OpenDocument(mp3, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetInfo().replayGain, old.replayGain);
    const std::vector<Segment> before = d->GetSegments();
    LoudnessFigures measured;
    TargetGain plan;
    ASSERT_EQ(
        engine.processor.NormalizeToTarget(*d, 0, d->GetDuration(), LoudnessTarget(), nullptr, {}, &measured, &plan),
        "");
    EXPECT_GT(plan.steps, 5);
    EXPECT_NE(d->GetSegments(), before);
    const ReplayGainTags set = d->GetInfo().replayGain;
    EXPECT_NEAR(std::strtod(set.trackGain.c_str(), nullptr), -18.0 - plan.loudness, 0.006);
    EXPECT_NEAR(std::strtod(set.trackGain.c_str(), nullptr), -18.0 - measured.integrated - plan.steps * kMpegStepDb,
                0.006);
    EXPECT_EQ(set.referenceLoudness, "-18.00 LUFS");
    EXPECT_TRUE(d->IsModified());

    d->GetHistory()->Undo();
    EXPECT_EQ(d->GetSegments(), before);
    EXPECT_EQ(d->GetInfo().replayGain, old.replayGain);
    EXPECT_EQ(d->GetInfo().title, "Quiet");
    d->GetHistory()->Redo();
    EXPECT_NE(d->GetSegments(), before);
    EXPECT_EQ(d->GetInfo().replayGain, set);

    // The normalized document measures where the values say it is.
    LoudnessMeasurement after;
    ASSERT_EQ(MeasureDocument(*d, 0, d->GetDuration(), MeasureWhat::kLoudness, MeasureControl(), after),
              MeasureOutcome::kDone);
    EXPECT_NEAR(after.figures.integrated, plan.loudness, 0.02);
    EXPECT_NEAR(after.figures.TruePeakDb(), plan.truePeakDb, 0.02);

    ASSERT_TRUE(engine.services.SaveDocument(d, nullptr));
    FormatInfo saved;
    ReadTags(mp3, saved);
    EXPECT_EQ(saved.replayGain, set);
    EXPECT_EQ(saved.title, "Quiet");
}

// Album mode in the editor: every document moves by the same steps and gets
// the album's values; a silent one among them keeps no track values.
TEST(Loudness, AnAlbumOfDocumentsMovesAlike) {
    if (!HaveTools()) SKIP_MISSING() << "needs sox and lame";
    TempDir dir;
    testsupport::TestEngine engine;
    std::vector<Document*> documents;
    for (const char* volume : {"0.02", "0.1"}) {
        const std::string wav = dir.File(std::string("w") + volume + ".wav"),
                          mp3 = dir.File(std::string("a") + volume + ".mp3");
        ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 5 pinknoise vol " + volume));
        ASSERT_TRUE(Shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'"));
        documents.push_back(engine.services.OpenDocument(mp3, nullptr));
        ASSERT_NE(documents.back(), nullptr);
    }
    std::vector<LoudnessFigures> before;
    for (Document* d : documents) before.push_back(MeasureFile(d->GetPath()).figures);
    LoudnessFigures album;
    TargetGain plan;
    ASSERT_EQ(engine.processor.NormalizeAlbum(documents, LoudnessTarget(), nullptr, {}, &album, &plan), "");
    ASSERT_NE(plan.steps, 0);
    for (size_t i = 0; i < documents.size(); ++i) {
        LoudnessMeasurement after;
        ASSERT_EQ(MeasureDocument(*documents[i], 0, documents[i]->GetDuration(), MeasureWhat::kLoudness,
                                  MeasureControl(), after),
                  MeasureOutcome::kDone);
        EXPECT_NEAR(after.figures.integrated - before[i].integrated, plan.steps * kMpegStepDb, 0.02);
        const ReplayGainTags& tags = documents[i]->GetInfo().replayGain;
        EXPECT_EQ(tags.albumGain, documents[0]->GetInfo().replayGain.albumGain);
        EXPECT_NEAR(std::strtod(tags.trackGain.c_str(), nullptr), -18.0 - after.figures.integrated, 0.03);
        EXPECT_NEAR(std::strtod(tags.albumGain.c_str(), nullptr), -18.0 - plan.loudness, 0.006);
    }
    // Documents of both kinds are refused before anything changes.
    const std::string wav = dir.File("w0.02.wav");
    documents.push_back(engine.services.OpenDocument(wav, nullptr));
    const std::vector<Segment> kept = documents[0]->GetSegments();
    EXPECT_EQ(engine.processor.NormalizeAlbum(documents, LoudnessTarget(), nullptr), loudness_text::kMixedKinds);
    EXPECT_EQ(documents[0]->GetSegments(), kept);
}
