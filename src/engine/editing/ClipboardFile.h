// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>

#include "engine/formats/SourcePtr.h"

class Document;
class DocumentSaver;
class SourceRegistry;

// The program's own clipboard of audio fragments: a complete audio file in
// the temporary folder ("QIC" prefix) that holds the last copied fragment.
// The system clipboard is not used. Every paste of one fragment shares one
// source over that file, opened at the first paste and held by the clipboard
// from then on, so a thousand pastes keep one file open, not a thousand.
// When a new copy replaces the fragment or the clipboard is destroyed, the
// file goes: at once when it was never pasted, else with the last pasted
// stretch that still uses it (the source is temporary). GUI thread only.
class ClipboardFile {
public:
    ClipboardFile() = default;
    ~ClipboardFile() { Clear(); }
    ClipboardFile(const ClipboardFile&) = delete;
    ClipboardFile& operator=(const ClipboardFile&) = delete;

    bool HasData() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // Clear(), then take over path. carrier: the save put a silent frame in
    // front that only carries the first frame's reservoir; a paste leaves it out.
    void Set(const std::string& path, bool carrier = false);
    bool StartsWithCarrier() const { return carrier_; }
    // Lets go of the file (see above); the clipboard is empty afterwards.
    void Clear();
    // The fragment as a temporary source, opened through the registry at the
    // first call; null when there is no fragment or it cannot be opened.
    SourcePtr Source(SourceRegistry& registry);

private:
    std::string path_;
    bool carrier_ = false;
    SourcePtr source_;
};

// Copy and Cut: writes the document range [position, position + length) to a
// new clipboard file. A length of 0, or a position at the end, copies nothing
// and succeeds (the clipboard keeps what it had); a position or length below
// 0, a position past the end or a failed save fail and also leave it as it was.
bool CopyToClipboard(ClipboardFile& clipboard, DocumentSaver& saver, Document* document, int64_t position,
                     int64_t length);

// Paste: inserts the clipboard's fragment at position with a "Paste" undo
// step; newPosition is set to the end of the pasted stretch. Empty on
// success, else the message to show. A fragment that would mix audio the
// document's stream cannot hold is refused, naming the difference: another
// format kind, MPEG version or layer, sample rate or channel count, or WAVE
// samples that a save could not convert exactly into the document's format
// (float and integer samples; integer widths may differ, widening is exact).
std::string PasteFromClipboard(ClipboardFile& clipboard, SourceRegistry& registry, Document* document, int64_t position,
                               int64_t& newPosition);

namespace clipboard_text {
constexpr const char* kCannotPaste = "Unable to paste data from the clipboard.";
constexpr const char* kMp3ToWav = "Unable to paste MP3 data to WAV file.";
constexpr const char* kWavToMp3 = "Unable to paste WAV data to MP3 file.";
constexpr const char* kVersions = "Unable to paste MPEG %s Layer %d data to MPEG %s Layer %d file.";
constexpr const char* kRates = "Unable to paste %d Hz data to %d Hz file.";
constexpr const char* kChannels = "Unable to paste %s data to %s file.";
constexpr const char* kSamples = "Unable to paste %s data to %s file.";
}  // namespace clipboard_text
