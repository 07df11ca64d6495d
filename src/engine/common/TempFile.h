#pragma once
#include <string>

// Temporary files of the engine: "QIG" gain fragments and copies, "QIC"
// clipboard copies. Each is made as a new empty file with a unique name, the
// way the toolkit's temporary-file-name function does it.

// The system's temporary folder: $TMPDIR when set, else /tmp.
std::string TempFolder();
// The folder part of a path ("." for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);
// Creates a new empty file "<folder>/<prefix>XXXXXX" and returns its path;
// empty when it cannot be made. An empty folder means the system's temporary folder.
std::string CreateTempFile(const std::string& prefix, const std::string& folder = std::string());

// Deletes the file when it goes out of scope, unless it was kept: a failure
// anywhere on the way leaves no temporary file behind.
class TempFileGuard {
public:
    TempFileGuard() = default;
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
    ~TempFileGuard() { Remove(); }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

    const std::string& Path() const { return path_; }
    bool Empty() const { return path_.empty(); }
    // From now on the file is the caller's (or already gone); returns the path.
    std::string Keep();
    // Deletes the file now.
    void Remove();

private:
    std::string path_;
};

// Puts temp in place of target in one step: temp (which must be in the folder
// of ResolveTarget(target), so that the rename stays on one file system) is flushed to disk, given target's permission
// bits and renamed over it. A symbolic link target keeps the link: the file it points to is replaced. On failure target
// is unchanged and temp still exists.
bool ReplaceWithTemp(const std::string& temp, const std::string& target);
// The path a replacement really writes: symbolic links followed; the path
// itself when it cannot be resolved (a file that does not exist yet keeps its name).
std::string ResolveTarget(const std::string& path);
