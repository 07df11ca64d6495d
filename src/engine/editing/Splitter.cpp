// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/Splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/TextUtf8.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/formats/CueSheet.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/Timeline.h"

// Lays out cut lines, turns them into a plan of part files, writes that plan, and joins documents
// into one file. Counts, intervals, sizes, chapters and cue sheets all end up as positions or
// tagged cut lines, which the planner clamps, sorts and makes into stretches with a path and an
// outcome. The split then walks the plan, writes the parts still marked planned and records what
// became of each. Splitting and joining share one order of calls around a document open at the
// target path: close it, write, open it again, through the hooks when given and else through the
// services.
std::string MakePartName(const std::string& displayName, int partNumber) {
    if (displayName.empty() || partNumber < 0) return std::string();
    char number[16];
    std::snprintf(number, sizeof number, "%02d", partNumber);
    // Only the last dot counts: "a.b.mp3" with 3 gives "a.b-03.mp3". Without a dot there is no
    // hyphen either, so "rec" gives "rec03".
    const std::string::size_type dot = displayName.find_last_of('.');
    if (dot == std::string::npos) return displayName + number;
    return displayName.substr(0, dot) + "-" + number + displayName.substr(dot);
}

// The lines carry empty tags, so parts planned from them get numbered names and keep the
// document's own tags.
std::vector<CutLine> PlainCutLines(const std::vector<int64_t>& positions) {
    std::vector<CutLine> lines;
    for (int64_t at : positions) lines.emplace_back(at);
    return lines;
}

// An empty result tells the planner to fall back to MakePartName.
std::string MakeTitledPartName(const std::string& displayName, int number, const std::string& title) {
    std::string safe;
    // The bytes must be unsigned: those of a multi-byte UTF-8 character are 0x80 and up, and as
    // negative chars they would pass for control characters and turn into '_'.
    for (unsigned char c : SanitizeUtf8(title)) {
        const bool bad = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
        safe += bad ? '_' : static_cast<char>(c);
    }
    // Names that are not names, or hide, or that some systems cut: no dots or spaces at the ends.
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
    while (!safe.empty() && (safe.front() == '.' || safe.front() == ' ')) safe.erase(0, 1);
    if (safe.empty()) return std::string();
    const std::string::size_type dot = displayName.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : displayName.substr(dot);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d - ", number);
    // A file name holds at most 255 bytes; a long title is cut at a character's edge.
    const size_t room = 255 - std::strlen(prefix) - extension.size();
    if (safe.size() > room) {
        // safe[cut] is the first byte dropped. When it is a continuation byte (10xxxxxx) its
        // character began earlier, so the cut moves back to that character's first byte. With "07
        // - " and ".mp3" the room is 246; a two-byte character at 245 and 246 moves the cut to
        // 245.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
        safe.resize(cut);
    }
    return prefix + safe + extension;
}

std::string MakePartPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {
// A hook replaces the service call, it does not add to it. After this the callers use the pointer
// only as a flag that a document was open.
void CloseOpen(DocumentServices& services, const OpenDocumentHooks* hooks, Document* document) {
    if (hooks && hooks->close)
        hooks->close(document);
    else
        services.CloseDocument(document);
}

bool Reopen(DocumentServices& services, const OpenDocumentHooks* hooks, const std::string& path) {
    if (hooks && hooks->reopen) return hooks->reopen(path);
    Document* again = services.OpenDocument(path, nullptr);
    // A document that came back without segments is closed again and counts as not opened.
    if (again && again->Segments().empty()) {
        services.CloseDocument(again);
        return false;
    }
    return again != nullptr;
}
}  // namespace

bool PlanSplit(const Document& document, const std::vector<int64_t>& cutLines, const std::string& folder,
               std::vector<SplitPart>& parts) {
    return PlanSplitByLines(document, PlainCutLines(cutLines), folder, parts);
}

