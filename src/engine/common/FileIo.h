// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

// The engine's one owner of a file descriptor: closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Hands the descriptor to a new owner.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the one held (if any) and takes fd.
    void Reset(int fd = -1);
    // Closes now and reports whether the system accepted every write.
    bool Close();

private:
    int fd_ = -1;
};

// Raises the process's soft limit of open files to its hard limit (the
// usual soft limit, 1024, is reached by a document of many pasted files long
// before the system's is). False when the limits cannot be read or set.
bool RaiseOpenFileLimit();

// Opens path, retrying when a signal interrupts the open.
UniqueFd OpenFd(const std::string& path, int flags, int mode = 0);

// Reads up to size bytes at offset, retrying interrupted and short reads: the
// count read (less than size only at the end of the file), -1 on a read error.
int64_t ReadFullyAt(int fd, void* buffer, int64_t size, int64_t offset);
// Writes all size bytes at offset, retrying interrupted and short writes;
// false (errno set) when they cannot all be written.
bool WriteFullyAt(int fd, const void* data, int64_t size, int64_t offset);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// The name after the last '/': empty for a path that ends in '/'.
std::string FileNameOf(const std::string& path);
