// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/DocumentSaver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/TempFile.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/CarriedTags.h"
#include "engine/editing/Gain.h"
#include "engine/formats/Id3Tags.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/WavParser.h"

namespace {

std::string Fill(const char* pattern, const std::string& text) {
    std::string s = pattern;
    std::string::size_type at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, text);
    return s;
}

}  // namespace

namespace {

// Whether a gain plan changes any sample (a factor other than none at either end).
bool ChangesAudio(const GainPlan* gain) { return gain && gain->length > 0 && !(gain->from == 1.0 && gain->to == 1.0); }

// The controller of a segment as the format it is, or null.
Mp3Controller* MpegOf(const Segment& s) { return s.source ? s.source->Mpeg() : nullptr; }
WavParser* WaveOf(const Segment& s) { return s.source ? s.source->Wave() : nullptr; }

}  // namespace

DocumentSaver::DocumentSaver(DocumentList& documents, SourceRegistry& registry, IUserPrompt& prompt)
    : documents_(documents), registry_(registry), prompt_(prompt) {}

DocumentSaver::~DocumentSaver() {
    // Never leave a half-written temporary file behind.
    output_.Close();
    working_.Discard();
}

bool DocumentSaver::Save(Document* document, const SaveOptions& options, IProgress* progress) {
    if (!document) return false;
    if (options.rangeStart >= 0 && options.rangeLength > 0) {
        std::vector<Segment> stretches = document->GetSegmentsInRange(options.rangeStart, options.rangeLength);
        const std::string path = options.targetPath.empty() ? document->GetPath() : options.targetPath;
        // Always a document of its own: an open document with that path is
        // never filled with the range, nor closed afterwards.
        Document* range = documents_.Create(path);
        if (!range) return false;
        for (const Segment& s : stretches) range->AppendSegment(s.source, s.start, s.length, false);
        range->SetChapters(document->ChaptersInRange(options.rangeStart, options.rangeLength));
        bool ok = SaveCore(range, options.toTemp, options.writeTags, options.replaceFile, progress);
        documents_.Close(range);
        return ok;
    }
    if (options.toTemp && options.writeTags && options.replaceFile) {
        const TagsInPlace inPlace = SaveTagsInPlace(document);
        if (inPlace != TagsInPlace::kNotPossible) return inPlace == TagsInPlace::kDone;
    }
    return SaveCore(document, options.toTemp, options.writeTags, options.replaceFile, progress);
}

bool DocumentSaver::SaveRangeUnnamed(Document* document, int64_t start, int64_t length, TempFile& into,
                                     IProgress* progress) {
    SaveOptions options;
    options.toTemp = options.writeTags = options.replaceFile = false;
    options.rangeStart = start;
    options.rangeLength = length;
    // A name that is never made: the working file is made beside it, in the
    // temporary folder, and handed over instead of taking it.
    options.targetPath = TempFolder() + "/QIG";
    into.Discard();
    handOver_ = &into;
    const bool ok = Save(document, options, progress);
    handOver_ = nullptr;
    return ok && into.IsOpen();
}

