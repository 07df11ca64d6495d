// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

// Backs the test programs with scratch folders, child processes, environment changes, file access,
// generated audio and readings from external tools. The media helpers share one pattern: HaveTool
// looks the program up first, Run executes it and captures its output, and the exit code and text
// become a return value. The makers record a test failure when something goes wrong, while the
// probes return a marker such as -1, NaN or an empty container, which leaves the decision to the
// test. TempDir, ChildProcess and ScopedEnv undo their effect in their destructors, so their scope
// decides how long a folder, process or variable setting lasts.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvella-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overloads keep the removal from throwing out of a destructor. Each folder
    // gets its permissions before the iterator's increment descends into it, and remove_all is
    // tried even if that walk stopped on an error.
    std::error_code ec;
    // Make read-only files and folders removable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Collects both output streams until each reaches end of file or the deadline passes, then reaps
// the child. argv must hold at least the program, which is looked up on PATH. An exitCode of -1
// means that no pipes could be made.
CommandResult Run(const std::vector<std::string>& argv, int timeoutSeconds) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 is also what a shell reports for a command it cannot
        // find. _exit skips the exit handlers and stdio buffers copied from the test program,
        // which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Both pipes are polled together, because a child that fills one while the parent waits on the
    // other would block forever.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char chunk[65536];
    while (open > 0) {
        // The limit covers the whole run, so each poll gets only the time that remains.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted call goes back to the deadline check, which decides whether
        // to go on.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream drops out while the
                // other is still read. The loop ends when both have.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(n));
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus its number: a run killed at the deadline gives 128
    // + 9 = 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Builds the argument and environment arrays before the fork, so that the child makes only system
// calls before execve. Unlike Run, it does no PATH search: argv[0] must be a usable path.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& logPath) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& entry : env) {
        std::string name = entry.substr(0, entry.find('='));
        // Comparing with the "=" included keeps "A=1" from also removing "AB=2". Dropping the
        // inherited entry first means that a name is not listed twice.
        environment.erase(
            std::remove_if(environment.begin(), environment.end(),
                           [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; }),
            environment.end());
        // "LANG=x" is longer than its name plus one and is added; "LANG=" has exactly that length,
        // 5, so the variable just stays removed.
        if (entry.size() > name.size() + 1) environment.push_back(entry);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // Append mode keeps what an existing log holds, so several processes started one after
        // another can share it.
        int out =
            logPath.empty() ? open("/dev/null", O_WRONLY) : open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        // SIGKILL cannot be caught, so the wait that follows normally ends at once; its 10 s limit
        // keeps the destructor from hanging.
        kill(pid_, SIGKILL);
        Wait(10000);
    }
}

// Also reaps a process that has ended and stores its exit code, so a later Wait still returns that
// code.
bool ChildProcess::Running() { return pid_ > 0 && Wait(0) == -1; }

int ChildProcess::Wait(int timeoutMs) {
    // A process can be reaped only once, and its pid may then be reused, so the stored code
    // answers every later call.
    if (pid_ <= 0 || exitCode_ != -1) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // Asked before the deadline is checked, so a timeout of 0 still makes one non-blocking
        // check.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
        usleep(10000);
    }
}

