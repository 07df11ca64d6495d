// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "engine/common/OutputFile.h"
#include "engine/common/Progress.h"
#include "engine/common/TempFile.h"
#include "engine/editing/MpegOutput.h"
#include "engine/formats/FormatInfo.h"

class CMP3Info;
class Document;
class DocumentList;
class IUserPrompt;
class SourceRegistry;

// What to save and how. The callers' switches:
//   save a document:                 toTemp, writeTags, replaceFile all on
//   save range as (split) and join:  off, on, off (a new document made for the output)
//   clipboard copy, fade fragments:  off, off, off, with a range and a targetPath
struct SaveOptions {
    bool toTemp = true;       // write a "QIS" temporary file rather than straight to the target
    bool writeTags = true;    // after an MPEG save, write the document's ID3 tags
    bool replaceFile = true;  // put the written file in place of the document's file and reopen it
    int64_t rangeStart = -1;  // ms; a range save when rangeStart >= 0 and rangeLength > 0
    int64_t rangeLength = -1;
    std::string targetPath;  // the range's file; empty: the document's own path
};

// A gain change made while saving: the stretch [start, start + length) of the
// document being saved is written with its MPEG global gains, or WAVE samples,
// changed by a factor running from `from` to `to` over it, exactly as the gain
// changers change a fragment file of that stretch. So a gain costs one copy
// instead of a fragment written, changed and written again.
struct GainPlan {
    int64_t start = 0, length = 0;  // ms
    double from = 1.0, to = 1.0;
    std::string failure;  // why the gain refused the audio (a free-format frame), when it did
};

// Turns a document (a list of segments) into an audio file: MPEG segments are
// copied as whole frames, with exact edges and mended junctions (MpegOutput.h),
// behind a Xing or Info frame where the frames need one; WAVE
// segments are converted to the document's common format behind a RIFF
// header, followed by the metadata chunks of their file.
//
// Nothing the user owns is ever half-written: the new content always goes to
// a temporary file in the target's own folder (one without a name where the
// file system allows it), is flushed to disk, and then takes the target's name
// in one step. A crash, a kill or a full disk at any moment leaves either the
// complete old file or the complete new one, and no "QIS" file beside it (a
// named one, where it must be, is deleted on SIGINT and SIGTERM too). When anything fails, the temporary file is
// deleted, the target is untouched and the document keeps its segments and
// undo history; the failure text goes to the prompt (caption "Message").
// The saved file takes the mode of the file it replaces (a read-only file stays
// read-only) and new files get 0666 less the umask.
//
// One saver, owned by the application; GUI thread only.
class DocumentSaver {
public:
    static constexpr const char* kUnableToCreate =
        "Unable to create file. Perhaps not enough free space or you do not have sufficient permissions.";
    static constexpr const char* kErrorWriting =
        "Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";
    static constexpr const char* kNoResultInfo = "Unable to get result file info.";
    static constexpr const char* kErrorSaving =
        "Error occurred during file saving. Perhaps not enough free space or you do not have sufficient permissions.";
    static constexpr const char* kErrorHeader = "Error occurred during header creation.";
    static constexpr const char* kUnableToRewrite = "Unable to rewrite file: %s.";
    static constexpr const char* kErrorReopening = "Error occurred during opening saved data.";
    static constexpr const char* kNoAudio = "Nothing to write: the range is shorter than one frame of audio.";
    static constexpr const char* kTooLargeForWave =
        "The result would be larger than 4 GB, more than a WAVE file can hold.";

    DocumentSaver(DocumentList& documents, SourceRegistry& registry, IUserPrompt& prompt);
    ~DocumentSaver();
    DocumentSaver(const DocumentSaver&) = delete;
    DocumentSaver& operator=(const DocumentSaver&) = delete;

    // Saves the document, or with a range the stretches of that range into
    // a short-lived document for options.targetPath (or the document's path).
    bool Save(Document* document, const SaveOptions& options, IProgress* progress);
    // Saves the document range, without tags, into a new file of the temporary
    // folder that gets no name (where the file system allows it): into holds
    // the complete file, and the caller names it when it wants to. A kill on
    // the way leaves nothing behind.
    bool SaveRangeUnnamed(Document* document, int64_t start, int64_t length, TempFile& into, IProgress* progress);
    // The save itself; clears the document's modified flag on success. With a
    // gain plan the audio is changed on the way; a refusal of the gain is put
    // into gain->failure and not shown (the caller words it).
    bool SaveCore(Document* document, bool toTemp, bool writeTags, bool replaceFile, IProgress* progress,
                  GainPlan* gain = nullptr);

