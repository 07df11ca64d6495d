// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <fstream>
#include <random>
#include <vector>

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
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

// ---------------------------------------------------------------- TempFile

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

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      error_(other.error_),
      unnamed_(other.unnamed_),
      path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      prefix_(std::move(other.prefix_)) {
    other.unnamed_ = false;
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        Discard();
        fd_ = std::move(other.fd_);
        error_ = other.error_;
        unnamed_ = other.unnamed_;
        path_ = std::move(other.path_);
        folder_ = std::move(other.folder_);
        prefix_ = std::move(other.prefix_);
        other.unnamed_ = false;
        other.path_.clear();
    }
    return *this;
}

bool TempFile::Create(const std::string& folder, const std::string& prefix, TempName name) {
    Discard();
    error_ = 0;
    folder_ = folder.empty() ? "." : folder;
    prefix_ = prefix;
#ifdef O_TMPFILE
    if (name == TempName::kWhenComplete) {
        UniqueFd fd = OpenFd(folder_, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // It can be given a name only through /proc: without it, a named file instead.
        struct stat st;
        if (fd.Valid() && ::stat(ProcFdPath(fd.Get()).c_str(), &st) == 0) {
            path_ = ProcFdPath(fd.Get());
            fd_ = std::move(fd);
            unnamed_ = true;
            return true;
        }
    }
#endif
    std::string pattern = folder_ + "/" + prefix_ + "XXXXXX";
    std::vector<char> chars(pattern.begin(), pattern.end());
    chars.push_back('\0');
    UniqueFd fd(::mkostemp(chars.data(), O_CLOEXEC));
    if (!fd.Valid()) return Failed(errno);
    fd_ = std::move(fd);
    unnamed_ = false;
    path_ = chars.data();
    TrackTempFile(path_);
    return true;
}

bool TempFile::Link(const std::string& target) {
    if (!fd_.Valid()) return Failed(EBADF);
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
    fd_.Reset();
    unnamed_ = false;
    path_.clear();
    return true;
}

bool TempFile::NameNew(const std::string& prefix) {
    if (!fd_.Valid()) return Failed(EBADF);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = CandidateName(folder_, prefix);
        // A second link: it fails on a name that is taken, where a rename would replace that file.
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            TrackTempFile(candidate);
            if (!unnamed_) RemoveTempFile(path_);
            unnamed_ = false;
            path_ = candidate;
            prefix_ = prefix;
            return true;
        }
        if (errno != EEXIST) return Failed(errno);
    }
    return Failed(EEXIST);
}

std::string TempFile::Keep() {
    if (unnamed_) {
        Discard();
        return std::string();
    }
    fd_.Reset();
    std::string kept = std::move(path_);
    path_.clear();
    return kept;
}

void TempFile::Discard() {
    fd_.Reset();
    if (!unnamed_ && !path_.empty()) RemoveTempFile(path_);
    unnamed_ = false;
    path_.clear();
}

TempFile CreateTempFile(const std::string& folder, const std::string& prefix, TempName name) {
    TempFile file;
    file.Create(folder.empty() ? TempFolder() : folder, prefix, name);
    return file;
}

// ---------------------------------------------------------------- replacing a file

std::string ResolveTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    // Not there yet: resolve the folder and keep the name.
    if (::realpath(FolderOf(path).c_str(), resolved)) return std::string(resolved) + "/" + FileNameOf(path);
    return path;
}

namespace {

mode_t CurrentUmask() {
    // Read, not set and put back: umask() would change it for every thread meanwhile.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

}  // namespace

bool AtomicReplace(TempFile& temp, const std::string& target, const ReplaceOptions& options) {
    if (!temp.IsOpen()) return temp.Failed(EBADF);
    const std::string real = ResolveTarget(target);
    if (::fsync(temp.Fd()) != 0) return temp.Failed(errno);
    // The mode is set on a best effort: a file system that cannot hold it
    // (FAT) still gets the content.
    struct stat st;
    if (options.mode >= 0) {
        (void)::fchmod(temp.Fd(), static_cast<mode_t>(options.mode));
    } else if (::stat(real.c_str(), &st) == 0) {
        // The owner first: a change of owner clears the set-id bits that the mode then restores.
        if (::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0) {
            // Only the owner's own group can be kept by a normal user; the rest stays ours.
        }
        (void)::fchmod(temp.Fd(), st.st_mode & 07777);
    } else {
        (void)::fchmod(temp.Fd(), 0666 & ~CurrentUmask());
    }
    if (!temp.Link(real)) return false;
    // The rename itself on the disk; the data already is, and a failure here undoes nothing.
    UniqueFd folder = OpenFd(FolderOf(real), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.Valid()) ::fsync(folder.Get());
    return true;
}