DocumentSaver::TagsInPlace DocumentSaver::SaveTagsInPlace(Document* document) {
    FormatInfo& info = document->GetInfo();
    const std::vector<Segment>& segments = document->Segments();
    if (info.kind != kKindMpeg || info.path.empty() || segments.size() != 1) return TagsInPlace::kNotPossible;
    const Segment& only = segments[0];
    Mp3Controller* source = MpegOf(only);
    if (!source || only.start != 0 || only.length < source->GetInfo()->durationMs) return TagsInPlace::kNotPossible;
    // The document's file is the source's, still as the source found it.
    FormatInfo& read = *source->GetInfo();
    struct stat file, opened;
    if (::stat(info.path.c_str(), &file) != 0 || ::stat(read.path.c_str(), &opened) != 0 ||
        file.st_dev != opened.st_dev || file.st_ino != opened.st_ino || file.st_size != read.fileSize)
        return TagsInPlace::kNotPossible;

    const TagWriteResult written = WriteTagsInPlace(info.path, info);
    if (written.status == TagWriteResult::kNotInPlace) return TagsInPlace::kNotPossible;
    if (written.status != TagWriteResult::kInPlace) {
        prompt_.ShowWriteFailure(Fill(kUnableToRewrite, info.path), "Message", info.path, written.error);
        return TagsInPlace::kFailed;
    }
    // The source describes the file as it is now (an ID3v1 record may have
    // come or gone); its frames have not moved.
    const std::string tagFile = read.tagFile;
    CopyTagTexts(read, info);
    read.tagFile = tagFile;
    if (::stat(info.path.c_str(), &file) == 0) read.fileSize = info.fileSize = file.st_size;
    document->GetHistory()->ClearUndo();
    document->GetHistory()->ClearRedo();
    document->SetModified(false);
    return TagsInPlace::kDone;
}

bool DocumentSaver::CreateWorkingFile(const std::string& target, bool inTempFolder) {
    working_ = CreateTempFile(inTempFolder ? TempFolder() : FolderOf(target), "QIS");
    if (working_.Empty()) return false;
    path_ = working_.Path();
    target_ = target;
    if (!output_.Open(path_)) return false;
    output_.WriteBehind();
    return true;
}

bool DocumentSaver::SaveCore(Document* document, bool toTemp, bool writeTags, bool replaceFile, IProgress* progress,
                             GainPlan* gain) {
    if (!document) return false;
    if (output_.IsOpen()) FailSave("");
    const std::string documentPath = document->GetPath();
    named_ = documentPath;
    if (document->GetInfo().kind == kKindWave) {
        FormatInfo target;
        if (document->GetCommonFormat(target) && WaveFileBytes(document, target, writeTags) - 8 > UINT32_MAX) {
            prompt_.ShowMessage(kTooLargeForWave, "Message");
            return false;
        }
    }

    // The new content goes to a temporary file beside the file it will
    // replace, so that putting it in place is one rename on one file system.
    // A document without a path can only be written to the temporary folder.
    bool created = false;
    if (!documentPath.empty())
        created = CreateWorkingFile(ResolveTarget(documentPath), false);
    else if (toTemp)
        created = CreateWorkingFile(std::string(), true);
    if (!created) {
        FailSave(kUnableToCreate, documentPath.empty() ? 0 : working_.IsOpen() ? output_.Error() : working_.Error());
        return false;
    }

    // MPEG tags are written with the audio, in one pass: the ID3v2 tag first,
    // the ID3v1 record last (what WriteSavedTags would give the file).
    std::string tagV2, tagV1;
    const bool mpegTags = writeTags && document->GetInfo().kind == kKindMpeg;
    if (mpegTags) {
        FormatInfo tagged = document->GetInfo();
        tagged.chapters = document->Chapters();
        RenderSavedTags(tagged, tagV2, tagV1);
    }
    // The APEv2 and Lyrics3 blocks of the file the tags came from, carried along.
    const std::vector<uint8_t> carried = mpegTags ? CarriedTagBlocks(*document) : std::vector<uint8_t>();
    // Which frames go where, and how their junctions are mended, before the
    // header: a mended frame can make a stream of one bit rate need a Xing frame.
    layout_ = MpegLayout();
    planned_ = document->GetInfo().kind == kKindMpeg && PlanMpegOutput(document->Segments(), planOptions_, layout_);
    if (!output_.Write(tagV2.data(), tagV2.size()) || !WriteHeaderPlaceholder(document)) {
        FailSave(kErrorWriting, output_.Error());
        return false;
    }
    FormatInfo target;
    if (!document->GetCommonFormat(target)) {
        FailSave(kNoResultInfo);
        return false;
    }
    // A gain plan that changes the audio writes it through ExportAudio: the
    // command line gives one only for a document of one whole file, which has
    // no junctions to mend.
    if (gain) gain->failure.clear();
    bool written;
    if (!ChangesAudio(gain))
        written = WriteAudio(document, target, progress);
    else if (planned_)
        written = WriteMpegAudio(progress, gain, document->Segments());
    else
        written = ExportAudio(document, target, gain, progress);
    planned_ = false;
    if (!written) {
        FailSave(gain && !gain->failure.empty() ? std::string() : std::string(kErrorSaving), output_.Error());
        return false;
    }
    dataEnd_ = output_.Tell();
    if (dataEnd_ <= dataStart_) {
        FailSave(kNoAudio);
        return false;
    }
    if (document->GetInfo().kind == kKindWave && !FinishWave(document, writeTags)) {
        FailSave(kErrorSaving, output_.Error());
        return false;
    }
    // The sources gave their frames only: the carried blocks and the record go right after them.
    if (mpegTags && (!output_.Write(carried.data(), carried.size()) || !output_.Write(tagV1.data(), tagV1.size()))) {
        FailSave(kErrorSaving, output_.Error());
        return false;
    }
    if (!WriteRiffHeader(document, target)) {
        FailSave(kErrorHeader, output_.Error());
        return false;
    }
    // Everything on the disk before the file can take the old one's place.
    if (!output_.Sync() || !output_.Close()) {
        FailSave(kErrorSaving, output_.Error());
        return false;
    }

    if (replaceFile) {
        if (!ReplaceDocumentFile(document, progress)) return false;
    } else if (!toTemp && handOver_) {
        *handOver_ = std::move(working_);
        path_.clear();
    } else if (!toTemp) {
        if (!PutInPlace(false, documentPath)) return false;
    } else {
        // Written to a temporary file and neither replaced nor kept.
        working_.Discard();
        path_.clear();
    }
    document->SetModified(false);
    return true;
}

