// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Progress.h"
#include "engine/formats/Chapter.h"

struct CueSheet;
class Document;
class DocumentList;
class DocumentServices;
class IUserPrompt;

// How a split or a join closes a document that is open at a path it is about to write,
// and opens that path again once it is written (reopen: whether a document came of
// it). A window closes and opens through its own flows, which keep its list of files
// and its current document right; without hooks, or with an empty one, the document
// services do it.
struct OpenDocumentHooks {
    std::function<void(Document*)> close;
    std::function<bool(const std::string& path)> reopen;
};

// Splitting a document into numbered part files at its cut lines, and
// joining documents into one file. Neither re-encodes: MPEG parts and joins
// are whole frames of the sources, WAVE ones PCM in the common format.

// The name of part k of a document whose display name is name: "song.mp3"
// gives "song-01.mp3" ... "song-100.mp3"; a name without a dot, "rec",
// gives "rec01", "rec02", ...
std::string MakePartName(const std::string& displayName, int partNumber);
// folder and name with one separator between them, whether or not the folder ends with one.
std::string MakePartPath(const std::string& folder, const std::string& name);

// What a part of a split is called and tagged beyond its number: a track of a
// cue sheet, a chapter. Empty texts (and track 0) leave the document's own.
struct PartTags {
    std::string title, artist, album;
    int track = 0;
    bool Empty() const { return title.empty() && artist.empty() && album.empty() && track == 0; }
};

// A cut line, with the tags of the part that starts at it.
struct CutLine {
    CutLine() = default;
    // Explicit, so that a list of milliseconds never reads as a list of cut lines.
    explicit CutLine(int64_t position, PartTags partTags = PartTags()) : at(position), tags(std::move(partTags)) {}
    int64_t at = 0;
    PartTags tags;
};
std::vector<CutLine> PlainCutLines(const std::vector<int64_t>& positions);

// The name of a titled part: "NN - Title.ext" with the track number (else the
// part number) and the extension of the document's name; the characters that
// cannot stand in a file name (on this system or on the memory cards and
// disks of others: / \ : * ? " < > | and control characters) become '_'. Empty
// for an empty title.
std::string MakeTitledPartName(const std::string& displayName, int number, const std::string& title);

// One stretch of a split and what became of it.
struct SplitPart {
    enum class Outcome {
        kPlanned,   // not written yet
        kNoAudio,   // holds no whole frame: not written, and takes no number (no path)
        kWritten,   // a new part file
        kReopened,  // written over a document open at its path, which was opened again
        kDeclined,  // the user declined to replace the existing file, which stays as it was
        kFailed,    // the save failed; an existing file stays as it was
        kSkipped,   // its path is the split document's own file
    };
    int64_t start = 0, length = 0;  // milliseconds of the document
    std::string path;
    Outcome outcome = Outcome::kPlanned;
    PartTags tags;  // of the cut line it starts at
};

// The parts of a split: one stretch between consecutive cut lines (sorted
// first; positions outside the document are taken as its start or end) and
// a last one up to the end. Stretches of no length (two cut lines at one
// position, a cut line at the end) are left out; those that hold no whole
// frame are listed as kNoAudio; the others are numbered parts in folder,
// kPlanned, named by MakeTitledPartName when their cut line gives a title.
// False when there is no cut line or a part name cannot be made.
bool PlanSplitByLines(const Document& document, std::vector<CutLine> cutLines, const std::string& folder,
                      std::vector<SplitPart>& parts);
bool PlanSplit(const Document& document, const std::vector<int64_t>& cutLines, const std::string& folder,
               std::vector<SplitPart>& parts);

// Writes the planned parts through the Save range as service: it asks
// before replacing an existing file, and gives every part the document's
// tags over which the part's own go, and the chapters of its range. A
// document open at a part's path is closed, the part written, and the
// document opened again. A part that is declined or fails does not stop the
// others. parts: the plan, each with its outcome. False when there is no
// document or PlanSplit fails.
bool SplitDocumentByLines(DocumentServices& services, DocumentList& documents, Document* document,
                          std::vector<CutLine> cutLines, const std::string& folder, std::vector<SplitPart>& parts,
                          IProgress* progress, const OpenDocumentHooks* hooks = nullptr);
bool SplitDocument(DocumentServices& services, DocumentList& documents, Document* document,
                   const std::vector<int64_t>& cutLines, const std::string& folder, std::vector<SplitPart>& parts,
                   IProgress* progress, const OpenDocumentHooks* hooks = nullptr);

// The paths of the new part files (kWritten), in order.
std::vector<std::string> WrittenParts(const std::vector<SplitPart>& parts);

// Cut lines laid out by the split modes, for a document of duration ms.
// By count: n parts, n - 1 lines every duration / n ms (the last part takes
// the remainder); none for n of 0 or 1, or a count above the duration.
std::vector<int64_t> CutLinesByCount(int64_t duration, int64_t count);
// By time: every interval ms while the position is at most the duration.
std::vector<int64_t> CutLinesByTime(int64_t duration, int64_t interval);
// By size: every duration * megabytes MiB / fileSize ms while below the duration.
std::vector<int64_t> CutLinesBySize(int64_t duration, int64_t fileSize, int64_t megabytes);

// Cut lines at the starts of chapters, each part titled by its chapter.
std::vector<CutLine> CutLinesOfChapters(const std::vector<Chapter>& chapters);
// Cut lines at the tracks of a cue sheet: each part gets the track's title,
// its performer (the sheet's when the track has none), the album from the
// sheet's title, and the track number.
std::vector<CutLine> CutLinesOfCueSheet(const CueSheet& sheet);
// A sheet of cut lines for the file named fileName: track 1 at 0 (its tags
// from a cut line at 0, when there is one), then one track per cut line in
// order; the album's title and performer from albumTitle and albumPerformer.
CueSheet CueSheetOfCutLines(std::vector<CutLine> cutLines, const std::string& fileName, const std::string& albumTitle,
                            const std::string& albumPerformer);

// ---- joining ----

namespace join_text {
constexpr const char* kNoInformation = "Unable to obtain information about the file";
constexpr const char* kSameFormat = "You can only merge files of the same format, i.e. MP3 with MP3 or WAV with WAV.";
constexpr const char* kDifferentFormats =
    "Unable to merge files with different formats: MPEG %s Layer %d and MPEG %s Layer %d";
// Filled with the reference's name, rate and channels, then the other's.
constexpr const char* kDifferentStreams =
    "Unable to merge files with different sample rates or channels: %s (%d Hz, %s) and %s (%d Hz, %s)";
}  // namespace join_text

// The documents of a join, in list order (null entries: documents that
// cannot be found). The first is the reference: all must have its format
// kind, and MPEG documents its version, layer, sample rate and channel count
// (frames of another rate or channel count in one stream play at the wrong
// speed, and no player can tell its length). Each problem is shown
// through prompt (caption "Message"): a missing reference, a different kind
// or different MPEG formats stop the join (false); any other missing
// document is left out.
bool CollectJoinList(const std::vector<Document*>& listed, IUserPrompt& prompt, std::vector<Document*>& joinList);

// Writes the documents one after another into output, with the tags of the
// first. A document open at output is closed first (and left out of the
// join when it is in the list), then opened again afterwards; reopened is
// set then. False when the save failed: no new file is left at output.
bool JoinDocuments(DocumentServices& services, DocumentList& documents, std::vector<Document*> joinList,
                   const std::string& output, IProgress* progress, bool* reopened = nullptr,
                   const OpenDocumentHooks* hooks = nullptr);
