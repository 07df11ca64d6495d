#include "engine/common/TempFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CreateTempFile(const std::string& prefix, const std::string& folder) {
    std::string base = folder.empty() ? TempFolder() : folder;
    if (base.back() != '/') base += '/';
    std::vector<char> name(base.begin(), base.end());
    name.insert(name.end(), prefix.begin(), prefix.end());
    for (int i = 0; i < 6; ++i) name.push_back('X');
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::string();
    ::close(fd);
    return std::string(name.data());
}

std::string TempFileGuard::Keep() {
    std::string kept = std::move(path_);
    path_.clear();
    return kept;
}

void TempFileGuard::Remove() {
    if (!path_.empty()) RemoveTempFile(path_);
    path_.clear();
}

// ---------------------------------------------------------------- removal on signals

namespace {

// The one process-wide table of the engine: a signal handler can reach nothing
// else. Slots are claimed and released with atomic operations only, so that
// the handler may read them at any moment.
constexpr int kTrackedSlots = 256;
constexpr size_t kTrackedPathSize = 512;
enum SlotState : int { kFree = 0, kBusy = 1, kReady = 2 };
struct TrackedSlot {
    std::atomic<int> state{kFree};
    char path[kTrackedPathSize];
};
TrackedSlot g_tracked[kTrackedSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

extern "C" void RemoveTrackedAndDie(int signal) {
    const int saved = errno;
    for (TrackedSlot& slot : g_tracked)
        if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
    errno = saved;
    // The handler was installed to run once: the signal now does what it does by default.
    ::raise(signal);
}

}  // namespace

void TrackTempFile(const std::string& path) {
    if (path.empty() || path.size() >= kTrackedPathSize) return;
    for (TrackedSlot& slot : g_tracked)
        if (slot.state.load(std::memory_order_acquire) == kReady && path == slot.path) return;
    for (TrackedSlot& slot : g_tracked) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kReady, std::memory_order_release);
        return;
    }
    // A full table: the file is still deleted in the ordinary way, only not on a signal.
}

void UntrackTempFile(const std::string& path) {
    for (TrackedSlot& slot : g_tracked) {
        if (slot.state.load(std::memory_order_acquire) != kReady || path != slot.path) continue;
        int expected = kReady;
        if (slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
            slot.path[0] = '\0';
            slot.state.store(kFree, std::memory_order_release);
        }
    }
}

void RemoveTempFile(const std::string& path) {
    if (path.empty()) return;
    ::unlink(path.c_str());
    UntrackTempFile(path);
}

void RemoveTempFilesOnSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTrackedAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal the process was started to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// ---------------------------------------------------------------- PendingFile

namespace {

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name that no file in folder has yet: "<folder>/<prefix>" and six letters.
std::string CandidateName(const std::string& folder, const std::string& prefix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = folder + "/" + prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

bool PendingFile::Create(const std::string& folder, const std::string& prefix) {
    Discard();
    error_ = 0;
    folder_ = folder.empty() ? "." : folder;
    prefix_ = prefix;
#ifdef O_TMPFILE
    int fd;
    do {
        fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // It can be given a name only through /proc: without it, a named file instead.
        struct stat st;
        if (::stat(ProcFdPath(fd).c_str(), &st) == 0) {
            fd_ = fd;
            unnamed_ = true;
            path_ = ProcFdPath(fd);
            return true;
        }
        ::close(fd);
    }
#endif
    std::string pattern = folder_ + "/" + prefix_ + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd2 = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd2 < 0) return Failed(errno);
    fd_ = fd2;
    unnamed_ = false;
    path_ = name.data();
    TrackTempFile(path_);
    return true;
}

bool PendingFile::Link(const std::string& target) {
    if (fd_ < 0) return Failed(EBADF);
    if (!unnamed_) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return Failed(errno);
        UntrackTempFile(path_);
    } else if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno != EEXIST) return Failed(errno);
        // The target exists: a name of its own first, then one rename over the target.
        std::string named;
        for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
            const std::string candidate = CandidateName(folder_, prefix_);
            if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
                return Failed(errno);
        }
        if (named.empty()) return Failed(EEXIST);
        TrackTempFile(named);
        if (::rename(named.c_str(), target.c_str()) != 0) {
            const int error = errno;
            RemoveTempFile(named);
            return Failed(error);
        }
        UntrackTempFile(named);
    }
    ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    path_.clear();
    return true;
}

void PendingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!unnamed_ && !path_.empty()) RemoveTempFile(path_);
    fd_ = -1;
    unnamed_ = false;
    path_.clear();
}

std::string ResolveTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    // Not there yet: resolve the folder and keep the name.
    const std::string::size_type slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::realpath(FolderOf(path).c_str(), resolved)) return std::string(resolved) + "/" + name;
    return path;
}

namespace {
bool SyncFd(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool ReplaceWithTemp(const std::string& temp, const std::string& target) {
    const std::string real = ResolveTarget(target);
    if (!SyncFd(temp, 0)) return false;
    struct stat st;
    if (::stat(real.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
    if (::rename(temp.c_str(), real.c_str()) != 0) return false;
    SyncFd(FolderOf(real), O_DIRECTORY);  // the rename itself on disk; the data already is
    return true;
}
