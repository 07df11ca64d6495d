// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "engine/common/FileIo.h"

// A file opened for reading by positioned reads only: there is no shared file
// position, so readers on several threads need no lock for the reads themselves.
// Other programs may read and write the file meanwhile (a recording grows it).
class InputFile {
public:
    InputFile() = default;
    explicit InputFile(const std::string& path) { Open(path); }

    bool Open(const std::string& path);
    bool IsOpen() const { return fd_.Valid(); }
    void Close() { fd_.Reset(); }

    // The file's current length, -1 when it cannot be told.
    int64_t Size() const;
    // Reads up to size bytes at offset, retrying short reads: the count read
    // (less than size only at the end of the file), -1 on a read error.
    int64_t ReadAt(void* buffer, int64_t size, int64_t offset) const;

private:
    UniqueFd fd_;
};