void ChildProcess::Signal(int sig) {
    // The check keeps a signal from going to a reaped pid that may by now belong to another
    // process.
    if (Running()) kill(pid_, sig);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) return true;
        // The last call catches a condition that became true just after the test above, for
        // example when this thread was held up past the deadline.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        usleep(20000);
    }
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value, bool unset) : name_(name) {
    // The old value is copied, since the pointer from getenv may not survive the change below.
    // had_ tells a variable that was empty from one that was not set, so the destructor can
    // restore either state.
    if (const char* old = std::getenv(name.c_str())) {
        had_ = true;
        old_ = old;
    }
    if (unset)
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Options {"-f"} and command {"prog"} give: strace -f env ASAN_OPTIONS=detect_leaks=0 prog. Going
// through env sets the variable for the traced program and not for strace itself.
std::vector<std::string> UnderStrace(std::vector<std::string> straceOptions, const std::vector<std::string>& command) {
    straceOptions.insert(straceOptions.begin(), "strace");
    straceOptions.insert(straceOptions.end(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
    straceOptions.insert(straceOptions.end(), command.begin(), command.end());
    return straceOptions;
}

bool HaveTool(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start takes the values 0 and 9, then 14, which ends the
    // loop. The last entry has no colon after it, so it ends at the string's end.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> LameCommand() { return {"env", "LC_ALL=C.UTF-8", "lame", "--quiet"}; }

// A file that cannot be opened gives an empty vector, just as an empty file does; FileExists tells
// them apart.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that is missing gives an empty list instead of an exception.
    // Subfolders are listed by name but not entered.
    for (const auto& e : std::filesystem::directory_iterator(folder, error))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Returns -1 when stat fails, so a missing file differs from an empty one, which gives 0.
int64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// ADD_FAILURE does not leave the test, so callers must check the result, for example with
// ASSERT_TRUE, before they use the file.
bool MakeWav(const std::string& path, double seconds, int rate, int channels, int bits, double frequency) {
    if (!HaveTool("sox")) {
        ADD_FAILURE() << "sox is not installed";
        return false;
    }
    // -D: no dither, so the same arguments always give the same file.
    auto r =
        Run({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", std::to_string(bits),
             path, "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "sox failed: " << r.err;
        return false;
    }
    return true;
}

bool MakeMp3(const std::string& path, double seconds, const std::vector<std::string>& extraArgs, int rate,
             int channels) {
    if (!HaveTool("lame")) {
        ADD_FAILURE() << "lame is not installed";
        return false;
    }
    // The name derives from the target, so files made side by side in one folder do not share a
    // source.
    std::string wav = path + ".src.wav";
    if (!MakeWav(wav, seconds, rate, channels, 16)) return false;
    std::vector<std::string> argv = LameCommand();
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(wav);
    argv.push_back(path);
    auto r = Run(argv);
    // Removed before the exit code is looked at, so the source does not stay behind in either case
    // and cannot show up in a folder listing.
    std::remove(wav.c_str());
    if (r.exitCode != 0) {
        ADD_FAILURE() << "lame failed: " << r.err;
        return false;
    }
    return true;
}

int64_t ProbeFrameCount(const std::string& path) {
    if (!HaveTool("ffprobe")) return -1;
    auto r = Run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                  "stream=nb_read_packets", "-of", "csv=p=0", path});
    // ffprobe prints "N/A" for a figure it does not have; the digit test turns that into -1, where
    // strtoll would give a believable 0.
    if (r.exitCode != 0 || r.out.empty() || !std::isdigit(static_cast<unsigned char>(r.out[0]))) return -1;
    return std::strtoll(r.out.c_str(), nullptr, 10);
}

double ProbeDuration(const std::string& path) {
    if (!HaveTool("ffprobe")) return -1.0;
    auto r = Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (r.exitCode != 0 || r.out.empty() || !std::isdigit(static_cast<unsigned char>(r.out[0]))) return -1.0;
    return std::strtod(r.out.c_str(), nullptr);
}

std::vector<int64_t> ProbeFramePositions(const std::string& path) {
    std::vector<int64_t> positions;
    if (!HaveTool("ffprobe")) return positions;
    auto r = Run(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
    if (r.exitCode != 0) return positions;
    std::istringstream lines(r.out);
    std::string line;
    // Packets without a known position print no number and are skipped, so the list can be shorter
    // than the packet count.
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            positions.push_back(std::strtoll(line.c_str(), nullptr, 10));
    return positions;
}

FfmpegLoudness MeasureWithFfmpeg(const std::string& path) {
    // NaN stands until a figure is read, so a failure cannot pass for a measurement.
    FfmpegLoudness result{NAN, NAN};
    if (!HaveTool("ffmpeg")) return result;
    TempDir dir;
    const std::string log = dir.File("ebur128.txt");
    // The filter's metadata carries the running figures at full precision; the
    // last integrated value is that of the whole file, the true peak the highest.
    const CommandResult r = Run({"ffmpeg", "-nostats", "-v", "error", "-i", path, "-af",
                                 "ebur128=metadata=1:peak=true,ametadata=mode=print:file=" + log, "-f", "null", "-"});
    if (r.exitCode != 0) return result;
    std::ifstream in(log);
    std::string line;
    double peak = 0.0;
    bool any = false;
    while (std::getline(in, line)) {
        // 13 and 21 are the lengths of the two prefixes, where the numbers begin. Each integrated
        // value overwrites the one before.
        if (line.rfind("lavfi.r128.I=", 0) == 0) result.integrated = std::strtod(line.c_str() + 13, nullptr);
        if (line.rfind("lavfi.r128.true_peak=", 0) == 0) {
            peak = std::max(peak, std::strtod(line.c_str() + 21, nullptr));
            any = true;
        }
    }
    // The peak is a linear amplitude: 1.0 gives 0 dB, 0.5 about -6.02 dB, and digital silence
    // minus infinity, which stays distinct from the NaN of no reading.
    if (any) result.truePeakDb = 20.0 * std::log10(peak);
    return result;
}

std::map<std::string, std::string> ProbeTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    if (!HaveTool("ffprobe")) return tags;
    auto r = Run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
    if (r.exitCode != 0) return tags;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("TAG:", 0) != 0) continue;
        const std::string::size_type eq = line.find('=');
        if (eq == std::string::npos) continue;
        // In "TAG:title=Book" the first "=" is at 9, so the name is the 5 characters from 4 and
        // the value starts at 10. Later "=" signs stay in the value.
        std::string name = line.substr(4, eq - 4);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Names that differ only in case share one entry, and the last one read wins.
        tags[name] = line.substr(eq + 1);
    }
    return tags;
}

bool StrictMode(bool forCorpus) {
    const char* strict = std::getenv("CORVELLA_STRICT");
    if (!strict) return false;
    const std::string mode(strict);
    // "tools": everything the machine installs must be there; the public corpus may not be.
    return mode == "1" || (mode == "tools" && !forCorpus);
}

std::string CorpusDir() {
    // CORVELLA_CORPUS overrides; a git worktree one folder deeper than the
    // main checkout finds the corpus one level further up.
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("CORVELLA_CORPUS"); env && *env) candidates.push_back(env);
    candidates.push_back(CORVELLA_CORPUS_DIR);
    candidates.push_back(std::string(CORVELLA_SOURCE_DIR) + "/../../shared/corpus");
    // The first candidate that is a folder wins, so a CORVELLA_CORPUS that names none falls
    // through to the built-in places. weakly_canonical accepts paths that do not exist, which is
    // why is_directory must follow.
    for (const auto& candidate : candidates) {
        std::error_code ec;
        fs::path dir = fs::weakly_canonical(candidate, ec);
        if (!ec && fs::is_directory(dir)) return dir.string();
    }
    return std::string();
}

std::string CliPath() { return CORVELLA_CLI_PATH; }

}  // namespace testsupport
