#include "engine/editing/Splitter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/formats/FormatInfo.h"

std::string MakePartName(const std::string& displayName, int partNumber) {
    if (displayName.empty() || partNumber < 0) return std::string();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", partNumber);
    const std::string::size_type dot = displayName.find_last_of('.');
    if (dot == std::string::npos) return displayName + number;
    return displayName.substr(0, dot) + "-" + number + displayName.substr(dot);
}

std::string MakePartPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {
void CloseOpen(DocumentServices& services, const OpenDocumentHooks* hooks, Document* document) {
    if (hooks && hooks->close)
        hooks->close(document);
    else
        services.CloseDocument(document);
}

bool Reopen(DocumentServices& services, const OpenDocumentHooks* hooks, const std::string& path) {
    if (hooks && hooks->reopen) return hooks->reopen(path);
    Document* again = services.OpenDocument(path, nullptr);
    if (again && again->Segments().empty()) {
        services.CloseDocument(again);
        return false;
    }
    return again != nullptr;
}
}  // namespace

bool PlanSplit(const Document& document, std::vector<int64_t> cutLines, const std::string& folder,
               std::vector<SplitPart>& parts) {
    parts.clear();
    if (cutLines.empty()) return false;
    const int64_t duration = document.GetDuration();
    for (int64_t& c : cutLines) c = std::clamp<int64_t>(c, 0, duration);
    std::sort(cutLines.begin(), cutLines.end());
    cutLines.push_back(duration);

    int64_t previous = 0;
    int k = 1;
    for (int64_t c : cutLines) {
        SplitPart part;
        part.start = previous;
        part.length = c - previous;
        // Two cut lines at one place (or closer than a frame), or one at the
        // end, leave a stretch of nothing: a part file that plays nothing
        // helps no one.
        if (part.length <= 0) continue;
        previous = c;
        if (!DocumentSaver::RangeHoldsAudio(document, part.start, part.length)) {
            part.outcome = SplitPart::Outcome::kNoAudio;
        } else {
            const std::string name = MakePartName(document.GetName(), k++);
            if (name.empty()) {
                parts.clear();
                return false;
            }
            part.path = MakePartPath(folder, name);
        }
        parts.push_back(std::move(part));
    }
    return true;
}

bool SplitDocument(DocumentServices& services, DocumentList& documents, Document* document,
                   std::vector<int64_t> cutLines, const std::string& folder, std::vector<SplitPart>& parts,
                   IProgress* progress, const OpenDocumentHooks* hooks) {
    parts.clear();
    if (!document || !PlanSplit(*document, std::move(cutLines), folder, parts)) return false;
    for (SplitPart& part : parts) {
        if (part.outcome != SplitPart::Outcome::kPlanned) continue;
        Document* open = documents.FindByPath(part.path);
        if (open == document) {
            // The document would be closed under its own split.
            part.outcome = SplitPart::Outcome::kSkipped;
            continue;
        }
        if (open) CloseOpen(services, hooks, open);
        const bool written = services.SaveRangeAs(document, part.start, part.length, part.path, progress);
        if (open) Reopen(services, hooks, part.path);
        if (written)
            part.outcome = open ? SplitPart::Outcome::kReopened : SplitPart::Outcome::kWritten;
        else
            part.outcome = services.RangeDeclined() ? SplitPart::Outcome::kDeclined : SplitPart::Outcome::kFailed;
    }
    return true;
}

std::vector<std::string> WrittenParts(const std::vector<SplitPart>& parts) {
    std::vector<std::string> paths;
    for (const SplitPart& part : parts)
        if (part.outcome == SplitPart::Outcome::kWritten) paths.push_back(part.path);
    return paths;
}

std::vector<int64_t> CutLinesByCount(int64_t duration, int64_t count) {
    std::vector<int64_t> lines;
    if (count <= 1 || duration <= 0) return lines;
    const int64_t step = duration / count;
    if (step < 1) return lines;
    // Exactly count parts: the last one takes what the division left over.
    for (int64_t k = 1; k < count; ++k) lines.push_back(k * step);
    return lines;
}

std::vector<int64_t> CutLinesByTime(int64_t duration, int64_t interval) {
    std::vector<int64_t> lines;
    if (interval <= 0 || duration <= 0) return lines;
    for (int64_t at = interval; at <= duration; at += interval) lines.push_back(at);
    return lines;
}

std::vector<int64_t> CutLinesBySize(int64_t duration, int64_t fileSize, int64_t megabytes) {
    std::vector<int64_t> lines;
    if (megabytes <= 0 || fileSize <= 0 || duration <= 0) return lines;
    const __int128 wide = static_cast<__int128>(duration) * megabytes * 1024 * 1024 / fileSize;
    if (wide < 1 || wide >= duration) return lines;
    const int64_t step = static_cast<int64_t>(wide);
    for (int64_t at = step; at < duration; at += step) lines.push_back(at);
    return lines;
}

// ---------------------------------------------------------------- joining

bool CollectJoinList(const std::vector<Document*>& listed, IUserPrompt& prompt, std::vector<Document*>& joinList) {
    joinList.clear();
    if (listed.empty()) return false;
    const Document* reference = listed.front();
    if (!reference) {
        prompt.ShowMessage(join_text::kNoInformation, "Message");
        return false;
    }
    const FormatInfo& ref = reference->GetInfo();
    for (Document* d : listed) {
        if (!d) {
            prompt.ShowMessage(join_text::kNoInformation, "Message");
            continue;
        }
        const FormatInfo& info = d->GetInfo();
        if (info.kind != ref.kind) {
            prompt.ShowMessage(join_text::kSameFormat, "Message");
            joinList.clear();
            return false;
        }
        if (info.kind == kKindMpeg && (info.versionText != ref.versionText || info.layer != ref.layer)) {
            char text[256];
            std::snprintf(text, sizeof text, join_text::kDifferentFormats, ref.versionText.c_str(), ref.layer,
                          info.versionText.c_str(), info.layer);
            prompt.ShowMessage(text, "Message");
            joinList.clear();
            return false;
        }
        if (info.kind == kKindMpeg && (info.sampleRate != ref.sampleRate || info.channels != ref.channels)) {
            auto layout = [](const FormatInfo& i) { return i.channels == 1 ? "mono" : "stereo"; };
            char text[1024];
            std::snprintf(text, sizeof text, join_text::kDifferentStreams, reference->GetName().c_str(), ref.sampleRate,
                          layout(ref), d->GetName().c_str(), info.sampleRate, layout(info));
            prompt.ShowMessage(text, "Message");
            joinList.clear();
            return false;
        }
        joinList.push_back(d);
    }
    return !joinList.empty();
}

bool JoinDocuments(DocumentServices& services, DocumentList& documents, std::vector<Document*> joinList,
                   const std::string& output, IProgress* progress, bool* reopened, const OpenDocumentHooks* hooks) {
    if (reopened) *reopened = false;
    Document* open = documents.FindByPath(output);
    if (open) {
        joinList.erase(std::remove(joinList.begin(), joinList.end(), open), joinList.end());
        CloseOpen(services, hooks, open);
    }
    const bool ok = services.Join(joinList, output, progress);
    if (open && Reopen(services, hooks, output) && reopened) *reopened = true;
    return ok;
}
