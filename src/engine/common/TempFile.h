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

// ---- temporary files that a SIGINT or SIGTERM must not leave behind ----
// A table of names that the handlers of RemoveTempFilesOnSignals delete before
// the process ends. Track a throwaway file when it is made; RemoveTempFile
// deletes it and takes it off the table. Usable from any thread. A recording or
// anything else the user may still want is never tracked.
void TrackTempFile(const std::string& path);
void UntrackTempFile(const std::string& path);
// Deletes the file and takes it off the table.
void RemoveTempFile(const std::string& path);
// Installs the handlers of SIGINT, SIGTERM and SIGHUP: they delete every tracked
// file and then end the process as the signal would have.
void RemoveTempFilesOnSignals();

// A file being written that takes its name only when it is complete. Where
// the file system allows it, it has no name at all until then (O_TMPFILE), so
// that not even a SIGKILL or a crash can leave it behind; elsewhere it is a
// named "<prefix>XXXXXX" file, deleted on failure, on destruction and (tracked)
// on SIGINT and SIGTERM.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the file in folder, open for reading and writing; false when it cannot be made.
    bool Create(const std::string& folder, const std::string& prefix);
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // A path that opens the file (its name, or /proc/self/fd/N while it has none).
    const std::string& Path() const { return path_; }
    bool Unnamed() const { return unnamed_; }
    // Gives the complete file the name target, in target's folder, which must be
    // the folder it was made in: a new name, or in place of an existing file in
    // one rename. The caller has put the data on the disk. On failure target is
    // as it was and the file stays pending.
    bool Link(const std::string& target);
    // Deletes the pending file (closes it; a named one is removed).
    void Discard();
    // The system's error number of the last Create or Link that failed (EACCES, ENOENT, ...).
    int Error() const { return error_; }

private:
    bool Failed(int error) {
        error_ = error;
        return false;
    }

    int fd_ = -1;
    int error_ = 0;
    bool unnamed_ = false;
    std::string path_;
    std::string folder_, prefix_;
};

// Deletes the file when it goes out of scope, unless it was kept: a failure
// anywhere on the way leaves no temporary file behind. The file is tracked
// for the signal handlers from the start; one that is kept stays tracked
// until its new owner removes it with RemoveTempFile.
class TempFileGuard {
public:
    TempFileGuard() = default;
    explicit TempFileGuard(std::string path) : path_(std::move(path)) {
        if (!path_.empty()) TrackTempFile(path_);
    }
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
// The path a replacement really writes: symbolic links followed, so that a
// link stays and its target gets the new content; for a file that does not
// exist yet, its folder resolved and its name kept; the path itself when
// even that fails.
std::string ResolveTarget(const std::string& path);
