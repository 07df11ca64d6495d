#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "engine/common/OutputFile.h"
#include "engine/common/Progress.h"
#include "engine/common/TempFile.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/FormatInfo.h"

class CMP3Info;
class Document;
class DocumentList;
class IUserPrompt;
class SourceRegistry;

// What to save and how. The callers' switches:
//   save a document:                 toTemp, writeTags, replaceFile, releaseSources all on
//   save range as (split) and join:  off, on, off, off (a new document made for the output)
//   clipboard copy, fade fragments:  off, off, off, off, with a range and a targetPath
struct SaveOptions {
    bool toTemp = true;          // write a "QIS" temporary file rather than straight to the target
    bool writeTags = true;       // after an MPEG save, write the document's ID3 tags
    bool replaceFile = true;     // put the written file in place of the document's file and reopen it
    bool releaseSources = true;  // when replacing, release the document's old sources
    int64_t rangeStart = -1;     // ms; a range save when rangeStart >= 0 and rangeLength > 0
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
// copied as whole frames, behind a Xing frame when any source is VBR; WAVE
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
    bool SaveCore(Document* document, bool toTemp, bool writeTags, bool replaceFile, bool releaseSources,
                  IProgress* progress, GainPlan* gain = nullptr);

    // Whether a save of the document range would write any audio: some stretch
    // of it covers a whole MPEG frame or WAVE sample frame of its source, as
    // the sources count what they export. A save that would write none fails
    // (kNoAudio): no empty audio file is ever made.
    static bool RangeHoldsAudio(const Document& document, int64_t position, int64_t length);
    // The bytes of the file a WAVE save of the document writes, at least: header,
    // samples in target's format, pad byte and (withMetadata) the carried chunks.
    // A RIFF file counts them in 32 bits, so a save whose file would pass 4 GiB
    // is refused (kTooLargeForWave) before anything is written.
    static int64_t WaveFileBytes(Document* document, const FormatInfo& target, bool withMetadata);

    // ---- the steps, public for tests ----
    // WAVE: 44 zero bytes; MPEG with any VBR source, or starting with the first
    // frame of a source that has a LAME tag: the Xing (or Info) frame; else nothing.
    bool WriteHeaderPlaceholder(Document* document);
    bool WriteXingHeader(OutputFile& out, const std::vector<Segment>& segments);
    // Writes the header at offset 0 of a WAVE save (the canonical 44 bytes of
    // integer PCM; for 32-bit float 58, with a "fact" chunk; the source's own
    // "fmt " chunk when its samples keep their format); nothing for other kinds.
    bool WriteRiffHeader(Document* document, const FormatInfo& target);
    // Puts the written file in place of the document's file, then reopens
    // the document on it: one segment over the new file, empty history. The
    // written file is opened once before it replaces anything: a file that
    // would not open ("Error occurred during opening saved data.") or a rename
    // that fails ("Unable to rewrite file: %s.") leaves the user's file as it
    // was, and the document keeps its list and history.
    bool ReplaceDocumentFile(Document* document, bool releaseSources, IProgress* progress);
    // Shows message (when not empty), closes and deletes the file being written.
    // error: the system's error number that made the file fail (0: none known),
    // shown with the file's name where the prompt can.
    void FailSave(const std::string& message, int error = 0);

    // ---- the Xing frame of a VBR save ----
    // One segment's stretch of an MPEG source, with what the table needs.
    struct MpegStretch {
        const CMP3Info* index = nullptr;
        int64_t audioEnd = 0;  // where the source's audio ends (its trailing tags excluded)
        double frameMs = 0.0;
        int64_t start = 0, length = 0;
    };
    // Frames and bytes that ExportRange writes for the stretches, counted
    // exactly as it copies them (a stretch that reaches the end of its source
    // takes its last frame and everything after it). False when an index is
    // missing or empty.
    static bool CountAudio(const std::vector<MpegStretch>& stretches, int64_t& frames, int64_t& bytes);
    // Byte position of audio frame f in the saved stream (after the Xing
    // frame); -1 when a stretch has no index.
    static int64_t FramePosition(const std::vector<MpegStretch>& stretches, int64_t f);
    // The 100-entry table of contents: entry i is the position of the frame
    // at i percent, scaled to 0..255 of the byte total.
    static bool BuildToc(const std::vector<MpegStretch>& stretches, int64_t frames, int64_t bytes, uint8_t toc[100]);
    // The header of the first audio frame a save of the segments copies: the
    // kind of frame its Xing frame must be.
    static uint32_t StreamHeader(const std::vector<Segment>& segments);
    // The stretches of MPEG segments; false when a segment's source is not MPEG.
    static bool MpegStretches(const std::vector<Segment>& segments, std::vector<MpegStretch>& out);

    // ---- MPEG frames and their junctions ----
    // The frames an MPEG save copies, run by run, and how their junctions are mended.
    struct MpegLayout {
        std::vector<FrameRun> runs;
        JunctionRepair repair;
        // Bytes written for run i, its mended last frame included.
        int64_t RunBytes(size_t i) const;
        int64_t FrameCount() const;
        // What the last run copies after its last frame (a tag record, junk):
        // written, but not audio.
        int64_t TrailingBytes() const;
        // Byte position of written frame f from the first written frame.
        int64_t FramePosition(int64_t f) const;
    };
    // The runs of MPEG segments, with the junction repair when repair is set;
    // false when a segment's source is not MPEG.
    static bool PlanMpegAudio(const std::vector<Segment>& segments, bool repair, MpegLayout& layout);
    // The layout of the last MPEG save (benchmarks, tests).
    const MpegLayout& LastMpegLayout() const { return layout_; }
    // Junctions are mended unless this is switched off (to measure what the repair does).
    void SetJunctionRepair(bool on) { repairJunctions_ = on; }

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
    bool WriteMpegAudio(IProgress* progress);
    bool PutInPlace(bool forReplace, const std::string& documentPath);
    bool FinishWave(Document* document, bool withMetadata);
    // Every segment's audio into the output, through the gain plan when there is one.
    bool ExportAudio(Document* document, const FormatInfo& target, GainPlan* gain, IProgress* progress);
    // Opens the file with a throwaway controller (no waveform decoding).
    bool CanOpen(const std::string& path);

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
    int64_t xingAt_ = -1;           // where the Xing frame of this save starts; -1 without one
    uint32_t xingHeader_ = 0;       // the stream header its kind follows
    bool xingVbr_ = false;          // "Xing" rather than "Info"
    // The source's Xing/Info frame with its LAME tag (encoder delay and padding),
    // written again when the save starts with that source's first frame.
    std::vector<uint8_t> lameFrame_;
    bool lameKeepsPadding_ = false;  // the save also ends with that source's last frame
    bool WriteHeaderFrame(OutputFile& out, int64_t bytes, int64_t frames, const uint8_t toc[100]);
    MpegLayout layout_;
    bool planned_ = false;  // layout_ holds the frames of the save under way
    bool repairJunctions_ = true;
};