    // Whether a save of the document range would write any audio: some stretch
    // of it covers an MPEG sample or a whole WAVE sample frame of its source, as
    // the sources count what they export. A save that would write none fails
    // (kNoAudio): no empty audio file is ever made.
    static bool RangeHoldsAudio(const Document& document, int64_t position, int64_t length);
    // The bytes of the file a WAVE save of the document writes, at least: header,
    // samples in target's format, pad byte and (withMetadata) the carried chunks.
    // A RIFF file counts them in 32 bits, so a save whose file would pass 4 GiB
    // is refused (kTooLargeForWave) before anything is written.
    static int64_t WaveFileBytes(Document* document, const FormatInfo& target, bool withMetadata);

    // ---- the steps, public for tests ----
    // WAVE: 44 zero bytes; MPEG: the Xing or Info frame its layout needs
    // (frames of different bit rates, or a LAME tag for its exact edges), else nothing.
    bool WriteHeaderPlaceholder(Document* document);
    // Writes the header at offset 0 of a WAVE save (the canonical 44 bytes of
    // integer PCM; for 32-bit float 58, with a "fact" chunk; the source's own
    // "fmt " chunk when its samples keep their format); nothing for other kinds.
    bool WriteRiffHeader(Document* document, const FormatInfo& target);
    // Puts the written file in place of the document's file, then reopens
    // the document on it: one segment over the new file, empty history (the
    // old sources close unless something else still holds them). The written
    // file is opened once before it replaces anything: a file that would not
    // open ("Error occurred during opening saved data.", or kTooManyFiles when
    // the process has no descriptor left) or a rename that fails ("Unable to
    // rewrite file: %s.") leaves the user's file as it was, and the document
    // keeps its list and history.
    bool ReplaceDocumentFile(Document* document, IProgress* progress);
    // Shows message (when not empty), closes and deletes the file being written.
    // error: the system's error number that made the file fail (0: none known),
    // shown with the file's name where the prompt can; one that says no file
    // descriptor is left shows kTooManyFiles instead of message.
    void FailSave(const std::string& message, int error = 0);

    // ---- MPEG frames, their junctions and the file's edges ----
    using MpegLayout = ::MpegLayout;
    // The runs of MPEG segments, with the junction repair when repair is set
    // and exact edges; false when a segment's source is not MPEG.
    static bool PlanMpegAudio(const std::vector<Segment>& segments, bool repair, MpegLayout& layout);
    // The layout of the last MPEG save (benchmarks, tests).
    const MpegLayout& LastMpegLayout() const { return layout_; }
    // Junctions are mended unless this is switched off (to measure what the repair does).
    void SetJunctionRepair(bool on) { planOptions_.repairJunctions = on; }
    // Edges are exact (lead frames, a LAME tag) unless this is switched off (to measure what they do).
    void SetExactEdges(bool on) { planOptions_.exactEdges = on; }

    // The file being written, empty when idle (tests).
    const std::string& WorkingPath() const { return path_; }

private:
    // A save of a document that is all of its own file, changed in its tags
    // only: the tags are written into the file in place and the audio stays
    // untouched. kNotPossible: nothing was done, the full save follows.
    enum class TagsInPlace { kDone, kNotPossible, kFailed };
    TagsInPlace SaveTagsInPlace(Document* document);
    bool CreateWorkingFile(const std::string& target, bool inTempFolder);
    // The segments' audio: MPEG frames with their junctions mended, WAVE samples converted.
    bool WriteAudio(Document* document, const FormatInfo& target, IProgress* progress);
    // The planned MPEG frames; with a gain, the frames of its stretch changed on the way.
    bool WriteMpegAudio(IProgress* progress, GainPlan* gain, const std::vector<Segment>& segments);
    bool PutInPlace(bool forReplace, const std::string& documentPath);
    bool FinishWave(Document* document, bool withMetadata);
    // Every WAVE segment's audio into the output, through the gain plan.
    bool ExportAudio(Document* document, const FormatInfo& target, GainPlan* gain, IProgress* progress);
    // Opens the file with a throwaway controller (no waveform decoding); the
    // system's error number when it fails for want of file descriptors, else 0
    // in error.
    bool CanOpen(const std::string& path, int& error);

    DocumentList& documents_;
    SourceRegistry& registry_;
    IUserPrompt& prompt_;
    TempFile working_;              // the new content until it takes its name
    TempFile* handOver_ = nullptr;  // where SaveRangeUnnamed takes the complete file
    std::string path_;              // a path of the file being written; empty when none
    std::string target_;            // where it goes when complete (symbolic links resolved)
    std::string named_;             // the target as the caller named it, for messages
    OutputFile output_;
    int64_t dataStart_ = 0;
    int64_t dataEnd_ = 0;           // just after the audio
    std::vector<uint8_t> waveFmt_;  // the source's "fmt " chunk a WAVE save keeps; empty: a made one
    MpegLayout layout_;
    bool planned_ = false;  // layout_ holds the frames of the save under way
    MpegPlanOptions planOptions_;
};
