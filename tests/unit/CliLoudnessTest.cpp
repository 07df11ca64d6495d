// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli loudness and normalize --lufs, run as a user runs them, with the
// results checked by ffmpeg's ebur128 filter and ffprobe's reading of the tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "EditingTestSupport.h"
#include "TestSupport.h"

using testsupport::CommandResult;
using testsupport::FileExists;
using testsupport::TempDir;

namespace {

CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The dB value of a ReplayGain gain text ("-3.21 dB").
double Decibels(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

constexpr double kStep = 1.5051499783199059;  // one global_gain step, dB

}  // namespace

class CliLoudnessTest : public ::testing::Test {
protected:
    TempDir dir;
    testsupport::ScopedTempFolder tmp;  // the tool inherits it

    void SetUp() override {
        if (!testsupport::HaveTool("ffmpeg") || !testsupport::HaveTool("sox") || !testsupport::HaveTool("lame"))
            SKIP_MISSING() << "needs ffmpeg, sox and lame";
    }
    void TearDown() override { EXPECT_TRUE(tmp.Files().empty()) << "temporary files left: " << tmp.Files().size(); }

    // Pink noise with a tone, at a level (sox vol), as an MP3 (lame arguments) or a WAVE (none).
    std::string Make(const std::string& name, double volume, const std::string& lame = "-b 128", double seconds = 10) {
        const std::string wav = dir.File(name + ".wav"), mp3 = dir.File(name + ".mp3");
        char level[32];
        std::snprintf(level, sizeof level, "%g", volume);
        EXPECT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
                          " pinknoise synth " + std::to_string(seconds) + " sine mix 300 vol " + level));
        if (lame.empty()) return wav;
        EXPECT_TRUE(Shell("lame --quiet " + lame + " '" + wav + "' '" + mp3 + "'"));
        return mp3;
    }
};

TEST_F(CliLoudnessTest, PrintsEachFileAndTheAlbum) {
    const std::string quiet = Make("quiet", 0.05), loud = Make("loud", 0.6, "");
    const CommandResult r = Cli({"loudness", quiet, loud});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::regex line("(.+): (-?[0-9]+\\.[0-9]) LUFS, LRA ([0-9]+\\.[0-9]) LU, true peak (-?[0-9]+\\.[0-9]) dBTP");
    std::istringstream lines(r.out);
    std::vector<std::smatch> matches;
    std::vector<std::string> texts;
    for (std::string text; std::getline(lines, text);) texts.push_back(text);
    ASSERT_EQ(texts.size(), 3u) << r.out;
    const std::string names[] = {quiet, loud, "album"};
    for (size_t i = 0; i < 3; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(texts[i], m, line)) << texts[i];
        EXPECT_EQ(m[1].str(), names[i]);
        if (i == 2) continue;
        const testsupport::FfmpegLoudness reference = testsupport::MeasureWithFfmpeg(names[i]);
        EXPECT_NEAR(std::stod(m[2].str()), reference.integrated, 0.1 + 0.05);  // printed to 0.1
        EXPECT_NEAR(std::stod(m[4].str()), reference.truePeakDb, 0.3 + 0.05);
    }
    // The loud file's: an album is its blocks together, gated as one programme (the
    // quiet file's blocks fall below the gate), not an average of its files.
    std::smatch album, first, second;
    ASSERT_TRUE(std::regex_match(texts[0], first, line));
    ASSERT_TRUE(std::regex_match(texts[1], second, line));
    ASSERT_TRUE(std::regex_match(texts[2], album, line));
    EXPECT_NEAR(std::stod(album[2].str()), std::stod(second[2].str()), 0.15);
    EXPECT_GT(std::stod(second[2].str()) - std::stod(first[2].str()), 15.0);
}

