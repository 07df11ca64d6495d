// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/common/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr int64_t kWriteBehindStep = 8 << 20;
}

bool OutputFile::Open(const std::string& path) { return OpenMode(path, "wb"); }

bool OutputFile::OpenForAppend(const std::string& path) { return OpenMode(path, "ab"); }

bool OutputFile::OpenMode(const std::string& path, const char* mode) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), mode));
    path_ = path;
    failed_ = false;
    error_ = 0;
    // Fail must come after failed_ and error_ are reset, or the resets would wipe the reason the
    // open failed.
    if (!file_) Fail();
    writeBehind_ = false;
    writtenBehind_ = 0;
    sinceWriteBehind_ = 0;
    // The buffer can be set only before the first operation on the stream.
    if (file_) std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
    return !failed_;
}

void OutputFile::Fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (!file_) {
        errno = EBADF;
        Fail();
        return false;
    }
    if (size == 0) return !failed_;
    if (std::fwrite(data, 1, size, file_.get()) != size) Fail();
    // The count grows only with write-behind on and no failure so far: writes of 3 MiB reach 9 MiB
    // at the third, pass the 8 MiB step and start again from 0.
    if (writeBehind_ && !failed_ && (sinceWriteBehind_ += static_cast<int64_t>(size)) >= kWriteBehindStep) {
        sinceWriteBehind_ = 0;
        const int64_t at = Tell();
        // Only a hint to the system; the data's safety still rests on Sync.
        if (std::fflush(file_.get()) != 0)
            Fail();
        else if (at > writtenBehind_)
            ::sync_file_range(fileno(file_.get()), writtenBehind_, at - writtenBehind_, SYNC_FILE_RANGE_WRITE);
        // After a seek back, at can lie below the mark, which must not move back with it.
        writtenBehind_ = std::max(writtenBehind_, at);
    }
    return !failed_;
}

bool OutputFile::Seek(int64_t position) {
    if (!file_) errno = EBADF;
    if (!file_ || fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) != 0) Fail();
    // After an earlier failure this is false even when the seek itself worked.
    return !failed_;
}

int64_t OutputFile::Tell() const { return file_ ? static_cast<int64_t>(ftello(file_.get())) : -1; }

bool OutputFile::Sync() {
    if (!file_) {
        errno = EBADF;
        Fail();
        return false;
    }
    // fsync covers only what the system already holds, so the stdio buffer is flushed first.
    if (std::fflush(file_.get()) != 0 || fsync(fileno(file_.get())) != 0) Fail();
    return !failed_;
}

bool OutputFile::Close() {
    if (!file_) return !failed_;
    if (std::fflush(file_.get()) != 0) Fail();
    // release gives up ownership, so that the deleter cannot close the stream a second time.
    if (std::fclose(file_.release()) != 0) Fail();
    return !failed_;
}
