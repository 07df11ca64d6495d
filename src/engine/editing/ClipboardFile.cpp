#include "engine/editing/ClipboardFile.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "document/Document.h"
#include "engine/common/InputFile.h"
#include "engine/common/OutputFile.h"
#include "engine/common/TempFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourceRegistry.h"

void ClipboardFile::Set(const std::string& path) {
    Clear();
    path_ = path;
}

void ClipboardFile::Clear() {
    if (!path_.empty()) RemoveTempFile(path_);
    path_.clear();
}

TempFile ClipboardFile::CopyOut() const {
    if (path_.empty()) return TempFile();
    InputFile in;
    if (!in.Open(path_)) return TempFile();
    TempFile copy = CreateTempFile(TempFolder(), "QIC", TempName::kNow);
    if (copy.Empty()) return copy;
    OutputFile out(copy.Path());
    std::vector<uint8_t> buffer(1 << 20);
    for (int64_t at = 0;;) {
        const int64_t got = in.ReadAt(buffer.data(), static_cast<int64_t>(buffer.size()), at);
        if (got < 0) return TempFile();
        if (got == 0) break;
        if (!out.Write(buffer.data(), static_cast<size_t>(got))) return TempFile();
        at += got;
    }
    if (!out.Close()) return TempFile();
    return copy;
}

bool CopyToClipboard(ClipboardFile& clipboard, DocumentSaver& saver, Document* document, int64_t position,
                     int64_t length) {
    // A negative range would reach the saver as "no range" and write the
    // whole document over its own file: refuse it here.
    if (!document || position < 0 || length < 0) return false;
    const int64_t duration = document->GetDuration();
    if (position > duration) return false;
    if (length == 0 || position == duration) return true;
    TempFile file = CreateTempFile(TempFolder(), "QIC", TempName::kNow);
    if (file.Empty()) return false;
    SaveOptions options;
    options.toTemp = false;
    options.writeTags = false;
    options.replaceFile = false;
    options.releaseSources = false;
    options.rangeStart = position;
    options.rangeLength = length;
    options.targetPath = file.Path();
    if (!saver.Save(document, options, nullptr)) return false;
    clipboard.Set(file.Keep());
    return true;
}

namespace {
std::string VersionMessage(const FormatInfo& from, const FormatInfo& to) {
    char text[256];
    std::snprintf(text, sizeof text, clipboard_text::kVersions, from.versionText.c_str(), from.layer,
                  to.versionText.c_str(), to.layer);
    return text;
}
}  // namespace

std::string PasteFromClipboard(ClipboardFile& clipboard, SourceRegistry& registry, Document* document, int64_t position,
                               int64_t& newPosition) {
    if (!clipboard.HasData() || !document) return clipboard_text::kCannotPaste;
    TempFile copy = clipboard.CopyOut();
    if (copy.Empty()) return clipboard_text::kCannotPaste;
    IFormatController* source = registry.Open(copy.Path(), nullptr);
    if (!source) return clipboard_text::kCannotPaste;
    // From here the registry deletes the private copy whenever it lets the source go.
    source->SetTemporary(true);
    copy.Keep();

    const FormatInfo& pasted = *source->GetInfo();
    const FormatInfo& target = document->GetInfo();
    std::string refusal;
    if (pasted.kind != target.kind)
        refusal = pasted.kind == kKindMpeg ? clipboard_text::kMp3ToWav : clipboard_text::kWavToMp3;
    else if (pasted.kind == kKindMpeg && (pasted.versionText != target.versionText || pasted.layer != target.layer))
        refusal = VersionMessage(pasted, target);
    // A silent frame that only carries the reservoir of the first frame is not part of the fragment.
    const int64_t skip = CarrierMs(source);
    if (refusal.empty() && pasted.durationMs - skip <= 0)
        refusal = clipboard_text::kCannotPaste;  // nothing to insert, and nothing would hold the source
    if (!refusal.empty()) {
        registry.Release(source);
        return refusal;
    }
    const int64_t duration = pasted.durationMs - skip;
    document->InsertSegment(position, source, skip, duration, true);
    newPosition = position + duration;
    return std::string();
}
