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

// The frames [first, end) and bytes [from, to) that ExportRange copies for a
// stretch; false when the index is missing or empty.
struct Span {
    int64_t first = 0, end = 0, from = 0, to = 0;
};
// Whether a gain plan changes any sample (a factor other than none at either end).
bool ChangesAudio(const GainPlan* gain) { return gain && gain->length > 0 && !(gain->from == 1.0 && gain->to == 1.0); }

// The stretch of an MPEG source that a segment takes.
DocumentSaver::MpegStretch StretchOf(Mp3Controller& mpeg, const Segment& s) {
    return {mpeg.FrameIndex(), mpeg.GetAudioEnd(), mpeg.GetInfo()->frameMs, s.start, s.length};
}

// The controller of a segment as the format it is, or null.
Mp3Controller* MpegOf(const Segment& s) { return s.source ? s.source->Mpeg() : nullptr; }
WavParser* WaveOf(const Segment& s) { return s.source ? s.source->Wave() : nullptr; }

bool SpanOf(const DocumentSaver::MpegStretch& s, Span& span) {
    if (!s.index || s.frameMs <= 0) return false;
    const int64_t count = s.index->GetFrameCount();
    if (count <= 0) return false;
    int64_t first = static_cast<int64_t>(s.start / s.frameMs);
    const int64_t end = static_cast<int64_t>((s.start + s.length) / s.frameMs);
    if (first >= count) first = count - 1;
    span = Span();
    if (first >= end) return true;  // nothing is written for it
    span.first = first;
    span.end = std::min(end, count);
    span.from = s.index->GetFrameOffset(first);
    span.to = end >= count ? s.audioEnd : s.index->GetFrameOffset(end);
    if (span.from < 0 || span.to < span.from) return false;
    return true;
}

// The LAME frame of the source whose first frame starts the save (its delay
// holds there), and whether the save also ends with that source's last frame
// (its padding holds there too).
std::vector<uint8_t> LameFrameOf(const std::vector<Segment>& segments, bool& keepPadding) {
    keepPadding = false;
    std::vector<std::pair<Mp3Controller*, Span>> spans;
    for (const Segment& s : segments) {
        Mp3Controller* mpeg = MpegOf(s);
        Span span;
        if (!mpeg || !SpanOf(StretchOf(*mpeg, s), span)) return {};
        if (span.first < span.end) spans.emplace_back(mpeg, span);
    }
    if (spans.empty() || spans.front().second.first != 0) return {};
    Mp3Controller* first = spans.front().first;
    // Its frame count would be read at its own sample rate, wrongly for another.
    for (const auto& [source, span] : spans)
        if (source->GetInfo()->sampleRate != first->GetInfo()->sampleRate) return {};
    std::vector<uint8_t> frame = first->LameFrame();
    const auto& [lastSource, last] = spans.back();
    keepPadding = lastSource == first && last.end >= first->GetFrameCount();
    return frame;
}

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
        bool ok =
            SaveCore(range, options.toTemp, options.writeTags, options.replaceFile, options.releaseSources, progress);
        range->ClearSegments(false);
        documents_.Close(range);
        return ok;
    }
    if (options.toTemp && options.writeTags && options.replaceFile) {
        const TagsInPlace inPlace = SaveTagsInPlace(document);
        if (inPlace != TagsInPlace::kNotPossible) return inPlace == TagsInPlace::kDone;
    }
    return SaveCore(document, options.toTemp, options.writeTags, options.replaceFile, options.releaseSources, progress);
}

