// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cerrno>
#include <string>

#include "engine/common/FileIo.h"

// Temporary files: the new content of a user's file until it takes the
// file's place ("QIS" saves, tag rewrites, settings), and throwaway files of
// the engine ("QIG" gain fragments, "QIC" clipboard copies, "QIR" recordings).

// The system's temporary folder: $TMPDIR when set, else /tmp.
std::string TempFolder();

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

// How a temporary file is named.
enum class TempName {
    // No name at all until Link gives it its final one, where the file system
    // allows it (O_TMPFILE): not even a SIGKILL or a crash can leave it behind.
    // Elsewhere a named, tracked file as with kNow.
    kWhenComplete,
    // A "<prefix>XXXXXX" name from the start (a file handed to others by
    // name), tracked for the signal handlers.
    kNow,
};

struct ReplaceOptions;

// The one owner of a temporary file. Until it is linked to its final name or
// kept, the file is deleted on destruction and on any failure on the way
// (closed, and removed when it has a name).
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { Discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;

    // Makes the file in folder, open for reading and writing; false when it cannot be made.
    bool Create(const std::string& folder, const std::string& prefix, TempName name = TempName::kWhenComplete);
    bool IsOpen() const { return fd_.Valid(); }
    bool Empty() const { return path_.empty(); }
    int Fd() const { return fd_.Get(); }
    // A path that opens the file (its name, or /proc/self/fd/N while it has none).
    const std::string& Path() const { return path_; }
    bool Unnamed() const { return unnamed_; }
    // Gives the complete file the name target, in target's folder, which must be
    // the folder it was made in: a new name, or in place of an existing file in
    // one rename. The caller has put the data on the disk (AtomicReplace does
    // that and more). On failure target is as it was and the file stays pending.
    bool Link(const std::string& target);
    // Gives the complete file a new name of its own, "<prefix>" and six letters
    // in the folder it was made in, replacing no file: a throwaway file that is
    // handed to others by name only once it is complete. It is then a named,
    // tracked file, as one made with kNow.
    bool NameNew(const std::string& prefix);
    // From now on the named file is the caller's; returns its path. It stays
    // tracked until its new owner removes it with RemoveTempFile. A file
    // without a name cannot be kept: it is deleted and the path is empty.
    std::string Keep();
    // Deletes the file now.
    void Discard();
    // The system's error number of the last Create, Link or AtomicReplace that
    // failed (EACCES, ENOENT, ENOSPC, ...).
    int Error() const { return error_; }

private:
    friend bool AtomicReplace(TempFile& temp, const std::string& target, const ReplaceOptions& options);
    bool Failed(int error) {
        error_ = error;
        errno = error;
        return false;
    }

    UniqueFd fd_;
    int error_ = 0;
    bool unnamed_ = false;
    std::string path_;
    std::string folder_, prefix_;
};

// Makes a temporary file "<prefix>..." in folder (empty: the system's
// temporary folder); Empty() when it cannot be made.
TempFile CreateTempFile(const std::string& folder, const std::string& prefix, TempName name = TempName::kWhenComplete);

// The path a replacement really writes: symbolic links followed, so that a
// link stays and its target gets the new content; for a file that does not
// exist yet, its folder resolved and its name kept; the path itself when
// even that fails. A replacement's temporary file is made in its folder.
std::string ResolveTarget(const std::string& path);

struct ReplaceOptions {
    // The mode the file gets. -1: the mode and owner (where the system lets
    // us) of the file it replaces, or for a new file 0666 less the umask.
    int mode = -1;
};

// Puts the complete temp in place of target in one step: temp (made in the
// folder of ResolveTarget(target), so that the rename stays on one file
// system) is flushed to disk, given its mode and renamed over the resolved
// target, and the rename itself is flushed. A symbolic link stays a link: the
// file it points to is replaced. On failure (errno set) target is unchanged
// and temp still pending.
bool AtomicReplace(TempFile& temp, const std::string& target, const ReplaceOptions& options = ReplaceOptions());