// A quiet file is brought to the target within one step and its tags tell a
// ReplayGain player the rest, to within 0.1 dB; its true peak tag is the true peak.
TEST_F(CliLoudnessTest, AQuietFileLandsWithinOneStepWithTagsThatFinishTheJob) {
    const std::string quiet = Make("quiet", 0.02), out = dir.File("out.mp3");
    const testsupport::FfmpegLoudness before = testsupport::MeasureWithFfmpeg(quiet);
    ASSERT_LT(before.integrated, -30.0);
    const CommandResult r = Cli({"normalize", quiet, "--lufs", "-18", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(out + ": "), std::string::npos) << r.out;
    const testsupport::FfmpegLoudness after = testsupport::MeasureWithFfmpeg(out);
    EXPECT_NEAR(after.integrated, -18.0, kStep / 2 + 0.1);
    // Whole steps: the file moved by a multiple of 2^(1/4).
    const double moved = after.integrated - before.integrated;
    EXPECT_NEAR(moved / kStep, std::round(moved / kStep), 0.05) << moved;
    const std::map<std::string, std::string> tags = testsupport::ProbeTags(out);
    ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_GAIN")) << "tags: " << tags.size();
    ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_PEAK"));
    EXPECT_NEAR(after.integrated + Decibels(tags.at("REPLAYGAIN_TRACK_GAIN")), -18.0, 0.1);
    EXPECT_NEAR(20 * std::log10(std::strtod(tags.at("REPLAYGAIN_TRACK_PEAK").c_str(), nullptr)), after.truePeakDb, 0.3);
    EXPECT_EQ(tags.at("REPLAYGAIN_REFERENCE_LOUDNESS"), "-18.00 LUFS");
    EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
}

// A loud file asked to be louder stops where the true peak reaches the limit:
// MP3 one step short of passing it, WAVE exactly at it; no sample clips.
TEST_F(CliLoudnessTest, TheTruePeakLimitHoldsOnALoudFile) {
    struct Case {
        const char* name;
        std::string lame;
        const char* limit;
        double tolerance;  // how far below the limit the result may stay
    } cases[] = {{"MP3", "-b 192", "-1", kStep}, {"WAVE", "", "-2.5", 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string loud = Make(std::string("loud") + c.name, 0.25, c.lame);
        const std::string out = dir.File(std::string("out-") + c.name + (c.lame.empty() ? ".wav" : ".mp3"));
        const testsupport::FfmpegLoudness before = testsupport::MeasureWithFfmpeg(loud);
        ASSERT_LT(before.truePeakDb, -3.0);
        // So loud a target that only the limit stops the change.
        const CommandResult r = Cli({"normalize", loud, "--lufs", "-3", "--true-peak", c.limit, "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const testsupport::FfmpegLoudness after = testsupport::MeasureWithFfmpeg(out);
        const double limit = std::strtod(c.limit, nullptr);
        EXPECT_LE(after.truePeakDb, limit + 0.3);
        EXPECT_GT(after.truePeakDb, limit - c.tolerance - 0.3);
        // The change is the one the peaks say, and the loudness moved with it.
        EXPECT_NEAR(after.integrated - before.integrated, after.truePeakDb - before.truePeakDb, 0.1);
        if (c.lame.empty()) {
            const std::vector<int16_t> samples = testsupport::WaveSamples16(out);
            int highest = 0;
            for (int16_t v : samples) highest = std::max(highest, std::abs(int(v)));
            EXPECT_LT(highest, 32767 * std::pow(10.0, limit / 20.0) * 1.001);
        }
    }
}

// --album moves every file by the same steps and gives each the album's tags.
TEST_F(CliLoudnessTest, AlbumModeMovesEveryFileAlike) {
    const std::string a = Make("a", 0.03), b = Make("b", 0.2, "-V 2");
    const std::string folder = dir.File("album");
    ASSERT_TRUE(Shell("mkdir '" + folder + "'"));
    const CommandResult r = Cli({"normalize", a, b, "--album", "--lufs", "-18", "-o", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string outA = folder + "/a.mp3", outB = folder + "/b.mp3";
    ASSERT_TRUE(FileExists(outA) && FileExists(outB));
    EXPECT_NE(r.out.find("album: "), std::string::npos) << r.out;
    const double movedA =
        testsupport::MeasureWithFfmpeg(outA).integrated - testsupport::MeasureWithFfmpeg(a).integrated;
    const double movedB =
        testsupport::MeasureWithFfmpeg(outB).integrated - testsupport::MeasureWithFfmpeg(b).integrated;
    EXPECT_NEAR(movedA, movedB, 0.05);
    EXPECT_GT(movedA, kStep);
    const auto tagsA = testsupport::ProbeTags(outA), tagsB = testsupport::ProbeTags(outB);
    for (const char* name : {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"}) {
        ASSERT_TRUE(tagsA.count(name) && tagsB.count(name)) << name;
        EXPECT_EQ(tagsA.at(name), tagsB.at(name));
    }
    // Each track's own gain brings it to the target.
    EXPECT_NEAR(testsupport::MeasureWithFfmpeg(outA).integrated + Decibels(tagsA.at("REPLAYGAIN_TRACK_GAIN")), -18.0,
                0.1);
    EXPECT_NEAR(testsupport::MeasureWithFfmpeg(outB).integrated + Decibels(tagsB.at("REPLAYGAIN_TRACK_GAIN")), -18.0,
                0.1);
    // The originals are untouched.
    EXPECT_EQ(testsupport::ProbeTags(a).count("REPLAYGAIN_TRACK_GAIN"), 0u);
}

TEST_F(CliLoudnessTest, AFileWithoutAudioIsAnError) {
    const std::string empty = dir.File("empty.wav"), out = dir.File("out.wav");
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + empty + "' trim 0 0"));
    CommandResult r = Cli({"loudness", empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "corvella-cli: loudness: \"" + empty + "\": There is no audio to measure.\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
    r = Cli({"normalize", empty, "--lufs", "-18", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(FileExists(out));
    // Silence has no loudness to move.
    const std::string silent = dir.File("silent.wav");
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + silent + "' trim 0 3"));
    r = Cli({"normalize", silent, "--lufs", "-18", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The audio is silent"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(out));
}

TEST_F(CliLoudnessTest, WrongTargetsAreUsageErrors) {
    const std::string file = Make("f", 0.1, "", 1), out = dir.File("out.wav");
    const std::vector<std::string> wrong[] = {
        {"normalize", file, "--lufs", "-18", "--gain", "2", "-o", out},
        {"normalize", file, "--true-peak", "-1", "-o", out},
        {"normalize", file, "--album", "-o", out},
        {"normalize", file, "--lufs", "loud", "-o", out},
        {"normalize", file, "--lufs", "5", "-o", out},
        {"normalize", file, "--lufs", "-18", "--true-peak", "3", "-o", out},
        {"normalize", file, file, "--album", "--lufs", "-18", "-o", dir.Path()},  // written over itself
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args[2] + " " + args[3]);
        const CommandResult r = Cli(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(FileExists(out));
    }
}