bool DocumentSaver::PutInPlace(bool forReplace, const std::string& documentPath) {
    if (target_.empty() || path_.empty()) {
        FailSave(forReplace ? Fill(kUnableToRewrite, documentPath) : std::string(kUnableToCreate));
        return false;
    }
    // The saved file keeps the mode and owner of the file it replaces.
    if (!AtomicReplace(working_, target_)) {
        FailSave(forReplace ? Fill(kUnableToRewrite, documentPath) : std::string(kUnableToCreate), working_.Error());
        return false;
    }
    path_.clear();
    return true;
}

bool DocumentSaver::RangeHoldsAudio(const Document& document, int64_t position, int64_t length) {
    for (const Segment& s : document.GetSegmentsInRange(position, length)) {
        if (Mp3Controller* mpeg = MpegOf(s)) {
            // At least one sample: the file's edges are exact.
            if (mpeg->SampleAt(s.start + s.length) > mpeg->SampleAt(s.start)) return true;
        } else if (WavParser* wave = WaveOf(s)) {
            // Whole sample frames of the data chunk, as ExportRange takes them.
            const FormatInfo& info = *wave->GetInfo();
            const int64_t block = int64_t(info.channels) * (info.bitsPerSample / 8);
            const int64_t first = wave->FrameAt(s.start);
            if (block > 0 && wave->FrameAt(s.start + s.length) > first && (first + 1) * block <= int64_t(info.dataSize))
                return true;
        }
    }
    return false;
}

namespace {

// The WAVE source whose metadata chunks a save carries: the document's own
// file when it is among the sources, else the first segment's.
WavParser* MetadataSource(Document* document) {
    WavParser* first = nullptr;
    for (const Segment& s : document->Segments()) {
        WavParser* wave = WaveOf(s);
        if (!wave) continue;
        if (!first) first = wave;
        if (wave->GetInfo()->path == document->GetPath()) return wave;
    }
    return first;
}

// The "fmt " chunk a WAVE save writes: that source's own when its samples are
// written in their own format (an extensible file keeps its channel mask and
// valid bits); empty for a made one.
std::vector<uint8_t> KeptFmt(Document* document, const FormatInfo& target) {
    WavParser* source = MetadataSource(document);
    if (!source || !WavParser::FmtDescribes(source->FmtChunk(), target)) return {};
    return source->FmtChunk();
}

}  // namespace

