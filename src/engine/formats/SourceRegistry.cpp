#include "engine/formats/SourceRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/common/InputFile.h"
#include "engine/common/TempFile.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/WavParser.h"

SourceRegistry::~SourceRegistry() {
    // Release in reverse order of addition so temporary files go with their controllers.
    while (!controllers_.empty()) Release(controllers_.back().get());
}

IFormatController* SourceRegistry::Find(const std::string& path) const {
    for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it)
        if ((*it)->GetInfo()->path == path) return it->get();
    return nullptr;
}

std::unique_ptr<IFormatController> SourceRegistry::MakeController(FormatKind kind) {
    switch (kind) {
        case kKindWave:
            return std::make_unique<WavParser>();
        case kKindMpeg:
            return std::make_unique<Mp3Controller>();
        default:
            return nullptr;
    }
}

IFormatController* SourceRegistry::Open(const std::string& path, IProgress* progress) {
    if (IFormatController* found = Find(path)) return found;
    return OpenNew(path, progress);
}

IFormatController* SourceRegistry::OpenNew(const std::string& path, IProgress* progress) {
    std::unique_ptr<IFormatController> controller = MakeController(DetectKind(path));
    if (!controller || !controller->Open(path, preDecoding_, progress)) return nullptr;
    controllers_.push_back(std::move(controller));
    return controllers_.back().get();
}

IFormatController* SourceRegistry::Create(FormatKind kind) {
    std::unique_ptr<IFormatController> controller = MakeController(kind);
    if (!controller) return nullptr;
    controllers_.push_back(std::move(controller));
    return controllers_.back().get();
}

void SourceRegistry::Release(IFormatController* controller) {
    auto it =
        std::find_if(controllers_.begin(), controllers_.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == controllers_.end()) return;
    std::string temporaryPath;
    if ((*it)->GetInfo()->temporary) temporaryPath = (*it)->GetInfo()->path;
    controllers_.erase(it);  // destroys the controller, which closes its file
    if (!temporaryPath.empty()) RemoveTempFile(temporaryPath);
}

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
    unsigned char head[15];
    if (!in.Open(path) || in.ReadAt(head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) return kKindNone;
    FormatKind kind;
    if (std::memcmp(head, "RIFF", 4) == 0)
        kind = std::memcmp(head + 8, "WAVEfmt", 7) == 0 ? kKindWave : kKindNone;
    else if ((head[0] == 0xFF && head[1] >= 0xE0) || std::memcmp(head, "ID3", 3) == 0)
        kind = kKindMpeg;
    else
        kind = kKindNone;
    return kind == kKindNone ? KindFromExtension(path) : kind;
}
