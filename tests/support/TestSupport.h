// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Helpers shared by the test programs: temporary folders, external tools,
// media generated with lame/sox/ffmpeg, and the public corpus.
namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv without a shell (no quoting issues); stdin is /dev/null.
CommandResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 120);
// A program started in the background, for tests that talk to a running process.
// env entries "NAME=value" are added to (or replace in) the inherited environment;
// "NAME=" with nothing after removes NAME. Output goes to /dev/null unless logPath
// is given. The destructor kills (SIGKILL) and reaps a process still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& logPath = std::string());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }
    bool Running();
    // Waits up to timeoutMs for the process to end; its exit code (128 + signal when
    // killed), or -1 when it is still running.
    int Wait(int timeoutMs);
    void Signal(int sig);

private:
    int pid_ = -1;
    int exitCode_ = -1;
};

// Polls condition every 20 ms until it holds or timeoutMs passed; its last value.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

// Sets (or with unset, removes) an environment variable for the current scope.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value, bool unset = false);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// True when program is on PATH.
bool HaveTool(const std::string& program);
// command under strace with the given options. The leak checker of a sanitized
// build cannot run under a tracer and aborts the program, so it is turned off.
std::vector<std::string> UnderStrace(std::vector<std::string> straceOptions, const std::vector<std::string>& command);
// The start of a lame command line. lame reads tag texts (--tt, --ta, ...)
// through the locale; it runs under C.UTF-8, which every Debian system has,
// so that the texts do not depend on the machine's settings.
std::vector<std::string> LameCommand();

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
int64_t FileSize(const std::string& path);
// The names of everything in folder, sorted (hidden files too, so that a
// stray temporary file of any name shows).
std::vector<std::string> FilesIn(const std::string& folder);

// Makes a sine WAVE file with sox: seconds long, rate Hz, channels, bits.
// Fails the current test (and returns false) when sox is missing or fails.
bool MakeWav(const std::string& path, double seconds, int rate = 44100, int channels = 2, int bits = 16,
             double frequency = 440.0);
// Encodes a fresh sine tone with lame; extraArgs are passed to lame
// (for example {"-b", "128"}, {"-V", "2"}, {"-p"}, {"--resample", "22.05", "-m", "m"}).
bool MakeMp3(const std::string& path, double seconds, const std::vector<std::string>& extraArgs = {}, int rate = 44100,
             int channels = 2);

// Audio frames of an MPEG file as ffprobe counts its packets (a Xing/Info frame is
// not counted); -1 when ffprobe is missing or fails.
int64_t ProbeFrameCount(const std::string& path);
// The duration in seconds that ffprobe reports for a file (from its Xing frame
// when it has one); -1 when ffprobe is missing or fails.
double ProbeDuration(const std::string& path);
// The file offset of every audio packet that ffprobe reads; empty when it fails.
std::vector<int64_t> ProbeFramePositions(const std::string& path);

// Integrated loudness (LUFS) and true peak (dBTP) of a file as ffmpeg's ebur128
// filter measures them, to three decimals (its printed summary rounds to one);
// NaN when ffmpeg is missing or fails.
struct FfmpegLoudness {
    double integrated;
    double truePeakDb;
};
FfmpegLoudness MeasureWithFfmpeg(const std::string& path);
// The tags ffprobe reads from a file (the container's, ID3v2 TXXX frames by
// their descriptions), upper-cased names; empty when ffprobe fails.
std::map<std::string, std::string> ProbeTags(const std::string& path);

// The public corpus folder ($CORVELLA_CORPUS, else ../shared/corpus), or empty when absent.
std::string CorpusDir();
// Path of the command-line tool built with the tests.
std::string CliPath();

// True when CORVELLA_STRICT=1 (CI sets it), or =tools for what is not the corpus
// (CI on a machine without the public corpus): see SKIP_MISSING.
bool StrictMode(bool forCorpus = false);

}  // namespace testsupport

// Leaves a test that cannot run here because something it needs is missing (a tool,
// the corpus, the sound server), with the reason streamed after it:
//     if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
// The test is skipped; under CORVELLA_STRICT=1 it fails instead, so that a run meant
// to test everything cannot pass with tests left out. In a test body or SetUp only.
#define SKIP_MISSING() CORVELLA_SKIP_MISSING_(false)
// The same for a test that needs the public corpus.
#define SKIP_NO_CORPUS() CORVELLA_SKIP_MISSING_(true)
#define CORVELLA_SKIP_MISSING_(forCorpus)                                                                  \
    return GTEST_MESSAGE_(                                                                                 \
        ::testsupport::StrictMode(forCorpus) ? "CORVELLA_STRICT is set, so this test may not skip: " : "", \
        ::testsupport::StrictMode(forCorpus) ? ::testing::TestPartResult::kFatalFailure                    \
                                             : ::testing::TestPartResult::kSkip)
