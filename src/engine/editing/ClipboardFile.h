#pragma once
#include <cstdint>
#include <string>

#include "engine/common/TempFile.h"

class Document;
class DocumentSaver;
class SourceRegistry;

// The program's own clipboard of audio fragments: a complete audio file in
// the temporary folder ("QIC" prefix) that holds the last copied fragment.
// The system clipboard is not used. The file belongs to the clipboard: it is
// deleted when a new copy replaces it and when the clipboard is destroyed at
// the end of the program. GUI thread only.
class ClipboardFile {
public:
    ClipboardFile() = default;
    ~ClipboardFile() { Clear(); }
    ClipboardFile(const ClipboardFile&) = delete;
    ClipboardFile& operator=(const ClipboardFile&) = delete;

    bool HasData() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // Clear(), then take over path.
    void Set(const std::string& path);
    // Deletes the file, if any; the clipboard is empty afterwards.
    void Clear();
    // A private copy of the clipboard file in a new "QIC" temporary file, for
    // one paste; Empty() when there is nothing to copy or the copy fails.
    TempFile CopyOut() const;

private:
    std::string path_;
};

// Copy and Cut: writes the document range [position, position + length) to a
// new clipboard file. A length of 0, or a position at the end, copies nothing
// and succeeds (the clipboard keeps what it had); a position or length below
// 0, a position past the end or a failed save fail and also leave it as it was.
bool CopyToClipboard(ClipboardFile& clipboard, DocumentSaver& saver, Document* document, int64_t position,
                     int64_t length);

// Paste: inserts a private copy of the clipboard's fragment at position, as a
// temporary source (deleted with its last reference) with a "Paste" undo
// step; newPosition is set to the end of the pasted stretch. Empty on
// success, else the message to show.
std::string PasteFromClipboard(ClipboardFile& clipboard, SourceRegistry& registry, Document* document, int64_t position,
                               int64_t& newPosition);

namespace clipboard_text {
constexpr const char* kCannotPaste = "Unable to paste data from the clipboard.";
constexpr const char* kMp3ToWav = "Unable to paste MP3 data to WAV file.";
constexpr const char* kWavToMp3 = "Unable to paste WAV data to MP3 file.";
constexpr const char* kVersions = "Unable to paste MPEG %s Layer %d data to MPEG %s Layer %d file.";
}  // namespace clipboard_text
