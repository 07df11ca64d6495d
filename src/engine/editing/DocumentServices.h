// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/Progress.h"
#include "engine/formats/SourcePtr.h"

class Document;
class DocumentList;
class DocumentSaver;
struct FormatInfo;
struct GainPlan;
class IFormatController;
class IUserPrompt;
class SourceRegistry;

// The document services of the application, built on the document list, the
// source registry and the saver: what the main window, splitting, joining and
// recording call. The application object owns one. GUI thread only.
class DocumentServices {
public:
    // How closing a document reaches the recorder (which lives outside the engine).
    struct RecordingLink {
        std::function<IFormatController*()> currentSource;  // null when not recording
        std::function<void()> stop;
    };

    DocumentServices(DocumentList& documents, SourceRegistry& registry, DocumentSaver& saver, IUserPrompt& prompt);
    void SetRecordingLink(RecordingLink link) { recording_ = std::move(link); }

    // The document for path (the open one, or a new one with one segment over
    // the whole file, named after the file). A new document whose file cannot
    // be opened comes back empty: the caller closes it and reports.
    Document* OpenDocument(const std::string& path, IProgress* progress);
    // Stops a recording that writes into one of the document's sources, then closes it.
    void CloseDocument(Document* document);
    // Saves the document over its own file and reopens it there.
    bool SaveDocument(Document* document, IProgress* progress);
    // Writes a document range to path (empty: a new "ZOKA" temporary file).
    // An existing file is replaced only after the user agrees, and only once
    // the new file is complete; a failed save leaves it as it was.
    // With a gain plan (positions within the range), the gain is made on the
    // way; its refusal is in gain->failure. The file gets the document's tag
    // texts, or those of tags when given, and the chapters of the range.
    bool SaveRangeAs(Document* document, int64_t position, int64_t length, const std::string& path, IProgress* progress,
                     GainPlan* gain = nullptr, const FormatInfo* tags = nullptr);
    // The path SaveRangeAs wrote last (the temporary name when it made one).
    const std::string& LastRangePath() const { return lastRangePath_; }
    // Whether SaveRangeAs last wrote nothing because the user declined to replace the file.
    bool RangeDeclined() const { return rangeDeclined_; }
    // Writes every segment of the documents, in order, into one file, with
    // the chapters of each.
    bool Join(const std::vector<Document*>& documents, const std::string& path, IProgress* progress);
    // The document playing a growing recording gets one segment over all of
    // the recording so far.
    void FollowRecording(const SourcePtr& source);

    static constexpr const char* kReplaceQuestion =
        "The file %s already exists. Do you want to replace the existing file?";

private:
    DocumentList& documents_;
    SourceRegistry& registry_;
    DocumentSaver& saver_;
    IUserPrompt& prompt_;
    RecordingLink recording_;
    std::string lastRangePath_;
    bool rangeDeclined_ = false;
};