// One sweep over the sorted lines: each line closes the stretch that began at the line before it.
// For 10000 ms and lines at 4000 and 7000 the parts are 0-4000, 4000-7000 and 7000-10000.
bool PlanSplitByLines(const Document& document, std::vector<CutLine> cutLines, const std::string& folder,
                      std::vector<SplitPart>& parts) {
    parts.clear();
    if (cutLines.empty()) return false;
    const int64_t duration = document.GetDuration();
    for (CutLine& c : cutLines) c.at = std::clamp<int64_t>(c.at, 0, duration);
    // Stable, because the order of lines at one position decides whose tags the part starting
    // there gets.
    std::stable_sort(cutLines.begin(), cutLines.end(), [](const CutLine& a, const CutLine& b) { return a.at < b.at; });
    // An untagged line at the end closes the last stretch, so the loop needs no special case after
    // it.
    cutLines.emplace_back(duration);

    int64_t previous = 0;
    PartTags tags;  // of the line the next part starts at
    int k = 1;
    for (const CutLine& c : cutLines) {
        SplitPart part;
        part.start = previous;
        part.length = c.at - previous;
        part.tags = tags;
        // A line at the start of a part gives it its tags, even where the part before has no length.
        tags = c.tags;
        // Two cut lines at one place (or closer than a frame), or one at the
        // end, leave a stretch of nothing: a part file that plays nothing
        // helps no one.
        if (part.length <= 0) {
            // Of several lines at one place the last one with tags wins. A plain line at 5000
            // after one titled "A" at 5000 leaves the title "A" to the part that starts there.
            if (c.tags.Empty()) tags = part.tags;
            continue;
        }
        previous = c.at;
        // The start has already moved on, so a stretch without audio is listed but not merged into
        // the next part.
        if (!DocumentSaver::RangeHoldsAudio(document, part.start, part.length)) {
            part.outcome = SplitPart::Outcome::kNoAudio;
        } else {
            // The number rises for titled parts as well. A track number replaces it only in a
            // titled name: the second part, with track 7 but no title, is still "song-02.mp3".
            const int number = k++;
            std::string name =
                MakeTitledPartName(document.GetName(), part.tags.track > 0 ? part.tags.track : number, part.tags.title);
            if (name.empty()) name = MakePartName(document.GetName(), number);
            // The plan is dropped whole, so a false return never leaves the caller with half of
            // one.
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
                   const std::vector<int64_t>& cutLines, const std::string& folder, std::vector<SplitPart>& parts,
                   IProgress* progress, const OpenDocumentHooks* hooks) {
    return SplitDocumentByLines(services, documents, document, PlainCutLines(cutLines), folder, parts, progress, hooks);
}

bool SplitDocumentByLines(DocumentServices& services, DocumentList& documents, Document* document,
                          std::vector<CutLine> cutLines, const std::string& folder, std::vector<SplitPart>& parts,
                          IProgress* progress, const OpenDocumentHooks* hooks) {
    parts.clear();
    if (!document || !PlanSplitByLines(*document, std::move(cutLines), folder, parts)) return false;
    for (SplitPart& part : parts) {
        // Parts without audio have no path and keep their outcome.
        if (part.outcome != SplitPart::Outcome::kPlanned) continue;
        // Looked up anew for each part, since closing and reopening during the loop can change
        // which documents are open.
        Document* open = documents.FindByPath(part.path);
        if (open == document) {
            // The document would be closed under its own split.
            part.outcome = SplitPart::Outcome::kSkipped;
            continue;
        }
        if (open) CloseOpen(services, hooks, open);
        // A fresh copy for each part, so one part's title or artist does not carry over to the
        // next. Fields the part leaves empty keep the document's values.
        FormatInfo tags = document->GetInfo();
        if (!part.tags.title.empty()) tags.title = part.tags.title;
        if (!part.tags.artist.empty()) tags.artist = part.tags.artist;
        if (!part.tags.album.empty()) tags.album = part.tags.album;
        if (part.tags.track > 0) tags.track = std::to_string(part.tags.track);
        const bool written =
            services.SaveRangeAs(document, part.start, part.length, part.path, progress, nullptr, &tags);
        // Done whether or not the save went through, so that a declined or failed part does not
        // cost the user the document that was open.
        if (open) Reopen(services, hooks, part.path);
        if (written)
            part.outcome = open ? SplitPart::Outcome::kReopened : SplitPart::Outcome::kWritten;
        else
            part.outcome = services.RangeDeclined() ? SplitPart::Outcome::kDeclined : SplitPart::Outcome::kFailed;
    }
    // True means the plan was worked through, not that each part was written; the outcomes tell
    // that.
    return true;
}

std::vector<std::string> WrittenParts(const std::vector<SplitPart>& parts) {
    std::vector<std::string> paths;
    // Parts written over an open document are kReopened and so are not among these.
    for (const SplitPart& part : parts)
        if (part.outcome == SplitPart::Outcome::kWritten) paths.push_back(part.path);
    return paths;
}

std::vector<int64_t> CutLinesByCount(int64_t duration, int64_t count) {
    std::vector<int64_t> lines;
    if (count <= 1 || duration <= 0) return lines;
    const int64_t step = duration / count;
    // More parts than milliseconds would give a step of 0 and put all lines at the start.
    // Otherwise 10000 ms in 3 parts has a step of 3333, lines at 3333 and 6666, and a last part of
    // 3334.
    if (step < 1) return lines;
    // Exactly count parts: the last one takes what the division left over.
    for (int64_t k = 1; k < count; ++k) lines.push_back(k * step);
    return lines;
}

std::vector<int64_t> CutLinesByTime(int64_t duration, int64_t interval) {
    std::vector<int64_t> lines;
    if (interval <= 0 || duration <= 0) return lines;
    // A line may fall on the end itself: 10000 ms every 2500 gives a line at 10000, which the
    // planner drops as a stretch of no length.
    for (int64_t at = interval; at <= duration; at += interval) lines.push_back(at);
    return lines;
}

std::vector<int64_t> CutLinesBySize(int64_t duration, int64_t fileSize, int64_t megabytes) {
    std::vector<int64_t> lines;
    if (megabytes <= 0 || fileSize <= 0 || duration <= 0) return lines;
    // Multiplied before dividing to keep the precision, in 128 bits because the product can
    // outgrow 64. For 60000 ms, 10485760 bytes and 4 megabytes the step is 24000, with lines at
    // 24000 and 48000.
    const __int128 wide = static_cast<__int128>(duration) * megabytes * 1024 * 1024 / fileSize;
    // A step of 0 would never end the loop below; a step of the whole duration or more means that
    // the file already fits in one part.
    if (wide < 1 || wide >= duration) return lines;
    const int64_t step = static_cast<int64_t>(wide);
    for (int64_t at = step; at < duration; at += step) lines.push_back(at);
    return lines;
}

std::vector<CutLine> CutLinesOfChapters(const std::vector<Chapter>& chapters) {
    std::vector<CutLine> lines;
    for (const Chapter& c : chapters) {
        CutLine line;
        // Audio before the first chapter becomes a part of its own, without a title and so with a
        // numbered name.
        line.at = c.start;
        line.tags.title = c.title;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<CutLine> CutLinesOfCueSheet(const CueSheet& sheet) {
    std::vector<CutLine> lines;
    for (const CueTrack& t : sheet.tracks) {
        CutLine line;
        line.at = t.startMs;
        line.tags.title = t.title;
        // Fills in again what CueSheetOfCutLines leaves blank when the artist is the album's
        // performer.
        line.tags.artist = t.performer.empty() ? sheet.performer : t.performer;
        line.tags.album = sheet.title;
        line.tags.track = t.number;
        lines.push_back(std::move(line));
    }
    return lines;
}

CueSheet CueSheetOfCutLines(std::vector<CutLine> cutLines, const std::string& fileName, const std::string& albumTitle,
                            const std::string& albumPerformer) {
    // Stable, so that of lines sharing a cue frame the first one given keeps its track and its
    // tags.
    std::stable_sort(cutLines.begin(), cutLines.end(), [](const CutLine& a, const CutLine& b) { return a.at < b.at; });
    CueSheet sheet;
    sheet.file = fileName;
    sheet.title = albumTitle;
    sheet.performer = albumPerformer;
    // Gives the audio before the first cut a track, untitled; with no lines at all the sheet still
    // gets this one track.
    if (cutLines.empty() || cutLines.front().at > 0) cutLines.insert(cutLines.begin(), CutLine());
    int64_t previous = -1;
    for (const CutLine& line : cutLines) {
        // A sheet holds one track to a cue frame.
        if (previous >= 0 && timeline::MsToCueFrame(line.at) <= timeline::MsToCueFrame(previous)) continue;
        // Moves only for lines that are kept, so each line is compared with the last track made
        // and not with a skipped line.
        previous = line.at;
        CueTrack t;
        // Numbered by the tracks kept so far; the track number in the line's tags is not used.
        t.number = static_cast<int>(sheet.tracks.size()) + 1;
        t.startMs = std::max<int64_t>(0, line.at);
        t.frame = timeline::MsToCueFrame(t.startMs);
        t.title = line.tags.title;
        // The album's performer goes once, at the top.
        t.performer = line.tags.artist == albumPerformer ? std::string() : line.tags.artist;
        sheet.tracks.push_back(std::move(t));
    }
    return sheet;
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
        // Only a later entry can be missing here, as the first was checked above; the user is told
        // and the join goes on without it.
        if (!d) {
            prompt.ShowMessage(join_text::kNoInformation, "Message");
            continue;
        }
        const FormatInfo& info = d->GetInfo();
        // Compared before the MPEG details, which are looked at only when both documents are MPEG.
        if (info.kind != ref.kind) {
            prompt.ShowMessage(join_text::kSameFormat, "Message");
            // Each refusal empties the list, so documents accepted earlier in the loop are not
            // left in it.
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
        // Taken out before it is closed, so that Join is not handed a closed document. The list is
        // a copy, and the caller's own stays as it was.
        joinList.erase(std::remove(joinList.begin(), joinList.end(), open), joinList.end());
        CloseOpen(services, hooks, open);
    }
    const bool ok = services.Join(joinList, output, progress);
    // Reopen comes before the test of the pointer, so the document is opened again even when the
    // caller does not ask about it, and after a failed join too.
    if (open && Reopen(services, hooks, output) && reopened) *reopened = true;
    return ok;
}
