// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/common/FileIo.h"
#include "engine/common/TempFile.h"

// Replaces and reads whole files and makes folders, reporting success as a bool. The temporary
// file is made in the folder of the resolved target, because a rename works only within one file
// system.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    const std::string real = ResolveTarget(path);
    TempFile temp = CreateTempFile(FolderOf(real), "." + FileNameOf(real) + ".");
    if (temp.Empty()) return false;
    ReplaceOptions options;
    options.mode = static_cast<int>(mode);
    return WriteFullyAt(temp.Fd(), bytes.data(), static_cast<int64_t>(bytes.size()), 0) &&
           AtomicReplace(temp, real, options);
}

bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return false;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = FolderOf(folder);
    // Parents are made first, by recursion, which ends at an existing folder, at "." or at a
    // folder that is its own parent.
    if (parent != folder && parent != "." && !MakeFolders(parent, mode)) return false;
    if (::mkdir(folder.c_str(), mode) == 0) return true;
    // Another process may have made the folder since the stat above; that counts as success.
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadSmallFile(const std::string& path, std::size_t maxSize, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK keeps the open from waiting for a writer on a pipe, which the S_ISREG test then
    // refuses.
    UniqueFd fd = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > maxSize)
        return false;
    char chunk[8192];
    for (int64_t at = 0;;) {
        const int64_t n = ReadFullyAt(fd.Get(), chunk, sizeof chunk, at);
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > maxSize) return false;  // grew while being read
        at += n;
    }
}
