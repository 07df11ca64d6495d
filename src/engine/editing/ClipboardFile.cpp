// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/ClipboardFile.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "document/Document.h"
#include "engine/common/TempFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourceRegistry.h"

void ClipboardFile::Set(const std::string& path, bool carrier) {
    Clear();
    path_ = path;
    carrier_ = carrier;
}

void ClipboardFile::Clear() {
    // An opened fragment is a temporary source: its file goes with its last holder.
    if (source_)
        source_.reset();
    else if (!path_.empty())
        RemoveTempFile(path_);
    path_.clear();
}

SourcePtr ClipboardFile::Source(SourceRegistry& registry) {
    if (!source_ && !path_.empty()) {
        source_ = registry.Open(path_, nullptr);
        if (source_) source_->SetTemporary(true);
    }
    return source_;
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
    options.rangeStart = position;
    options.rangeLength = length;
    options.targetPath = file.Path();
    if (!saver.Save(document, options, nullptr)) return false;
    clipboard.Set(file.Keep(), !saver.LastMpegLayout().repair.lead.empty());
    return true;
}

namespace {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string ChannelsText(int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + "-channel";
}

std::string SamplesText(const FormatInfo& info) {
    return std::to_string(info.bitsPerSample) + (info.formatTag == 3 ? "-bit float" : "-bit integer");
}

// Why the pasted fragment cannot join the document's stream; empty when it can.
std::string Refusal(const FormatInfo& pasted, const Document& document) {
    const FormatInfo& info = document.GetInfo();
    if (pasted.kind != info.kind)
        return pasted.kind == kKindMpeg ? clipboard_text::kMp3ToWav : clipboard_text::kWavToMp3;
    FormatInfo target = info;
    if (info.kind == kKindWave && !document.GetCommonFormat(target)) target = info;
    if (pasted.kind == kKindMpeg && (pasted.versionText != target.versionText || pasted.layer != target.layer))
        return Format(clipboard_text::kVersions, pasted.versionText.c_str(), pasted.layer, target.versionText.c_str(),
                      target.layer);
    if (pasted.sampleRate != target.sampleRate)
        return Format(clipboard_text::kRates, pasted.sampleRate, target.sampleRate);
    if (pasted.channels != target.channels)
        return Format(clipboard_text::kChannels, ChannelsText(pasted.channels).c_str(),
                      ChannelsText(target.channels).c_str());
    // Integer samples widen exactly into a wider document; float and integer never convert exactly.
    if (pasted.kind == kKindWave && (pasted.formatTag == 3) != (target.formatTag == 3))
        return Format(clipboard_text::kSamples, SamplesText(pasted).c_str(), SamplesText(target).c_str());
    return std::string();
}

}  // namespace

std::string PasteFromClipboard(ClipboardFile& clipboard, SourceRegistry& registry, Document* document, int64_t position,
                               int64_t& newPosition) {
    if (!clipboard.HasData() || !document) return clipboard_text::kCannotPaste;
    const SourcePtr source = clipboard.Source(registry);
    if (!source)
        return registry.LastOpenFailed() == SourceRegistry::OpenFailure::kTooManyFiles ? SourceRegistry::kTooManyFiles
                                                                                       : clipboard_text::kCannotPaste;
    const FormatInfo& pasted = *source->GetInfo();
    const std::string refusal = Refusal(pasted, *document);
    if (!refusal.empty()) return refusal;
    // The silent frame the copy put in front to carry the first frame's
    // reservoir is not part of the fragment. (A copy that starts with a frame
    // of that kind which the document played, as a file saved with one holds,
    // keeps it: it is audio of the range.)
    const int64_t skip = clipboard.StartsWithCarrier() ? CarrierMs(source.get()) : 0;
    const int64_t duration = pasted.durationMs - skip;
    if (duration <= 0) return clipboard_text::kCannotPaste;
    document->InsertSegment(position, source, skip, duration, true);
    newPosition = position + duration;
    return std::string();
}