bool DocumentSaver::SaveRangeUnnamed(Document* document, int64_t start, int64_t length, TempFile& into,
                                     IProgress* progress) {
    SaveOptions options;
    options.toTemp = options.writeTags = options.replaceFile = options.releaseSources = false;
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

bool DocumentSaver::SaveCore(Document* document, bool toTemp, bool writeTags, bool replaceFile, bool releaseSources,
                             IProgress* progress, GainPlan* gain) {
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
    if (mpegTags) RenderSavedTags(document->GetInfo(), tagV2, tagV1);
    // The APEv2 and Lyrics3 blocks of the file the tags came from, carried along.
    const std::vector<uint8_t> carried = mpegTags ? CarriedTagBlocks(*document) : std::vector<uint8_t>();
    // Which frames go where, and how their junctions are mended, before the
    // header: a mended frame can make a stream of one bit rate need a Xing frame.
    layout_ = MpegLayout();
    planned_ = document->GetInfo().kind == kKindMpeg && PlanMpegAudio(document->Segments(), repairJunctions_, layout_);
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
    const bool written =
        ChangesAudio(gain) ? ExportAudio(document, target, gain, progress) : WriteAudio(document, target, progress);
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
        if (!ReplaceDocumentFile(document, releaseSources, progress)) return false;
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
            // Frames [first, end) as ExportRange takes them.
            const double frameMs = mpeg->GetInfo()->frameMs;
            const int64_t count = mpeg->GetFrameCount();
            if (frameMs <= 0 || count <= 0) continue;
            const int64_t first =
                std::min(CMP3Info::TruncateToFrame(static_cast<double>(s.start) / frameMs), count - 1);
            const int64_t end = CMP3Info::TruncateToFrame(static_cast<double>(s.start + s.length) / frameMs);
            if (end > first) return true;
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
    const bool waveChange = ChangesAudio(gain);
    // MPEG gains move in whole steps: a factor of none on both ends leaves the frames as they are.
    const bool mpegChange = waveChange && !(MP3Gain::Steps(gain->from) == 0 && MP3Gain::Steps(gain->to) == 0);
    struct Piece {
        Segment segment;
        bool changed;
    };
    std::vector<Piece> pieces;
    int64_t position = 0;
    for (const Segment& s : document->Segments()) {
        if (!s.source) return false;
        // Cut where the plan's stretch starts and ends.
        std::vector<int64_t> cuts = {position, position + s.length};
        if (waveChange) {
            for (int64_t at : {gain->start, gain->start + gain->length})
                if (at > position && at < position + s.length) cuts.insert(cuts.end() - 1, at);
        }
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const bool inside = waveChange && cuts[i] >= gain->start && cuts[i + 1] <= gain->start + gain->length;
            const bool mpeg = MpegOf(s) != nullptr;
            pieces.push_back({Segment{s.source, s.start + (cuts[i] - position), cuts[i + 1] - cuts[i]},
                              inside && (mpeg ? mpegChange : true)});
        }
        position += s.length;
    }
    // What the gain counts over: MPEG frames, or WAVE sample frames, of the whole stretch.
    int64_t total = 0;
    std::vector<Span> spans(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].changed) continue;
        const Segment& s = pieces[i].segment;
        if (Mp3Controller* mpeg = MpegOf(s)) {
            if (!SpanOf(StretchOf(*mpeg, s), spans[i])) return false;
            total += spans[i].end - spans[i].first;
        } else if (WavParser* wave = WaveOf(s)) {
            // Resampled samples would be counted differently from a fragment's.
            if (wave->GetInfo()->sampleRate != target.sampleRate) {
                gain->failure = IGain::kCannotApply;
                return false;
            }
            total += wave->ExportedFrames(s.start, s.length);
        }
    }
    int64_t counted = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Segment& s = pieces[i].segment;
        if (!pieces[i].changed) {
            if (!s.source->ExportRange(s.start, s.length, output_, target, progress)) return false;
        } else if (Mp3Controller* mpeg = MpegOf(s)) {
            const Span& span = spans[i];
            if (span.first >= span.end) continue;
            const std::string failure = MP3Gain::CopyFrames(*mpeg, span.first, span.end, span.to, output_, counted,
                                                            total, gain->from, gain->to);
            if (failure == IGain::kFreeFormat) gain->failure = failure;
            if (!failure.empty()) return false;
            counted += span.end - span.first;
        } else if (WavParser* wave = WaveOf(s)) {
            const int bytes = target.bitsPerSample / 8;
            const int64_t block = int64_t(target.channels) * bytes;
            const bool isFloat = target.formatTag == 3;
            const double a = gain->from, b = gain->to;
            auto change = [&](uint8_t* data, int64_t size) {
                for (int64_t at = 0; at + block <= size; at += block, ++counted) {
                    const double factor = a + (b - a) * static_cast<double>(counted) / static_cast<double>(total);
                    for (int c = 0; c < target.channels; ++c)
                        WAVGain::GainSample(data + at + c * bytes, bytes, isFloat, factor);
                }
            };
            if (bytes < 1 || bytes > 4 || block <= 0) {
                gain->failure = IGain::kUnsupportedSamples;
                return false;
            }
            if (!wave->ExportRange(s.start, s.length, output_, target, progress, change)) return false;
        } else {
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
    xingAt_ = -1;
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
        bool vbr = planned_ && layout_.repair.resized;
        for (const Segment& s : document->Segments())
            if (s.source && s.source->GetInfo()->vbr) vbr = true;
        xingHeader_ = StreamHeader(document->Segments());
        xingVbr_ = vbr;
        lameFrame_ = LameFrameOf(document->Segments(), lameKeepsPadding_);
        const bool header = vbr || !lameFrame_.empty();
        xingAt_ = header ? output_.Tell() : -1;
        if (header) ok = WriteXingHeader(output_, document->Segments());
    }
    dataStart_ = output_.Tell();
    return ok;
}

