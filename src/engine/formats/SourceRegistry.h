// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Progress.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourcePtr.h"

struct FileStamp;

// The application's open sources. The registry makes every source and hands
// it out shared; it keeps only a weak reference to each, so a source lives
// exactly as long as something holds it: the last holder's release closes it
// and, when it is marked temporary, deletes its file.
//
// A source is a file as it was when opened: Open shares an open source only
// while the file at the path is still that file (the same device, inode, size
// and modification time). A file replaced by a save, or changed in place by
// another program, is opened anew, while the older holders keep reading the
// data they had (an open descriptor keeps a replaced file's content alive).
//
// Used on the thread that made the registry (the user-interface thread). A
// source may be let go on another thread (a playback's copy of a list): its
// closing then waits for the registry's next call on its own thread, so that
// a controller is never destroyed on a thread that may still be inside it.
class SourceRegistry {
public:
    // What the user is told when an open or a save fails for want of file descriptors.
    static constexpr const char* kTooManyFiles =
        "Too many files are open: the system lets the program open no more. Close some documents and try again.";

    SourceRegistry();
    SourceRegistry(const SourceRegistry&) = delete;
    SourceRegistry& operator=(const SourceRegistry&) = delete;
    // Sources still held elsewhere stay usable; they close with their last holder.
    ~SourceRegistry();

    // The open source of the file that is at path now, or null.
    SourcePtr Find(const std::string& path) const;
    // The open source of the file at path, or a new one opened on it; null
    // when the kind is unknown or the file cannot be opened (LastOpenFailed
    // then tells whether the process ran out of file descriptors).
    SourcePtr Open(const std::string& path, IProgress* progress);
    // A new source opened on path even when one of that file is open; later
    // Opens of the same file share it.
    SourcePtr OpenNew(const std::string& path, IProgress* progress);
    // A new, unopened controller of kind (0 WAVE, 1 MPEG), else null; never
    // shared by Open.
    SourcePtr Create(FormatKind kind);

    // The sources alive (held somewhere), and how many.
    std::vector<SourcePtr> Sources() const;
    std::size_t Count() const { return Sources().size(); }

    // Why the last Open or OpenNew gave null.
    enum class OpenFailure { kNone, kCannotOpen, kTooManyFiles };
    OpenFailure LastOpenFailed() const { return lastFailure_; }

    // Whether Open and OpenNew pre-decode an MPEG file's waveform: the editor
    // shows it at once; the command line's editing never shows it. On at first.
    void SetPreDecoding(bool on) { preDecoding_ = on; }

    // 0 WAVE, 1 MPEG or 2 from the file's first bytes, else from its extension.
    static FormatKind DetectKind(const std::string& path);
    // mp3 gives 1; wav or wave 0; anything else 2 (the extension is lower-cased first).
    static FormatKind KindFromExtension(const std::string& path);
    // Whether a failure's error number says the process or the system has no
    // file descriptor left (EMFILE, ENFILE).
    static bool OutOfDescriptors(int error);

private:
    struct Shared;  // what the sources' release needs; it outlives the registry while they live
    SourcePtr Adopt(std::unique_ptr<IFormatController> controller, bool shareable, const FileStamp* stamp);
    SourcePtr OpenFile(const std::string& path, IProgress* progress, bool share);

    std::shared_ptr<Shared> shared_;
    bool preDecoding_ = true;
    OpenFailure lastFailure_ = OpenFailure::kNone;
};
