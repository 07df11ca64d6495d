// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_common.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/common/FileIo.h"

namespace bench {

namespace {
bool Exists(const std::string& p) {
    struct stat st;
    // An empty file counts as missing, so a zero-length leftover is generated again instead of
    // being served from the cache.
    return stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

// Encodes a varied signal and loops its frames to one hour (one minute in quick
// mode). Every step writes under a name of its own process and renames into
// place, so that benchmarks started at the same time never read a half-made file.
std::string MakeHour(const std::string& name, const std::string& lameArgs) {
    const std::string out = CacheDir() + "/" + (Quick() ? "quick-" : "") + name;
    // The name alone decides a hit; lameArgs are not checked. Changing the encoder arguments of a
    // cached name therefore needs a new name or an emptied cache folder.
    if (Exists(out)) return out;
    const int seconds = Quick() ? 10 : 30;
    // Full mode: 3600 / 30 / 1 = 120 passes of the 30 s clip. Quick mode: 3600 / 10 / 60 = 6
    // passes of 10 s, one minute. ffmpeg's -stream_loop counts repeats after the first pass, hence
    // loops - 1 below.
    const int loops = 3600 / seconds / (Quick() ? 60 : 1);
    const std::string own = "." + std::to_string(::getpid()) + ".part";
    // Both encodings share this source; the seconds in its name keep the quick and full clips
    // apart.
    const std::string wav = CacheDir() + "/src" + std::to_string(seconds) + ".wav";
    const std::string shortMp3 = CacheDir() + "/short-" + name + own;
    if (!Exists(wav))
        Shell("sox -n -r 44100 -c 2 -b 16 -t wav '" + wav + own + "' synth " + std::to_string(seconds) +
              " pinknoise synth " + std::to_string(seconds) + " sine mix 200-4000 vol 0.5 2>/dev/null && mv '" + wav +
              own + "' '" + wav + "'");
    Shell("lame --quiet " + lameArgs + " '" + wav + "' '" + shortMp3 + "'");
    // The name ends in .part, so the format is named before the output.
    Shell("ffmpeg -v error -y -stream_loop " + std::to_string(loops - 1) + " -i '" + shortMp3 +
          "' -c copy -map_metadata -1 -f mp3 '" + out + own + "' && mv '" + out + own + "' '" + out + "'");
    std::remove(shortMp3.c_str());
    return out;
}
}  // namespace

void Init(int& argc, char** argv) {
    // Compacts argv in place: kept never runs ahead of i, so no unread argument is overwritten,
    // and argv[0] stays.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            ::setenv("CORVELLA_BENCH_QUICK", "1", 1);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    // Asks Quick() rather than the switch, so a mode inherited through the environment is
    // announced too.
    if (Quick()) std::printf("quick mode: one-minute media, one run each; the figures mean nothing\n");
}

bool Quick() {
    const char* env = std::getenv("CORVELLA_BENCH_QUICK");
    return env && std::strcmp(env, "1") == 0;
}

int Runs(int runs) { return Quick() ? 1 : runs; }

double TimeCommand(const std::string& command, int runs) {
    return TimeFunction(
        [&] {
            // runs goes on unchanged because TimeFunction applies the quick-mode limit itself. The
            // time includes starting the shell.
            if (std::system(command.c_str()) != 0) Fail("reference command failed: " + command);
        },
        runs);
}

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) Fail("failed: " + command);
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::string ProgramFolder() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    std::string path(self, static_cast<size_t>(n));
    return FolderOf(path);
}

std::string CacheDir() {
    const char* env = std::getenv("CORVELLA_BENCH_CACHE");
    std::string dir = env ? env : "/tmp/corvella-bench-cache";
    std::error_code ignored;  // a folder that cannot be made shows as a failing command below
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string SixtyMinuteCbr() { return MakeHour("hour-cbr128.mp3", "-b 128"); }
std::string SixtyMinuteVbr() { return MakeHour("hour-vbr.mp3", "-V 2"); }

namespace {
long StatusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The field includes its colon and must start the line. strtol skips the padding and stops at
    // the unit: "VmHWM:   5120 kB" gives 5120. A missing field gives -1.
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return -1;
}
}  // namespace

long PeakRssKb() { return StatusField("VmHWM:"); }

double FileSizeMb(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0.0;
}

bool ResetPeakRss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Flushing forces the write now, so a refusal by the kernel shows in the stream state returned
    // below.
    out.flush();
    return static_cast<bool>(out);
}

double ProcessCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double RunProgramOnce(const std::vector<std::string>& argv, double* cpuSeconds) {
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which must stay unchanged until the spawn returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process creation is part of the figure.
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1.0;
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all earlier
    // ones.
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    // Filled in even when the program then counts as failed, but left untouched when the spawn
    // itself fails.
    if (cpuSeconds)
        *cpuSeconds =
            usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Death by a signal counts as failure, just like a non-zero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(end - start).count();
}

double TimeProgram(const std::vector<std::string>& argv, int runs) {
    runs = Runs(runs);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        double s = RunProgramOnce(argv);
        if (s < 0) Fail("reference command failed: " + argv[0]);
        t.push_back(s);
    }
    std::sort(t.begin(), t.end());
    // With an even count this is the upper of the two middle values: 4 runs give t[2], the third
    // smallest. runs must be at least 1.
    return t[t.size() / 2];
}
long CurrentRssKb() { return StatusField("VmRSS:"); }

}  // namespace bench
