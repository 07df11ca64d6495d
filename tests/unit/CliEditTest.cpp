// SPDX-License-Identifier: GPL-3.0-or-later
// corvella-cli delete, trim and export, run as the user runs them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "EditingTestSupport.h"
#include "TestSupport.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/WavParser.h"

using testsupport::FilesIn;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> PcmOf(const std::string& path) {
    WavParser p;
    if (!p.Open(path, false, nullptr)) return {};
    std::vector<uint8_t> all = ReadFileBytes(path);
    const FormatInfo& i = *p.GetInfo();
    return std::vector<uint8_t>(all.begin() + i.dataOffset, all.begin() + i.dataOffset + i.dataSize);
}

testsupport::CommandResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::CliPath());
    return testsupport::Run(args);
}

// Bytes of PCM for ms milliseconds of 8000 Hz stereo 16-bit.
size_t Ms(int64_t ms) { return static_cast<size_t>(ms) * 8 * 4; }

}  // namespace

TEST(CliEdit, WaveDeleteTrimExportAreSampleExact) {
    TempDir dir;
    std::string in = dir.File("in.wav");
    ASSERT_TRUE(testsupport::MakeWav(in, 3.0, 8000, 2, 16));
    const std::vector<uint8_t> pcm = PcmOf(in);
    struct Case {
        const char* command;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> deleted(pcm.begin(), pcm.begin() + Ms(1000));
    deleted.insert(deleted.end(), pcm.begin() + Ms(1250), pcm.end());
    const std::vector<uint8_t> range(pcm.begin() + Ms(1000), pcm.begin() + Ms(1250));
    const Case cases[] = {{"delete", deleted}, {"trim", range}, {"export", range}};
    for (const Case& c : cases) {
        std::string out = dir.File(std::string(c.command) + ".wav");
        auto r = Cli({c.command, in, "--range", "1000+250", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << c.command << ": " << r.err;
        EXPECT_TRUE(PcmOf(out) == c.expected) << c.command;
    }
    EXPECT_TRUE(PcmOf(in) == pcm);  // the input is left as it was
    // A range that runs past the end is cut at the end.
    auto r = Cli({"trim", in, "--range", "2500+100000", "-o", dir.File("tail.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(PcmOf(dir.File("tail.wav")) == std::vector<uint8_t>(pcm.begin() + Ms(2500), pcm.end()));
}

// A save whose samples keep their format writes the source's "fmt " chunk as
// it stood: an extensible file keeps its channel layout and valid bits.
TEST(CliEdit, WaveSavesKeepTheFormatChunk) {
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> format;  // sox's; empty: ffmpeg's 5.1 float, which is extensible
        const char* layout;
    };
    const Case cases[] = {
        {"5.1-24.wav", {"-c", "6", "-b", "24"}, "5.1"},  // extensible, channel mask 0x3F
        {"quad-16.wav", {"-c", "4", "-b", "16"}, "quad"},
        {"5.1-float.wav", {}, "5.1"},
        {"stereo-float.wav", {"-c", "2", "-b", "32", "-e", "floating-point"}, nullptr},  // the plain forms
        {"stereo-16.wav", {"-c", "2", "-b", "16"}, nullptr},
    };
    auto fmtOf = [](const std::vector<uint8_t>& bytes) {
        const uint32_t size = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | uint32_t(bytes[19]) << 24;
        return std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 20 + size);
    };
    auto layoutOf = [](const std::string& path) {
        return testsupport::Run({"ffprobe", "-v", "error", "-show_entries", "stream=channel_layout", "-of",
                                 "default=nw=1:nk=1", path})
            .out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.File(c.name), out = dir.File(std::string("out-") + c.name);
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "48000"};
        argv.insert(argv.end(), c.format.begin(), c.format.end());
        argv.insert(argv.end(), {in, "synth", "1", "sine", "440", "vol", "0.5"});
        if (c.format.empty())
            argv = {"ffmpeg",
                    "-v",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=440:duration=1:sample_rate=48000",
                    "-af",
                    "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0",
                    "-c:a",
                    "pcm_f32le",
                    in};
        ASSERT_EQ(testsupport::Run(argv).exitCode, 0);
        if (c.layout) {
            ASSERT_EQ(layoutOf(in), std::string(c.layout) + "\n");
        }
        const auto r = Cli({"delete", in, "--range", "200+300", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(layoutOf(out), layoutOf(in));
        EXPECT_EQ(fmtOf(ReadFileBytes(out)), fmtOf(ReadFileBytes(in)));
        const std::vector<uint8_t> pcm = PcmOf(in), saved = PcmOf(out);
        const size_t frame = pcm.size() / 48000;
        std::vector<uint8_t> expected(pcm.begin(), pcm.begin() + 9600 * frame);
        expected.insert(expected.end(), pcm.begin() + 24000 * frame, pcm.end());
        EXPECT_TRUE(saved == expected) << saved.size() << " bytes instead of " << expected.size();
    }
}

TEST(CliEdit, MpegDeleteKeepsTheOtherFramesAsTheyWere) {
    if (!testsupport::HaveTool("lame")) SKIP_MISSING() << "lame missing";
    TempDir dir;
    std::string in = dir.File("in.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(in, 4.0, {"-V", "2"}));
    ASSERT_EQ(Cli({"delete", in, "--range", "1000+1000", "-o", dir.File("out.mp3")}).exitCode, 0);
    SourceRegistry registry;
    const SourcePtr aHeld = registry.Open(in, nullptr);
    auto* a = dynamic_cast<Mp3Controller*>(aHeld.get());
    const SourcePtr bHeld = registry.Open(dir.File("out.mp3"), nullptr);
    auto* b = dynamic_cast<Mp3Controller*>(bHeld.get());
    ASSERT_TRUE(a && b);
    // The cuts fall on the frame edges nearest to them.
    const int64_t s = a->FrameEdgeAt(1000), e = a->FrameEdgeAt(2000);
    ASSERT_EQ(b->GetFrameCount(), a->GetFrameCount() - (e - s));
    std::vector<uint8_t> x = ReadFileBytes(in), y = ReadFileBytes(dir.File("out.mp3"));
    for (int64_t k = 0; k + 1 < b->GetFrameCount(); ++k) {
        if (k == s - 1) continue;  // the frame before the cut carries the reservoir of the one after it
        int64_t from = a->GetFrameOffset(k < s ? k : k + (e - s));
        int64_t length = a->GetFrameOffset((k < s ? k : k + (e - s)) + 1) - from;
        ASSERT_EQ(b->GetFrameOffset(k + 1) - b->GetFrameOffset(k), length) << k;
        ASSERT_EQ(0, std::memcmp(&x[size_t(from)], &y[size_t(b->GetFrameOffset(k))], size_t(length))) << k;
    }
    EXPECT_EQ(b->GetInfo()->vbr, 1);
    EXPECT_EQ(testsupport::Run({"mpg123", "-q", "-t", dir.File("out.mp3")}).exitCode, 0);
}

TEST(CliEdit, AnExistingOutputIsReplacedOnlyWhenAgreed) {
    TempDir dir;
    std::string in = dir.File("in.wav");
    ASSERT_TRUE(testsupport::MakeWav(in, 1.0, 8000, 2, 16));
    std::string out = dir.File("out.wav");
    testsupport::WriteFileBytes(out, {'k', 'e', 'e', 'p'});
    // No answer on standard input counts as No.
    auto r = Cli({"delete", in, "--range", "0+100", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The file " + out + " already exists. Do you want to replace the existing file?"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    r = Cli({"delete", in, "--range", "0+100", "-o", out, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PcmOf(out).size(), Ms(900));
    // Over the input itself: the file is replaced by the edited one.
    r = Cli({"trim", in, "--range", "100+500", "-o", in, "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PcmOf(in).size(), Ms(500));
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST(CliEdit, FailuresAndUsage) {
    TempDir dir;
    std::string in = dir.File("in.wav");
    ASSERT_TRUE(testsupport::MakeWav(in, 1.0, 8000, 2, 16));
    testsupport::WriteFileBytes(dir.File("junk.wav"), std::vector<uint8_t>(200, 'j'));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"delete", in, "--range", "0+100", "-o", dir.File("no/such/dir/out.wav")},
         1,
         "cannot write \"" + dir.File("no/such/dir/out.wav") + "\": No such file or directory"},
        {{"delete", dir.File("junk.wav"), "--range", "0+100", "-o", dir.File("o.wav")}, 1, "Unable to open file"},
        {{"delete", dir.File("missing.wav"), "--range", "0+100", "-o", dir.File("o.wav")}, 1, "Unable to open file"},
        {{"delete", in, "--range", "1000+100", "-o", dir.File("o.wav")}, 1, "at or after the end"},
        {{"delete", in, "--range", "0+1000", "-o", dir.File("o.wav")}, 1, "nothing would be left"},
        {{"delete", in, "--range", "5+0", "-o", dir.File("o.wav")}, 2, "START+LENGTH"},
        {{"delete", in, "--range", "-5+10", "-o", dir.File("o.wav")}, 2, "START+LENGTH"},
        {{"delete", in, "--range", "5", "-o", dir.File("o.wav")}, 2, "START+LENGTH"},
        {{"trim", in, "--range", "0+10", "-o", dir.File("o.wav"), "--fast"}, 2, "unknown option --fast"},
        {{"export", in, "--range", "0+10", "out"}, 2, "wrong number of arguments"},
    };
    for (const Case& c : cases) {
        auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"in.wav", "junk.wav"}));  // nothing partial left
}

// A child saving over its own file is killed with SIGKILL at several points
// of the save: the file is always the complete old file or the complete new
// one, and it decodes.
TEST(CliEdit, KilledWhileSavingOverItsOwnFile) {
    // strace places kills on each flush and on the rename: timed kills alone
    // cannot be counted on to land after the rename of a quick save.
    if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("mpg123") || !testsupport::HaveTool("strace"))
        SKIP_MISSING() << "lame, mpg123 or strace missing";
    TempDir dir;
    for (const char* name : {"song.mp3", "song.wav"}) {
        const bool mpeg = std::string(name).find(".mp3") != std::string::npos;
        std::string original = dir.File(std::string("orig-") + name);
        if (mpeg)
            ASSERT_TRUE(testsupport::MakeMp3(original, 120.0, {"-V", "2", "--tt", "Title", "--add-id3v2"}));
        else
            ASSERT_TRUE(testsupport::MakeWav(original, 30.0, 44100, 2, 16));
        const std::vector<uint8_t> before = ReadFileBytes(original);
        std::remove(original.c_str());
        std::string path = dir.File(name);
        const std::vector<std::string> edit = {
            testsupport::CliPath(), "delete", path, "--range", "5000+3000", "-o", path, "--yes"};

        // An uninterrupted save gives the new file, its duration and its writes.
        testsupport::WriteFileBytes(path, before);
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(testsupport::Run(edit).exitCode, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::vector<uint8_t> after = ReadFileBytes(path);
        ASSERT_FALSE(after == before);

        int endedOld = 0, endedNew = 0;
        auto check = [&](const std::string& what) {
            std::vector<uint8_t> now = ReadFileBytes(path);
            const bool isOld = now == before, isNew = now == after;
            EXPECT_TRUE(isOld || isNew) << name << " killed " << what << ": " << now.size() << " bytes";
            endedOld += isOld;
            endedNew += isNew;
            if (mpeg)
                EXPECT_EQ(testsupport::Run({"mpg123", "-q", "-t", path}).exitCode, 0) << name << " " << what;
            else
                EXPECT_FALSE(PcmOf(path).empty()) << name << " " << what;
            // Start again from the old file; a kill may leave a "QIS" file beside it.
            testsupport::WriteFileBytes(path, before);
            for (const std::string& f : FilesIn(dir.Path()))
                if (f.rfind("QIS", 0) == 0) std::remove(dir.File(f).c_str());
        };

        // Count the writes, flushes and renames of a whole save, then kill at
        // points spread over each of them: before the rename and after it.
        testsupport::WriteFileBytes(path, before);
        std::string log = dir.File("trace.log");
        // Under a tracer the leak checker of a sanitized build refuses to run and aborts.
        const std::vector<std::string> traced = {"env", "ASAN_OPTIONS=detect_leaks=0"};
        std::vector<std::string> trace = {
            "strace", "-f", "-qq", "-o", log, "-e", "trace=write,writev,pwrite64,fsync,rename"};
        trace.insert(trace.end(), traced.begin(), traced.end());
        trace.insert(trace.end(), edit.begin(), edit.end());
        ASSERT_EQ(testsupport::Run(trace).exitCode, 0);
        std::vector<uint8_t> bytes = ReadFileBytes(log);
        std::remove(log.c_str());
        std::map<std::string, int> calls;  // by system call: how many a whole save makes
        std::string text(bytes.begin(), bytes.end());
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            size_t function = line.find_first_not_of("0123456789 ");
            size_t paren = line.find('(', function);
            if (function != std::string::npos && paren != std::string::npos)
                ++calls[line.substr(function, paren - function)];
            at = end + 1;
        }
        ASSERT_FALSE(calls.empty());
        std::vector<std::string> points = {"rename:when=1"};
        for (const auto& [call, n] : calls)
            for (int k : {1, n / 4, n / 2, 3 * n / 4, n - 1, n})
                if (k >= 1) points.push_back(call + ":when=" + std::to_string(k));
        testsupport::WriteFileBytes(path, before);
        for (const std::string& point : points) {
            const std::string syscall = point.substr(0, point.find(':'));
            std::vector<std::string> argv = {"strace",
                                             "-f",
                                             "-qq",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "inject=" + syscall + ":signal=KILL:" + point.substr(point.find(':') + 1)};
            argv.insert(argv.end(), traced.begin(), traced.end());
            argv.insert(argv.end(), edit.begin(), edit.end());
            EXPECT_EQ(testsupport::Run(argv).exitCode, 128 + SIGKILL) << name << " " << point;
            check(point);
        }
        // And at moments spread over the length of a whole run.
        testsupport::WriteFileBytes(path, before);
        for (double fraction : {0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 1.0}) {
            pid_t pid = fork();
            if (pid == 0) {
                std::vector<char*> args;
                for (const auto& a : edit) args.push_back(const_cast<char*>(a.c_str()));
                args.push_back(nullptr);
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
                execv(args[0], args.data());
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds * fraction));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            check("at " + std::to_string(fraction) + " of a run");
        }
        EXPECT_GT(endedOld, 0) << name;  // kills before the rename happened
        EXPECT_GT(endedNew, 0) << name;  // and after it
    }
}

// Ctrl+C, SIGTERM or SIGKILL in the middle of a command's writing leaves no
// temporary file, neither beside the output nor in the temporary folder, and
// the user's files are each the old one or the complete new one.
TEST(CliEdit, AnInterruptedCommandLeavesNoTemporaryFile) {
    if (!testsupport::HaveTool("strace")) SKIP_MISSING() << "strace missing";
    TempDir dir;
    testsupport::ScopedTempFolder tmp;  // the command inherits it
    const std::string original = dir.File("orig.wav");
    ASSERT_TRUE(testsupport::MakeWav(original, 60.0, 44100, 2, 16));  // 10 MB: a dozen writes
    const std::string song = dir.File("song.wav");
    // An MPEG range goes through a fragment file (its junctions are mended):
    // written, changed in place, and opened as a source.
    const std::string tune = dir.File("tune.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(tune, 60.0, {"-b", "128"}));
    const std::map<std::string, std::vector<uint8_t>> inputs = {{song, ReadFileBytes(original)},
                                                                {tune, ReadFileBytes(tune)}};
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program; args[1] is the input
        std::string output;
        bool kill;  // also SIGKILL: only a file with a name can outlive it
    };
    const Case cases[] = {
        {"delete into a new file",
         {"delete", song, "--range", "1000+1000", "-o", dir.File("out.wav")},
         dir.File("out.wav"),
         true},
        {"delete over its own file", {"delete", song, "--range", "1000+1000", "-o", song, "--yes"}, song, true},
        {"fade of a range",
         {"fade-in", song, "--range", "0+30000", "-o", dir.File("fade.wav")},
         dir.File("fade.wav"),
         false},
        {"normalize of a range",
         {"normalize", song, "--range", "0+30000", "-o", dir.File("norm.wav")},
         dir.File("norm.wav"),
         false},
        {"fade of an MPEG range",
         {"fade-in", tune, "--range", "1000+30000", "-o", dir.File("fade.mp3")},
         dir.File("fade.mp3"),
         true},
    };
    auto leftovers = [&] {
        std::vector<std::string> left;
        for (const std::string& f : FilesIn(dir.Path()))
            if (f.rfind("QI", 0) == 0) left.push_back(f);
        for (const std::string& f : tmp.Files()) left.push_back("$TMPDIR/" + f);
        return left;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& input = c.args[1];
        const std::vector<uint8_t>& before = inputs.at(input);
        std::vector<std::string> command = {testsupport::CliPath()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        // The complete result of an uninterrupted run.
        testsupport::WriteFileBytes(input, before);
        ASSERT_EQ(testsupport::Run(command).exitCode, 0);
        const std::vector<uint8_t> complete = ReadFileBytes(c.output);
        std::vector<int> signals = {SIGINT, SIGTERM};
        if (c.kill) signals.push_back(SIGKILL);
        for (int sig : signals) {
            // At the second and seventh write, and in the in-place writes of a gain change.
            const std::pair<const char*, int> points[] = {{"write", 2}, {"write", 7}, {"pwrite64", 2}};
            for (const auto& [call, when] : points) {
                SCOPED_TRACE(std::string(strsignal(sig)) + " at " + call + " " + std::to_string(when));
                testsupport::WriteFileBytes(input, before);
                if (c.output != input) std::remove(c.output.c_str());
                const std::string spec =
                    std::string("inject=") + call + ":signal=" + std::to_string(sig) + ":when=" + std::to_string(when);
                std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", spec};
                argv.insert(argv.end(), command.begin(), command.end());
                const testsupport::CommandResult r = testsupport::Run(argv);
                EXPECT_TRUE(leftovers().empty()) << leftovers().front();
                if (testsupport::FileExists(c.output)) {
                    const std::vector<uint8_t> now = ReadFileBytes(c.output);
                    EXPECT_TRUE(now == complete || (c.output == input && now == before)) << r.exitCode;
                }
                if (c.output != input) {
                    EXPECT_EQ(ReadFileBytes(input), before);
                }
                for (const std::string& f : leftovers())
                    std::remove((f.rfind("$TMPDIR/", 0) == 0 ? tmp.Path() + "/" + f.substr(8) : dir.File(f)).c_str());
            }
        }
    }
}

TEST(CliEdit, InfoOfWaveFilesAndCompressedOnesRefused) {
    TempDir dir;
    ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 1.5, 22050, 1, 24));
    auto r = Cli({"info", dir.File("a.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* field : {"\"kind\": \"WAVE\"", "\"sampleRate\": 22050", "\"channels\": 1", "\"bitsPerSample\": 24",
                              "\"durationMs\": 1500", "\"formatTag\": 1"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
    // IMA ADPCM, a-law: compressed samples would play and save as noise.
    for (const char* encoding : {"ima-adpcm", "a-law", "ms-adpcm"}) {
        std::string path = dir.File(std::string(encoding) + ".wav");
        ASSERT_EQ(testsupport::Run({"sox", "-n", "-e", encoding, path, "synth", "1", "sine", "440"}).exitCode, 0)
            << encoding;
        r = Cli({"info", path});
        EXPECT_EQ(r.exitCode, 1) << encoding;
        EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
        r = Cli({"delete", path, "--range", "0+100", "-o", dir.File("o.wav")});
        EXPECT_EQ(r.exitCode, 1) << encoding;
        EXPECT_FALSE(testsupport::FileExists(dir.File("o.wav"))) << encoding;
    }
}
