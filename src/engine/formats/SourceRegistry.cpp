// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/SourceRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/common/InputFile.h"
#include "engine/common/TempFile.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/WavParser.h"

// Which file a source read: the same path may name another file after a
// save replaced it, or the same file with other content after a change in place.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;

    // Returns true unconditionally, so that StampOf can end its chain of checks with this call.
    static bool Of(const struct stat& st, FileStamp& out) {
        out.device = st.st_dev;
        out.inode = st.st_ino;
        out.size = st.st_size;
        out.modifiedSeconds = st.st_mtim.tv_sec;
        out.modifiedNanoseconds = st.st_mtim.tv_nsec;
        return true;
    }
    // Paths take no part: two names of one file (a hard link, or a symbolic link followed by stat)
    // compare equal, and so can share one source.
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedSeconds == o.modifiedSeconds &&
               modifiedNanoseconds == o.modifiedNanoseconds;
    }
};

// State owned jointly by the registry and by the deleter of each source, so a source that outlives
// the registry still finds the lock and the flag its release needs.
struct SourceRegistry::Shared {
    struct Entry {
        // Weak, so that being listed here does not keep a source open; lock() fails once the last
        // holder has let go.
        std::weak_ptr<IFormatController> source;
        bool shareable = false;
        FileStamp stamp;
    };
    const std::thread::id home = std::this_thread::get_id();
    std::vector<Entry> entries;  // in order of making; only the registry's thread touches it

    std::mutex mutex;                          // guards what follows
    // Raw pointers this list owns: their reference counts are already at zero, so dropping one
    // without Close would leak the controller and leave its temporary file behind.
    std::vector<IFormatController*> deferred;  // let go on another thread, closed on home's next call
    bool registryGone = false;

    // Destroys the controller (which closes its file), then deletes the file
    // when it was temporary.
    static void Close(IFormatController* controller) {
        // Copied before the delete, since the path belongs to the controller's own info.
        std::string temporaryPath;
        if (controller->GetInfo()->temporary) temporaryPath = controller->GetInfo()->path;
        delete controller;
        if (!temporaryPath.empty()) RemoveTempFile(temporaryPath);
    }

    // Runs as the deleter of every adopted source. On the home thread it closes at once; elsewhere
    // it queues the controller, unless the registry is gone and nobody would empty the queue, in
    // which case the releasing thread closes it.
    void Release(IFormatController* controller) {
        if (std::this_thread::get_id() != home) {
            std::lock_guard<std::mutex> guard(mutex);
            if (!registryGone) {
                deferred.push_back(controller);
                return;
            }
        }
        Close(controller);
    }

    // Swaps the queue out under the lock and closes outside it, so other threads can go on
    // releasing sources while files are closed and deleted.
    void CloseDeferred() {
        std::vector<IFormatController*> closing;
        {
            std::lock_guard<std::mutex> guard(mutex);
            closing.swap(deferred);
        }
        for (IFormatController* c : closing) Close(c);
    }

    void Prune() {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.source.expired(); }),
                      entries.end());
    }
};

SourceRegistry::SourceRegistry() : shared_(std::make_shared<Shared>()) {}

SourceRegistry::~SourceRegistry() {
    {
        // The flag is set under the same lock that Release queues under: a release that came
        // earlier is in the queue drained below, a later one closes its controller itself.
        // Draining before setting the flag could strand a controller queued in between.
        std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->registryGone = true;
    }
    shared_->CloseDeferred();
    // A weak reference keeps its source's control block, and with it the
    // deleter's hold on Shared: dropped here, or Shared would hold itself.
    std::vector<Shared::Entry> entries;
    entries.swap(shared_->entries);
}

namespace {

bool StampOf(const std::string& path, FileStamp& stamp) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && FileStamp::Of(st, stamp);
}

std::unique_ptr<IFormatController> MakeController(FormatKind kind) {
    switch (kind) {
        case kKindWave:
            return std::make_unique<WavParser>();
        case kKindMpeg:
            return std::make_unique<Mp3Controller>();
        default:
            return nullptr;
    }
}

}  // namespace

// The path serves only to get the stamp, so a source opened under another name of the same file is
// found too. The search runs backwards, so the newest match wins; one whose last holder has just
// let go fails to lock, and the search goes on to older entries.
SourcePtr SourceRegistry::Find(const std::string& path) const {
    shared_->CloseDeferred();
    FileStamp stamp;
    if (path.empty() || !StampOf(path, stamp)) return nullptr;
    for (auto it = shared_->entries.rbegin(); it != shared_->entries.rend(); ++it)
        if (it->shareable && it->stamp == stamp)
            if (SourcePtr source = it->source.lock()) return source;
    return nullptr;
}

