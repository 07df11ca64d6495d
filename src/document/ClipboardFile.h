#pragma once

// The current clipboard temporary file (filled in with clipboard transfer).
class ClipboardFile {
public:
    ClipboardFile() = default;
    ClipboardFile(const ClipboardFile&) = delete;
    ClipboardFile& operator=(const ClipboardFile&) = delete;
};