int64_t DocumentSaver::WaveFileBytes(Document* document, const FormatInfo& target, bool withMetadata) {
    int64_t data = 0;
    const int64_t block = int64_t(target.channels) * (target.bitsPerSample / 8);
    for (const Segment& s : document->Segments()) {
        WavParser* wave = WaveOf(s);
        if (!wave || wave->GetInfo()->sampleRate <= 0) continue;
        // Resampling gives at least this many target frames.
        data += wave->ExportedFrames(s.start, s.length) * target.sampleRate / wave->GetInfo()->sampleRate * block;
    }
    int64_t bytes = WavParser::HeaderSize(target, KeptFmt(document, target)) + data + (data & 1);
    if (WavParser* source = withMetadata ? MetadataSource(document) : nullptr)
        for (const WavParser::Chunk& c : source->MetadataChunks()) bytes += c.length + (c.length & 1);
    return bytes;
}

bool DocumentSaver::ExportAudio(Document* document, const FormatInfo& target, GainPlan* gain, IProgress* progress) {
    struct Piece {
        Segment segment;
        bool changed;
    };
    std::vector<Piece> pieces;
    int64_t position = 0;
    for (const Segment& s : document->Segments()) {
        if (!WaveOf(s)) return false;
        // Cut where the plan's stretch starts and ends.
        std::vector<int64_t> cuts = {position, position + s.length};
        for (int64_t at : {gain->start, gain->start + gain->length})
            if (at > position && at < position + s.length) cuts.insert(cuts.end() - 1, at);
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const bool inside = cuts[i] >= gain->start && cuts[i + 1] <= gain->start + gain->length;
            pieces.push_back({Segment{s.source, s.start + (cuts[i] - position), cuts[i + 1] - cuts[i]}, inside});
        }
        position += s.length;
    }
    // What the gain counts over: the WAVE sample frames of the whole stretch.
    int64_t total = 0;
    for (const Piece& piece : pieces) {
        if (!piece.changed) continue;
        WavParser* wave = WaveOf(piece.segment);
        // Resampled samples would be counted differently from a fragment's.
        if (wave->GetInfo()->sampleRate != target.sampleRate) {
            gain->failure = IGain::kCannotApply;
            return false;
        }
        total += wave->ExportedFrames(piece.segment.start, piece.segment.length);
    }
    const int bytes = target.bitsPerSample / 8;
    const int64_t block = int64_t(target.channels) * bytes;
    if (bytes < 1 || bytes > 4 || block <= 0) {
        gain->failure = IGain::kUnsupportedSamples;
        return false;
    }
    const bool isFloat = target.formatTag == 3;
    const double a = gain->from, b = gain->to;
    int64_t counted = 0;
    auto change = [&](uint8_t* data, int64_t size) {
        for (int64_t at = 0; at + block <= size; at += block, ++counted) {
            const double factor = a + (b - a) * static_cast<double>(counted) / static_cast<double>(total);
            for (int c = 0; c < target.channels; ++c)
                WAVGain::GainSample(data + at + c * bytes, bytes, isFloat, factor);
        }
    };
    for (const Piece& piece : pieces) {
        const Segment& s = piece.segment;
        if (!piece.changed) {
            if (!s.source->ExportRange(s.start, s.length, output_, target, progress)) return false;
        } else if (!WaveOf(s)->ExportRange(s.start, s.length, output_, target, progress, change)) {
            return false;
        }
    }
    return true;
}

