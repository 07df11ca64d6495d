// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/Segment.h"
#include "engine/common/Progress.h"
#include "engine/common/TempFile.h"
#include "engine/editing/Gain.h"
#include "engine/editing/LoudnessTarget.h"

class Document;
class DocumentSaver;
class SourceRegistry;

// Normalize, Fade In and Fade Out of a document's selection. The fragment is
// written to a "QIG" file of its own in the temporary folder, the gain change
// is applied to that file, and the selection is then replaced by it in one
// undo group, so that one Undo puts the unprocessed fragment back.
//
// Every operation returns an empty text on success, else the message to
// show (the main window puts "Unable to fade in fragment. %s" and the like
// around it). A failure leaves the document as it was and no temporary file
// behind. The processed fragment is a temporary source: its file is deleted
// when the last segment or undo/redo step that uses it goes.
//
// The application owns one; GUI thread only.
class FragmentProcessor {
public:
    static constexpr const char* kInvalidFadeIn = "Invalid fragment for fade in.";
    static constexpr const char* kInvalidFadeOut = "Invalid fragment for fade out.";
    static constexpr const char* kInvalidNormalize = "Invalid fragment for normalize.";
    static constexpr const char* kCannotSave = "Unable to save fragment.";
    static constexpr const char* kUnsupported = "Unsupported file format.";
    static constexpr const char* kCannotOpenProcessed = "Error occurred during opening processed data.";
    static constexpr const char* kCannotOpenNormalized = "Error occurred during opening normalized data.";

    FragmentProcessor(DocumentSaver& saver, SourceRegistry& registry);
    FragmentProcessor(const FragmentProcessor&) = delete;
    FragmentProcessor& operator=(const FragmentProcessor&) = delete;

    // start and length in document milliseconds; the fragment is valid when
    // there is a document, start >= 0 and length > 0 (callers turn a
    // selection dragged backwards round first).
    std::string FadeIn(Document* document, int64_t start, int64_t length, IProgress* progress);
    std::string FadeOut(Document* document, int64_t start, int64_t length, IProgress* progress);
    // gain: a factor, or IGain::kAutomatic (257) for the loudest peak to full scale.
    std::string Normalize(Document* document, int64_t start, int64_t length, double gain, IProgress* progress);

    std::string FadeIn(Document& document, int64_t start, int64_t length, IProgress* progress) {
        return FadeIn(&document, start, length, progress);
    }
    std::string FadeOut(Document& document, int64_t start, int64_t length, IProgress* progress) {
        return FadeOut(&document, start, length, progress);
    }
    std::string Normalize(Document& document, int64_t start, int64_t length, double gain, IProgress* progress) {
        return Normalize(&document, start, length, gain, progress);
    }

    // Normalize to a loudness target: the range is measured (every frame
    // decoded), then changed by the gain of PlanTargetGain, as Normalize with
    // that factor. When the range is the whole document, its ReplayGain track
    // values then describe the result; one Undo puts back the audio and the
    // values. cancelled (may be empty) is asked while the range is measured;
    // a cancelled measurement changes nothing and returns loudness_text::kCancelled.
    // measured, when given, receives the figures before the change and plan the change.
    std::string NormalizeToTarget(Document& document, int64_t start, int64_t length, const LoudnessTarget& target,
                                  IProgress* progress, const std::function<bool()>& cancelled = {},
                                  LoudnessFigures* measured = nullptr, TargetGain* plan = nullptr);
    // Album mode: every document (whole, all of one kind) is measured, the
    // documents together get the change that brings the album to the target,
    // and each then carries its track values and the album's. Nothing changes
    // unless every document could be measured; a document that cannot be
    // changed stops the others after it (its text is returned).
    std::string NormalizeAlbum(const std::vector<Document*>& documents, const LoudnessTarget& target,
                               IProgress* progress, const std::function<bool()>& cancelled = {},
                               LoudnessFigures* album = nullptr, TargetGain* plan = nullptr);

    // ---- the steps ----
    // Writes the range to a new file (no tags) that has no name until the
    // change is made and it is named "QIG..."; Empty() on failure.
    TempFile SaveFragment(Document* document, int64_t start, int64_t length, IProgress* progress);
    // A WAVGain for a WAVE document, an MP3Gain for an MPEG one, else null.
    std::unique_ptr<IGain> CreateGain(const Document* document);
    // Opens the processed file as a source; the segment over all of it (but
    // the silent frame in front that SaveFragment put there to carry the first
    // frame's reservoir, when carrier says it did), or one without a source on failure.
    Segment OpenFragment(const std::string& path, IProgress* progress, bool carrier);

private:
    enum class Operation { kFadeIn, kFadeOut, kNormalize };
    std::string Process(Operation operation, Document* document, int64_t start, int64_t length, double gain,
                        IProgress* progress);

    DocumentSaver& saver_;
    SourceRegistry& registry_;
};
