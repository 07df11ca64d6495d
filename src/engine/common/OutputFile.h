// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A binary output file that remembers its first failure, so that a writer
// can go on and check once at the end (a full disk shows up as failed()).
class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(const std::string& path) { Open(path); }

    // Creates or truncates path for writing.
    bool Open(const std::string& path);
    // Opens path for writing at its end (created when missing): a file that
    // another reader follows while it grows.
    bool OpenForAppend(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

    bool Write(const void* data, std::size_t size);
    bool Seek(int64_t position);  // absolute
    int64_t Tell() const;
    // For a file that will be synced: every few megabytes the system is asked
    // to start writing what came since, so that the disk works while the rest
    // is copied and the final Sync waits for the tail only.
    void WriteBehind() { writeBehind_ = true; }
    // Flushes the buffers and asks the system to put the data on disk.
    bool Sync();
    // Flushes and closes; false when anything failed at any time.
    bool Close();
    bool Failed() const { return failed_; }
    // The system's error number of the first failure (ENOSPC, EFBIG, ...); 0
    // when none is known.
    int Error() const { return error_; }

private:
    bool OpenMode(const std::string& path, const char* mode);
    // Marks the file failed, keeping the reason of the first failure.
    void Fail();
    struct Closer {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    bool failed_ = false;
    int error_ = 0;
    bool writeBehind_ = false;
    int64_t writtenBehind_ = 0;  // the file's bytes before this are on their way to the disk
    int64_t sinceWriteBehind_ = 0;
};
