// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/FragmentProcessor.h"

#include <sys/stat.h>

#include "document/Document.h"
#include "engine/common/TempFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourceRegistry.h"

// Changes the loudness of a stretch of a document by writing it to a fragment file, running a gain
// changer over that file and swapping the result in as one undo step. The fades and Normalize are
// thin entries to Process, which does this work. NormalizeToTarget and NormalizeAlbum measure
// first, plan a factor from the figures, send it down the same path and then record ReplayGain
// values. These operations return an empty string on success and the failure text otherwise.
FragmentProcessor::FragmentProcessor(DocumentSaver& saver, SourceRegistry& registry)
    : saver_(saver), registry_(registry) {}

std::string FragmentProcessor::FadeIn(Document* document, int64_t start, int64_t length, IProgress* progress) {
    // The 1.0 is a filler: Process hands the gain on for kNormalize only.
    return Process(Operation::kFadeIn, document, start, length, 1.0, progress);
}

std::string FragmentProcessor::FadeOut(Document* document, int64_t start, int64_t length, IProgress* progress) {
    return Process(Operation::kFadeOut, document, start, length, 1.0, progress);
}

std::string FragmentProcessor::Normalize(Document* document, int64_t start, int64_t length, double gain,
                                         IProgress* progress) {
    return Process(Operation::kNormalize, document, start, length, gain, progress);
}

TempFile FragmentProcessor::SaveFragment(Document* document, int64_t start, int64_t length, IProgress* progress) {
    TempFile file;
    // A failed save gives an empty TempFile, which Process turns into kCannotSave.
    if (!saver_.SaveRangeUnnamed(document, start, length, file, progress)) return TempFile();
    return file;
}

// The changer must match the format of the fragment file, which follows the document's kind. A
// null document or another kind gives a null pointer, reported by Process as kUnsupported.
std::unique_ptr<IGain> FragmentProcessor::CreateGain(const Document* document) {
    if (!document) return nullptr;
    switch (document->GetInfo().kind) {
        case kKindWave:
            return std::make_unique<WAVGain>(registry_);
        case kKindMpeg:
            return std::make_unique<MP3Gain>(registry_);
        default:
            return nullptr;
    }
}

// Failure is a Segment without a source, so callers test that before using the times.
Segment FragmentProcessor::OpenFragment(const std::string& path, IProgress* progress, bool carrier) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return Segment();
    SourcePtr source = registry_.Open(path, progress);
    if (!source) return Segment();
    // With a carrier the file begins with lead frames that are not part of the selection, so the
    // segment starts after them. A source of 1052 ms with a carrier of 52 ms gives start 52 and
    // length 1000.
    const int64_t skip = carrier ? CarrierMs(source.get()) : 0;
    // Computed before the return, because the move there empties the source pointer.
    const int64_t length = source->GetInfo()->durationMs - skip;
    return Segment{std::move(source), skip, length};
}

std::string FragmentProcessor::Process(Operation operation, Document* document, int64_t start, int64_t length,
                                       double gain, IProgress* progress) {
    const bool normalize = operation == Operation::kNormalize;
    if (!document || start < 0 || length <= 0)
        return normalize ? kInvalidNormalize : operation == Operation::kFadeIn ? kInvalidFadeIn : kInvalidFadeOut;

    // From here on every way out deletes the fragment file, until a source owns it.
    TempFile fragment = SaveFragment(document, start, length, progress);
    struct stat st;
    if (fragment.Empty() || ::stat(fragment.Path().c_str(), &st) != 0) return kCannotSave;
    // The layout belongs to the saver's last MPEG save, so it is read right after SaveFragment,
    // before another save can overwrite it.
    const bool carrier = !saver_.LastMpegLayout().repair.lead.empty();

    std::unique_ptr<IGain> changer = CreateGain(document);
    if (!changer) return kUnsupported;
    std::string message;
    switch (operation) {
        case Operation::kFadeIn:
            message = changer->FadeIn(fragment.Path(), progress);
            break;
        case Operation::kFadeOut:
            message = changer->FadeOut(fragment.Path(), progress);
            break;
        case Operation::kNormalize:
            message = changer->Normalize(fragment.Path(), gain, progress);
            break;
    }
    if (!message.empty()) return message;

    // Named only now, complete and changed: a kill while it was written or
    // changed left nothing behind.
    if (!fragment.NameNew("QIG")) return kCannotSave;
    // Opened after NameNew, so the source refers to the file by the name it will keep.
    const Segment processed = OpenFragment(fragment.Path(), progress, carrier);
    // A fragment without audio would replace the selection by nothing.
    if (!processed.source || processed.length <= 0) return normalize ? kCannotOpenNormalized : kCannotOpenProcessed;
    // The file goes with the source's last holder.
    processed.source->SetTemporary(true);
    // Ownership passes to the source, which has just been marked temporary. Without Keep, the
    // TempFile would delete the file on return while the document still plays from it.
    fragment.Keep();

    // The fragment file has no tags: a document that becomes that one segment
    // keeps its own tags, not the fragment's.
    const FormatInfo tags = document->GetInfo();
    // The same audio, changed in loudness only: the chapters stay where they
    // were (a removal would drop those inside the fragment).
    ChapterList chapters(document->Chapters());
    // The fragment may come back slightly longer or shorter, and later chapters must shift by the
    // difference. For 1000 ms at 5000, a result of 1020 inserts 20 ms at 6000, and one of 980
    // removes 20 ms at 5980. An equal length removes 0 ms.
    if (processed.length > length)
        chapters.Inserted(start + length, processed.length - length);
    else
        chapters.Removed(start + processed.length, length - processed.length);
    UndoHistory* history = document->GetHistory();
    // The group makes the removal and the insertion a single Undo, so the user never steps back
    // into a document with the stretch missing.
    history->BeginGroup();
    document->RemoveRange(start, length, true);
    document->InsertSegment(start, processed.source, processed.start, processed.length, true);
    history->EndGroup();
    // Tags and chapters go in last, so that they replace whatever the removal and insertion did to
    // them.
    document->CopyTags(tags);
    document->SetChapters(chapters.Items());
    return std::string();
}

