// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/FileIo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

// Wraps POSIX descriptor calls so that callers see one owner per descriptor and complete
// transfers. OpenFd hands its result to a UniqueFd, while the read and write loops borrow a plain
// descriptor and carry their own offset, leaving the file position alone. Failures come back as
// return values, with the reason in errno.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::Close() {
    // Giving up the descriptor first keeps the destructor from closing the same number again, even
    // when close fails. Holding none counts as success.
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
}

bool RaiseOpenFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    // Raising the soft limit up to the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

UniqueFd OpenFd(const std::string& path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

int64_t ReadFullyAt(int fd, void* buffer, int64_t size, int64_t offset) {
    if (fd < 0 || size < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < size) {
        // done moves the buffer and the file offset together, so a short read resumes where it
        // stopped.
        const ssize_t n = ::pread(fd, out + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        // After 300 of 1000 bytes, the next call asks for 700 at offset + 300.
        done += n;
    }
    return done;
}

bool WriteFullyAt(int fd, const void* data, int64_t size, int64_t offset) {
    if (fd < 0 || size < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    const auto* in = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, in + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // no progress and no reason: do not loop forever
            return false;
        }
        done += n;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "a//b" is in "a"; "/b" in the root.
    while (slash > 0 && path[slash - 1] == '/') --slash;
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