// After the samples: the pad byte of an odd-sized data chunk, then the
// source's "LIST" INFO and "id3 " chunks, as they were.
bool DocumentSaver::FinishWave(Document* document, bool withMetadata) {
    if ((dataEnd_ - dataStart_) & 1) {
        const uint8_t pad = 0;
        if (!output_.Write(&pad, 1)) return false;
    }
    WavParser* source = withMetadata ? MetadataSource(document) : nullptr;
    if (!source) return true;
    std::vector<uint8_t> chunk;
    for (const WavParser::Chunk& c : source->MetadataChunks()) {
        chunk.resize(static_cast<size_t>(c.length + (c.length & 1)), 0);
        if (source->ReadAt(chunk.data(), c.length, c.offset) != c.length) return false;
        if (!output_.Write(chunk.data(), chunk.size())) return false;
    }
    return true;
}

bool DocumentSaver::WriteHeaderPlaceholder(Document* document) {
    if (!document || !output_.IsOpen()) return false;
    bool ok = true;
    const FormatKind kind = document->GetInfo().kind;
    if (kind == kKindWave) {
        FormatInfo target;
        const bool known = document->GetCommonFormat(target);
        waveFmt_ = known ? KeptFmt(document, target) : std::vector<uint8_t>();
        const std::vector<uint8_t> zeros(static_cast<size_t>(known ? WavParser::HeaderSize(target, waveFmt_) : 44));
        ok = output_.Write(zeros.data(), zeros.size());
    } else if (kind == kKindMpeg) {
        if (!planned_) planned_ = PlanMpegOutput(document->Segments(), planOptions_, layout_);
        // Everything it counts is known before the audio is written.
        const std::vector<uint8_t> frame = planned_ ? MakeHeaderFrame(layout_) : std::vector<uint8_t>();
        ok = planned_ && output_.Write(frame.data(), frame.size());
    }
    dataStart_ = output_.Tell();
    return ok;
}

bool DocumentSaver::WriteAudio(Document* document, const FormatInfo& target, IProgress* progress) {
    if (planned_) return WriteMpegAudio(progress, nullptr, document->Segments());
    for (const Segment& s : document->Segments())
        if (!s.source || !s.source->ExportRange(s.start, s.length, output_, target, progress)) return false;
    return true;
}

bool DocumentSaver::PlanMpegAudio(const std::vector<Segment>& segments, bool repair, MpegLayout& layout) {
    MpegPlanOptions options;
    options.repairJunctions = repair;
    return PlanMpegOutput(segments, options, layout);
}

bool DocumentSaver::WriteMpegAudio(IProgress* progress, GainPlan* gain, const std::vector<Segment>& segments) {
    const JunctionRepair& repair = layout_.repair;
    if (!output_.Write(repair.lead.data(), repair.lead.size())) return false;
    // With a gain: the frames of each run between the frame edges nearest to
    // the gain's stretch (the run's own ends where the stretch reaches them),
    // changed as a gain changer changes a fragment file of those frames.
    std::vector<std::pair<int64_t, int64_t>> gained(layout_.runs.size(), {0, 0});
    int64_t total = 0;
    if (gain) {
        int64_t position = 0;
        for (size_t i = 0; i < layout_.runs.size() && i < segments.size(); ++i) {
            const FrameRun& r = layout_.runs[i];
            const Segment& s = segments[i];
            const int64_t from = std::max(gain->start, position),
                          to = std::min(gain->start + gain->length, position + s.length);
            if (from < to && r.first < r.end) {
                int64_t g0 = from == position ? r.first : r.source->FrameEdgeAt(s.start + (from - position));
                int64_t g1 = to == position + s.length ? r.end : r.source->FrameEdgeAt(s.start + (to - position));
                g0 = std::clamp(g0, r.first, r.end);
                g1 = std::clamp(g1, g0, r.end);
                gained[i] = {g0, g1};
                total += g1 - g0;
            }
            position += s.length;
        }
    }
    int64_t counted = 0;
    for (size_t i = 0; i < layout_.runs.size(); ++i) {
        const FrameRun& r = layout_.runs[i];
        const std::vector<uint8_t>& last = repair.lastFrames[i];
        const int64_t copied = last.empty() ? r.end : std::max(r.first, r.end - layout_.Replaced(i));
        const int64_t g0 = std::min(gained[i].first, copied), g1 = std::min(gained[i].second, copied);
        if (g0 < g1) {
            const int64_t to = g1 >= r.source->GetFrameCount() ? r.source->GetAudioEnd() : r.source->GetFrameOffset(g1);
            if (!r.source->ExportFrames(r.first, g0, output_, progress)) return false;
            const std::string failure =
                MP3Gain::CopyFrames(*r.source, g0, g1, to, output_, counted, total, gain->from, gain->to);
            if (failure == IGain::kFreeFormat) gain->failure = failure;
            if (!failure.empty()) return false;
            counted += gained[i].second - gained[i].first;
            if (!r.source->ExportFrames(g1, copied, output_, progress)) return false;
        } else {
            counted += gained[i].second - gained[i].first;
            if (!r.source->ExportFrames(r.first, copied, output_, progress)) return false;
        }
        if (!output_.Write(last.data(), last.size())) return false;
    }
    return true;
}