bool DocumentSaver::WriteAudio(Document* document, const FormatInfo& target, IProgress* progress) {
    if (planned_) return WriteMpegAudio(progress);
    for (const Segment& s : document->Segments())
        if (!s.source || !s.source->ExportRange(s.start, s.length, output_, target, progress)) return false;
    return true;
}

bool DocumentSaver::PlanMpegAudio(const std::vector<Segment>& segments, bool repair, MpegLayout& layout) {
    layout = MpegLayout();
    for (const Segment& s : segments) {
        Mp3Controller* mpeg = MpegOf(s);
        FrameRun run;
        if (!mpeg || !mpeg->FramesOfRange(s.start, s.length, run.first, run.end)) return false;
        run.source = mpeg;
        layout.runs.push_back(run);
    }
    if (repair)
        layout.repair = RepairJunctions(layout.runs);
    else
        layout.repair.lastFrames.resize(layout.runs.size());
    return true;
}

int64_t DocumentSaver::MpegLayout::RunBytes(size_t i) const {
    const FrameRun& r = runs[i];
    if (r.first >= r.end) return 0;
    const int64_t count = r.source->GetFrameCount();
    const int64_t from = r.source->GetFrameOffset(r.first);
    if (!repair.lastFrames[i].empty())
        return r.source->GetFrameOffset(r.end - 1) - from + static_cast<int64_t>(repair.lastFrames[i].size());
    return (r.end >= count ? r.source->GetAudioEnd() : r.source->GetFrameOffset(r.end)) - from;
}

int64_t DocumentSaver::MpegLayout::TrailingBytes() const {
    for (size_t i = runs.size(); i-- > 0;) {
        const FrameRun& r = runs[i];
        if (r.first >= r.end) continue;
        if (!repair.lastFrames[i].empty() || r.end < r.source->GetFrameCount()) return 0;
        const int64_t last = r.source->GetFrameOffset(r.end - 1);
        uint8_t header[4];
        if (r.source->ReadAt(header, 4, last) != 4) return 0;
        const int64_t frameEnd = last + CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(header));
        return std::max<int64_t>(r.source->GetAudioEnd() - frameEnd, 0);
    }
    return 0;
}

