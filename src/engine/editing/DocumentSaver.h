#pragma once

// Writes documents and ranges to files (filled in with saving).
class DocumentSaver {
public:
    DocumentSaver() = default;
    DocumentSaver(const DocumentSaver&) = delete;
    DocumentSaver& operator=(const DocumentSaver&) = delete;
};