SourcePtr SourceRegistry::Adopt(std::unique_ptr<IFormatController> controller, bool shareable, const FileStamp* stamp) {
    std::shared_ptr<Shared> shared = shared_;
    // The deleter captures Shared rather than the registry, which may be destroyed before the last
    // holder lets go.
    SourcePtr source(controller.release(), [shared](IFormatController* c) { shared->Release(c); });
    Shared::Entry entry;
    entry.source = source;
    // Without a stamp an entry is not shareable, so its default stamp is never compared.
    entry.shareable = shareable && stamp;
    if (stamp) entry.stamp = *stamp;
    shared_->Prune();
    shared_->entries.push_back(std::move(entry));
    return source;
}

SourcePtr SourceRegistry::Open(const std::string& path, IProgress* progress) { return OpenFile(path, progress, true); }

SourcePtr SourceRegistry::OpenNew(const std::string& path, IProgress* progress) {
    return OpenFile(path, progress, false);
}

SourcePtr SourceRegistry::OpenFile(const std::string& path, IProgress* progress, bool share) {
    shared_->CloseDeferred();
    // Stands for every early return below, except where running out of descriptors is recognised.
    lastFailure_ = OpenFailure::kCannotOpen;
    // The stamp is taken before the controller reads the file: should the file
    // be replaced meanwhile, the source is merely never shared, where a stamp
    // taken afterwards could share old content under the new file's stamp.
    FileStamp stamp;
    {
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOCTTY keeps a
        // terminal from becoming the controlling one; fstat then turns both away. The probe closes
        // at the end of this scope, so it takes no descriptor while the controller opens the file.
        UniqueFd probe = OpenFd(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (!probe.Valid()) {
            if (OutOfDescriptors(errno)) lastFailure_ = OpenFailure::kTooManyFiles;
            return nullptr;
        }
        if (::fstat(probe.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        FileStamp::Of(st, stamp);
    }
    // OpenNew skips this lookup, yet its source is adopted as shareable: a later Open of the
    // unchanged file returns that one, being the newest.
    if (share) {
        for (auto it = shared_->entries.rbegin(); it != shared_->entries.rend(); ++it)
            if (it->shareable && it->stamp == stamp)
                if (SourcePtr source = it->source.lock()) {
                    lastFailure_ = OpenFailure::kNone;
                    return source;
                }
    }
    std::unique_ptr<IFormatController> controller = MakeController(DetectKind(path));
    if (!controller) return nullptr;
    // Cleared so that a value left by an earlier call is not mistaken for the reason this Open
    // failed.
    errno = 0;
    if (!controller->Open(path, preDecoding_, progress)) {
        if (OutOfDescriptors(errno)) lastFailure_ = OpenFailure::kTooManyFiles;
        return nullptr;
    }
    lastFailure_ = OpenFailure::kNone;
    return Adopt(std::move(controller), true, &stamp);
}

// The new controller has no file read into it yet, hence no stamp: neither Find nor Open will hand
// it out.
SourcePtr SourceRegistry::Create(FormatKind kind) {
    shared_->CloseDeferred();
    std::unique_ptr<IFormatController> controller = MakeController(kind);
    if (!controller) return nullptr;
    return Adopt(std::move(controller), false, nullptr);
}

// In order of making. The returned pointers hold their sources open for as long as the caller
// keeps the vector.
std::vector<SourcePtr> SourceRegistry::Sources() const {
    shared_->CloseDeferred();
    std::vector<SourcePtr> alive;
    for (const Shared::Entry& e : shared_->entries)
        if (SourcePtr source = e.source.lock()) alive.push_back(std::move(source));
    return alive;
}

// EMFILE is the process's own limit, ENFILE the whole system's.
bool SourceRegistry::OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Takes what follows the last dot, in any case: "a.b.MP3" gives "mp3", while "song." gives an
// empty extension and so no kind.
FormatKind SourceRegistry::KindFromExtension(const std::string& path) {
    const std::string name = FileNameOf(path);
    const std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos) return kKindNone;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (ext == "mp3") return kKindMpeg;
    if (ext == "wav" || ext == "wave") return kKindWave;
    return kKindNone;
}

FormatKind SourceRegistry::DetectKind(const std::string& path) {
    InputFile in;  // regular files only: a FIFO or device is no audio file
    // Just enough for a WAVE header's start: "RIFF" in bytes 0 to 3, a size in 4 to 7, "WAVEfmt"
    // in 8 to 14. A shorter file has no kind, whatever its extension.
    unsigned char head[15];
    if (!in.Open(path) || in.ReadAt(head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) return kKindNone;
    FormatKind kind;
    if (std::memcmp(head, "RIFF", 4) == 0)
        kind = std::memcmp(head + 8, "WAVEfmt", 7) == 0 ? kKindWave : kKindNone;
    else if ((head[0] == 0xFF && head[1] >= 0xE0) || std::memcmp(head, "ID3", 3) == 0)
        kind = kKindMpeg;
    else
        kind = kKindNone;
    // Content decides first. The extension helps where the head is not recognised, such as a RIFF
    // file with another chunk before "fmt", or an MPEG file with stray bytes ahead of its first
    // frame.
    return kind == kKindNone ? KindFromExtension(path) : kind;
}