int64_t DocumentSaver::MpegLayout::FrameCount() const {
    int64_t frames = repair.lead.empty() ? 0 : 1;
    for (const FrameRun& r : runs) frames += std::max<int64_t>(r.end - r.first, 0);
    return frames;
}

int64_t DocumentSaver::MpegLayout::FramePosition(int64_t f) const {
    int64_t position = static_cast<int64_t>(repair.lead.size());
    if (!repair.lead.empty()) {
        if (f == 0) return 0;
        --f;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const int64_t n = std::max<int64_t>(runs[i].end - runs[i].first, 0);
        if (f < n)
            return position + runs[i].source->GetFrameOffset(runs[i].first + f) -
                   runs[i].source->GetFrameOffset(runs[i].first);
        position += RunBytes(i);
        f -= n;
    }
    return position;
}

bool DocumentSaver::WriteMpegAudio(IProgress* progress) {
    const JunctionRepair& repair = layout_.repair;
    if (!output_.Write(repair.lead.data(), repair.lead.size())) return false;
    bool changed = !repair.lead.empty();
    for (size_t i = 0; i < layout_.runs.size(); ++i) {
        const FrameRun& r = layout_.runs[i];
        const std::vector<uint8_t>& last = repair.lastFrames[i];
        if (last.empty()) {
            if (!r.source->ExportFrames(r.first, r.end, output_, progress)) return false;
            continue;
        }
        changed = true;
        if (!r.source->ExportFrames(r.first, r.end - 1, output_, progress) || !output_.Write(last.data(), last.size()))
            return false;
    }
    // The Xing frame counted the frames as the sources hold them.
    if (xingAt_ < 0 || !changed) return true;
    const int64_t end = output_.Tell();
    const int64_t frames = layout_.FrameCount(), bytes = end - dataStart_ - layout_.TrailingBytes();
    uint8_t toc[100];
    toc[0] = 0;
    for (int i = 1; i < 100; ++i) {
        const int64_t p = layout_.FramePosition(static_cast<int64_t>(i * 0.01 * static_cast<double>(frames)));
        const double entry = bytes > 0 ? static_cast<double>(p) * 256.0 / static_cast<double>(bytes) : 0.0;
        toc[i] = static_cast<uint8_t>(std::min(entry, 255.0));
    }
    return output_.Seek(xingAt_) && WriteHeaderFrame(output_, bytes, frames, toc) && output_.Seek(end);
}

bool DocumentSaver::WriteHeaderFrame(OutputFile& out, int64_t bytes, int64_t frames, const uint8_t toc[100]) {
    if (lameFrame_.empty()) return CMP3Info::WriteXingFrame(out, xingHeader_, bytes, frames, toc);
    const std::vector<uint8_t> frame =
        CMP3Info::MakeLameFrame(lameFrame_, xingVbr_, bytes, frames, toc, lameKeepsPadding_);
    return out.Write(frame.data(), frame.size());
}

bool DocumentSaver::WriteXingHeader(OutputFile& out, const std::vector<Segment>& segments) {
    std::vector<MpegStretch> stretches;
    int64_t frames = 0, bytes = 0;
    uint8_t toc[100];
    if (!MpegStretches(segments, stretches) || !CountAudio(stretches, frames, bytes) ||
        !BuildToc(stretches, frames, bytes, toc))
        return false;
    return WriteHeaderFrame(out, bytes, frames, toc);
}

uint32_t DocumentSaver::StreamHeader(const std::vector<Segment>& segments) {
    // The first frame that the save copies; else the first frame of a source.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Segment& s : segments) {
            Mp3Controller* mpeg = MpegOf(s);
            if (!mpeg) continue;
            Span span;
            if (!SpanOf(StretchOf(*mpeg, s), span)) continue;
            if (pass == 0 && span.first >= span.end) continue;
            uint8_t bytes[4];
            const int64_t at = pass == 0 ? span.from : mpeg->GetFrameOffset(0);
            if (mpeg->ReadAt(bytes, 4, at) != 4) continue;
            const uint32_t h = CMP3Info::HeaderValue(bytes);
            if (CMP3Info::IsLayer3Pattern(h) && CMP3Info::SampleRateIndex(h) != 3) return h;
        }
    }
    return 0xFFFB9064u;  // MPEG-1 44100 Hz joint stereo: what a stream of unreadable frames gets
}

