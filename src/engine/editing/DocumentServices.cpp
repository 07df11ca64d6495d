// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/DocumentServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/TempFile.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// Opens, closes, saves, splits off and joins documents by combining the document list, the source
// registry and the saver. SaveRangeAs and Join share one pattern: build a short-lived document
// over the same sources, give it chapters, hand it to the saver's SaveCore with file replacement
// off, and close it whether or not the save worked. A running recording is reached through the two
// callbacks of the recording link, which CloseDocument consults before a document goes away.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

DocumentServices::DocumentServices(DocumentList& documents, SourceRegistry& registry, DocumentSaver& saver,
                                   IUserPrompt& prompt)
    : documents_(documents), registry_(registry), saver_(saver), prompt_(prompt) {}

Document* DocumentServices::OpenDocument(const std::string& path, IProgress* progress) {
    Document* document = documents_.Open(path);
    // A document that already has segments is returned as it stands, so opening the same path
    // twice neither adds the audio again nor disturbs edits.
    if (!document || path.empty() || !document->Segments().empty()) return document;
    const SourcePtr source = registry_.Open(path, progress);
    if (source) {
        document->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
        document->SetName(FileNameOf(path));
    }
    return document;
}

void DocumentServices::CloseDocument(Document* document) {
    if (!document) return;
    // Calling an empty std::function throws, so both callbacks are tested first. The recording
    // stops before the close, while the document still holds the source being written.
    if (recording_.currentSource && recording_.stop) {
        IFormatController* recorded = recording_.currentSource();
        if (recorded && document->Uses(recorded)) recording_.stop();
    }
    documents_.Close(document);
}

bool DocumentServices::SaveDocument(Document* document, IProgress* progress) {
    return saver_.Save(document, SaveOptions(), progress);
}

bool DocumentServices::SaveRangeAs(Document* document, int64_t position, int64_t length, const std::string& path,
                                   IProgress* progress, GainPlan* gain, const FormatInfo* tags) {
    rangeDeclined_ = false;
    if (!document) return false;
    std::string output = path;
    TempFile temporary;  // a new file of the system's temporary folder when no path is given
    if (output.empty()) {
        temporary = CreateTempFile(TempFolder(), "ZOKA", TempName::kNow);
        output = temporary.Path();
    } else if (Exists(output)) {
        std::string question = kReplaceQuestion;
        // The text of kReplaceQuestion must keep its "%s": without it find returns npos and
        // replace throws.
        question.replace(question.find("%s"), 2, output);
        if (!prompt_.AskYesNo(question, "Corvella")) {
            rangeDeclined_ = true;
            return false;
        }
        // The old file stays until the new one is complete and takes its place.
    }
    // Set before the save, so it names the attempted output even when the save fails; a declined
    // question leaves the earlier path.
    lastRangePath_ = output;
    Document* range = documents_.Create(output);
    for (const Segment& s : document->GetSegmentsInRange(position, length))
        range->AppendSegment(s.source, s.start, s.length, false);
    range->CopyTags(tags ? *tags : document->GetInfo());
    range->SetChapters(document->ChaptersInRange(position, length));
    bool ok = saver_.SaveCore(range, false, true, false, progress, gain);
    documents_.Close(range);
    // The caller's from now on: no signal handler deletes it.
    if (ok && !temporary.Empty()) UntrackTempFile(temporary.Keep());
    return ok;
}

bool DocumentServices::Join(const std::vector<Document*>& documents, const std::string& path, IProgress* progress) {
    if (documents.empty() || path.empty()) return false;
    Document* joined = documents_.Create(path);
    // Each file's chapters go along, after the files before it.
    ChapterList chapters;
    for (Document* d : documents) {
        // The offset is the joined duration so far, so this must run before the document's own
        // segments are appended. After a first file of 60000 ms, the second file's chapters are
        // appended with the offset 60000.
        chapters.Append(d->Chapters(), joined->GetDuration());
        for (const Segment& s : d->Segments())
            if (s.source && s.start >= 0 && s.length > 0) joined->AppendSegment(s.source, s.start, s.length, false);
    }
    joined->SetChapters(chapters.Items());
    joined->SetPath(path);
    bool ok = saver_.SaveCore(joined, false, true, false, progress);
    documents_.Close(joined);
    return ok;
}

void DocumentServices::FollowRecording(const SourcePtr& source) {
    if (!source) return;
    for (int i = 0; i < documents_.Count(); ++i) {
        Document* d = documents_.At(i);
        if (!d->Uses(source.get())) continue;
        // The name is kept aside and put back, so it survives the exchange of the segments. The
        // caller's source pointer keeps the recording open while the document has none.
        std::string name = d->GetName();
        d->ClearSegments();
        d->AppendSegment(source, 0, source->GetInfo()->durationMs, false);
        d->SetName(name);
        // The first document found using the source is the one updated; the search ends there.
        return;
    }
}