namespace {

// A change of no step leaves the audio alone; the step still goes into the
// history, so that Undo puts back the ReplayGain values.
std::string ChangeBy(FragmentProcessor& processor, Document& document, double factor, IProgress* progress) {
    if (factor != 1.0) return processor.Normalize(document, 0, document.GetDuration(), factor, progress);
    document.PushUndo("Normalize");
    return std::string();
}

MeasureControl Control(IProgress* progress, const std::function<bool()>& cancelled) {
    return MeasureControl(progress, cancelled);
}

}  // namespace

std::string FragmentProcessor::NormalizeToTarget(Document& document, int64_t start, int64_t length,
                                                 const LoudnessTarget& target, IProgress* progress,
                                                 const std::function<bool()>& cancelled, LoudnessFigures* measured,
                                                 TargetGain* plan) {
    if (start < 0 || length <= 0) return kInvalidNormalize;
    LoudnessMeasurement measurement;
    const std::string failure = MeasureFailure(
        MeasureDocument(document, start, length, MeasureWhat::kLoudness, Control(progress, cancelled), measurement));
    if (!failure.empty()) return failure;
    const TargetGain gain = PlanTargetGain(measurement.figures, document.GetInfo().kind, target);
    // Both results are handed out before the plan's failure is tested, so the caller has the
    // figures even when the gain is refused.
    if (measured) *measured = measurement.figures;
    if (plan) *plan = gain;
    if (!gain.failure.empty()) return gain.failure;
    // ReplayGain values describe a whole track, so they are written only when the range covers all
    // of the document. A change to part of it goes straight to Process and leaves them alone.
    const bool whole = start == 0 && length >= document.GetDuration();
    const std::string message = whole ? ChangeBy(*this, document, gain.factor, progress)
                                      : Process(Operation::kNormalize, &document, start, length, gain.factor, progress);
    if (!message.empty()) return message;
    if (whole) {
        DescribeLoudness(document.GetInfo().replayGain, false, gain.loudness, gain.truePeakDb, target);
        document.SetModified(true);
    }
    return std::string();
}

std::string FragmentProcessor::NormalizeAlbum(const std::vector<Document*>& documents, const LoudnessTarget& target,
                                              IProgress* progress, const std::function<bool()>& cancelled,
                                              LoudnessFigures* album, TargetGain* plan) {
    if (documents.empty()) return loudness_text::kNoAudio;
    // A null first entry gives kKindNone here, and the loop below then refuses it along with mixed
    // kinds. One kind is required because a single gain is planned for all the documents.
    const FormatKind kind = documents.front() ? documents.front()->GetInfo().kind : kKindNone;
    for (Document* d : documents)
        if (!d || d->GetInfo().kind != kind) return loudness_text::kMixedKinds;
    // Every document is measured before the first is changed, so a failure or a cancel during
    // measuring leaves them all as they were.
    std::vector<LoudnessMeasurement> measured(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        Document& d = *documents[i];
        const std::string failure = MeasureFailure(
            MeasureDocument(d, 0, d.GetDuration(), MeasureWhat::kLoudness, Control(progress, cancelled), measured[i]));
        if (!failure.empty()) return failure;
        if (!measured[i].figures.hasAudio) return loudness_text::kNoAudio;
    }
    std::vector<const LoudnessMeasurement*> parts;
    // The parts point into measured, which must not be resized while they are in use.
    for (const LoudnessMeasurement& m : measured) parts.push_back(&m);
    const LoudnessFigures together = LoudnessMeasurement::Combine(parts);
    const TargetGain gain = PlanTargetGain(together, kind, target);
    if (album) *album = together;
    if (plan) *plan = gain;
    if (!gain.failure.empty()) return gain.failure;
    // The same factor goes to each document, which keeps the loudness differences between the
    // tracks. If one fails, the documents before it stay changed, each with its own undo step.
    for (size_t i = 0; i < documents.size(); ++i) {
        Document& d = *documents[i];
        const std::string message = ChangeBy(*this, d, gain.factor, progress);
        if (!message.empty()) return message;
        ReplayGainTags& tags = d.GetInfo().replayGain;
        const LoudnessFigures& track = measured[i].figures;
        if (track.Silent()) {
            tags.trackGain.clear();  // a silent track has no gain that brings it anywhere
            tags.trackPeak.clear();
        } else {
            // The track's figures are moved by the gain instead of being measured again: a track
            // at -12 with a peak of -1 dB and a gain of -6 dB is described as -18 and -7.
            DescribeLoudness(tags, false, track.integrated + gain.gainDb, track.TruePeakDb() + gain.gainDb, target);
        }
        // The album values come from the shared plan, so they are the same in every document,
        // silent tracks included.
        DescribeLoudness(tags, true, gain.loudness, gain.truePeakDb, target);
        d.SetModified(true);
    }
    return std::string();
}
