// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>

bool InputFile::Open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer forever.
    // It changes nothing for a regular file, the only kind accepted.
    fd_ = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    // A folder, FIFO or device opens for reading but is no audio file.
    if (fd_.Valid() && (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_.Reset();
    return fd_.Valid();
}

int64_t InputFile::Size() const {
    struct stat st;
    if (!fd_.Valid() || ::fstat(fd_.Get(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t InputFile::ReadAt(void* buffer, int64_t size, int64_t offset) const {
    return ReadFullyAt(fd_.Get(), buffer, size, offset);
}