bool DocumentSaver::MpegStretches(const std::vector<Segment>& segments, std::vector<MpegStretch>& out) {
    out.clear();
    for (const Segment& s : segments) {
        Mp3Controller* mpeg = MpegOf(s);
        if (!mpeg) return false;
        out.push_back(StretchOf(*mpeg, s));
    }
    return true;
}

bool DocumentSaver::CountAudio(const std::vector<MpegStretch>& stretches, int64_t& frames, int64_t& bytes) {
    frames = bytes = 0;
    for (const MpegStretch& s : stretches) {
        Span span;
        if (!SpanOf(s, span)) return false;
        frames += span.end - span.first;
        bytes += span.to - span.from;
    }
    return true;
}

int64_t DocumentSaver::FramePosition(const std::vector<MpegStretch>& stretches, int64_t f) {
    int64_t framesBefore = 0, bytesBefore = 0;
    for (const MpegStretch& s : stretches) {
        Span span;
        if (!SpanOf(s, span)) return -1;
        const int64_t n = span.end - span.first;
        if (framesBefore + n <= f) {
            framesBefore += n;
            bytesBefore += span.to - span.from;
            continue;
        }
        return bytesBefore + s.index->GetFrameOffset(f - framesBefore + span.first) - span.from;
    }
    return bytesBefore;
}

bool DocumentSaver::BuildToc(const std::vector<MpegStretch>& stretches, int64_t frames, int64_t bytes,
                             uint8_t toc[100]) {
    toc[0] = 0;
    for (int i = 1; i < 100; ++i) {
        const int64_t f = static_cast<int64_t>(i * 0.01 * static_cast<double>(frames));
        const int64_t p = FramePosition(stretches, f);
        if (p < 0) return false;
        double entry = bytes > 0 ? static_cast<double>(p) * 256.0 / static_cast<double>(bytes) : 0.0;
        toc[i] = static_cast<uint8_t>(std::min(entry, 255.0));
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

bool DocumentSaver::ReplaceDocumentFile(Document* document, bool releaseSources, IProgress* progress) {
    if (!document) return false;
    const std::string documentPath = document->GetPath();
    if (!path_.empty()) {
        // The written file must open before it may replace the user's file.
        if (!CanOpen(path_)) {
            FailSave(kErrorReopening);
            return false;
        }
        if (!PutInPlace(true, documentPath)) return false;
    }
    // The old sources still read the old file (it lives on while open), so
    // the document stays whole until the new file has opened.
    IFormatController* source = documentPath.empty() ? nullptr : registry_.OpenNew(documentPath, progress);
    if (!source) {
        FailSave(kErrorReopening);
        return false;
    }
    document->GetHistory()->ClearUndo();
    document->GetHistory()->ClearRedo();
    document->ClearSegments(releaseSources);
    document->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
    return true;
}

bool DocumentSaver::CanOpen(const std::string& path) {
    IFormatController* probe = registry_.Create(SourceRegistry::DetectKind(path));
    if (!probe) return false;
    bool ok = probe->Open(path, false, nullptr);
    registry_.Release(probe);
    return ok;
}

void DocumentSaver::FailSave(const std::string& message, int error) {
    planned_ = false;
    if (!message.empty() && error != 0)
        prompt_.ShowWriteFailure(message, "Message", named_, std::strerror(error));
    else if (!message.empty())
        prompt_.ShowMessage(message, "Message");
    output_.Close();
    working_.Discard();
    path_.clear();
}