bool DocumentSaver::WriteRiffHeader(Document* document, const FormatInfo& target) {
    if (!document || !output_.IsOpen()) return false;
    if (document->GetInfo().kind != kKindWave) return true;
    const int64_t end = output_.Tell();
    std::vector<uint8_t> header;
    if (dataStart_ != WavParser::HeaderSize(target, waveFmt_) ||
        !WavParser::MakeHeader(target, dataEnd_ - dataStart_, end, header, waveFmt_))
        return false;
    return output_.Seek(0) && output_.Write(header.data(), header.size()) && output_.Seek(end);
}

bool DocumentSaver::ReplaceDocumentFile(Document* document, IProgress* progress) {
    if (!document) return false;
    const std::string documentPath = document->GetPath();
    if (!path_.empty()) {
        // The written file must open before it may replace the user's file.
        int error = 0;
        if (!CanOpen(path_, error)) {
            FailSave(kErrorReopening, error);
            return false;
        }
        if (!PutInPlace(true, documentPath)) return false;
    }
    // The old sources still read the old file (it lives on while open), so
    // the document stays whole until the new file has opened.
    SourcePtr source = documentPath.empty() ? nullptr : registry_.OpenNew(documentPath, progress);
    if (!source) {
        const bool tooMany = registry_.LastOpenFailed() == SourceRegistry::OpenFailure::kTooManyFiles;
        FailSave(kErrorReopening, tooMany ? EMFILE : 0);
        return false;
    }
    document->GetHistory()->ClearUndo();
    document->GetHistory()->ClearRedo();
    document->ClearSegments();
    document->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
    return true;
}

bool DocumentSaver::CanOpen(const std::string& path, int& error) {
    error = 0;
    SourcePtr probe = registry_.Create(SourceRegistry::DetectKind(path));
    if (!probe) return false;
    errno = 0;
    const bool ok = probe->Open(path, false, nullptr);
    if (!ok && SourceRegistry::OutOfDescriptors(errno)) error = errno;
    return ok;
}

void DocumentSaver::FailSave(const std::string& message, int error) {
    planned_ = false;
    if (!message.empty() && SourceRegistry::OutOfDescriptors(error))
        prompt_.ShowMessage(SourceRegistry::kTooManyFiles, "Message");
    else if (!message.empty() && error != 0)
        prompt_.ShowWriteFailure(message, "Message", named_, std::strerror(error));
    else if (!message.empty())
        prompt_.ShowMessage(message, "Message");
    output_.Close();
    working_.Discard();
    path_.clear();
}
