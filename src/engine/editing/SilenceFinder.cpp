// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/SilenceFinder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/formats/FormatController.h"
#include "engine/formats/PcmStream.h"
#include "engine/formats/Timeline.h"

namespace {

// Samples a probe decodes: about a granule. A shorter probe saves little, since
// the frames decoded before it cost more.
constexpr int64_t kProbe = 576;
// Sample frames decoded at a time.
constexpr int64_t kChunk = 8192;

// Classifies the samples of one stretch of a stream: the silent runs of what
// it decodes, merged with the run before when they touch.
class RunScanner {
public:
    RunScanner(PcmStream& stream, float threshold, std::vector<SilentRun>& runs, std::atomic<int64_t>* progress,
               int64_t from)
        : stream_(stream),
          threshold_(threshold),
          runs_(runs),
          progress_(progress),
          from_(from),
          buffer_(static_cast<size_t>(kChunk * stream.Channels())) {}

    // Decodes [x, y) and records its runs; false on an error.
    bool Classify(int64_t x, int64_t y) {
        if (!MoveTo(x)) return false;
        while (at_ < y) {
            const int64_t got = stream_.Read(buffer_.data(), std::min(kChunk, y - at_));
            if (got < 0) return false;
            if (got == 0) break;  // the stream ends early: what it has is all there is
            Record(at_, got);
            at_ += got;
            Report(at_);
        }
        return true;
    }

    // Decodes [x, y) only until a loud sample: 1 when there is none, 0 when
    // there is, -1 on an error.
    int Probe(int64_t x, int64_t y) {
        if (!MoveTo(x)) return -1;
        const int64_t got = stream_.Read(buffer_.data(), y - x);
        if (got < 0) return -1;
        at_ += got;
        Report(x);
        if (got < y - x) return 0;
        const int channels = stream_.Channels();
        for (int64_t i = 0; i < got * channels; ++i)
            if (std::fabs(buffer_[static_cast<size_t>(i)]) >= threshold_) return 0;
        return 1;
    }

    // A run ends at x: everything before x has been classified and was silent at x - 1.
    bool OpenAt(int64_t x) const { return !runs_.empty() && runs_.back().end == x; }

private:
    bool MoveTo(int64_t x) {
        if (x == at_ && positioned_) return true;
        // Reading on is cheaper than a seek over a short distance.
        if (positioned_ && x > at_ && x - at_ < stream_.SeekCost()) {
            while (at_ < x) {
                const int64_t got = stream_.Read(buffer_.data(), std::min(kChunk, x - at_));
                if (got <= 0) return false;
                at_ += got;
            }
            return true;
        }
        positioned_ = stream_.Seek(x);
        at_ = x;
        return positioned_;
    }

    void Record(int64_t first, int64_t frames) {
        const int channels = stream_.Channels();
        const float* p = buffer_.data();
        for (int64_t i = 0; i < frames; ++i, p += channels) {
            bool silent = true;
            for (int c = 0; c < channels; ++c) silent = silent && std::fabs(p[c]) < threshold_;
            if (!silent) continue;
            const int64_t sample = first + i;
            if (!runs_.empty() && runs_.back().end == sample)
                runs_.back().end = sample + 1;
            else
                runs_.push_back({sample, sample + 1});
        }
    }

    void Report(int64_t at) {
        if (progress_)
            progress_->store(std::max<int64_t>(progress_->load(std::memory_order_relaxed), at - from_),
                             std::memory_order_relaxed);
    }

    PcmStream& stream_;
    float threshold_;
    std::vector<SilentRun>& runs_;
    std::atomic<int64_t>* progress_;
    int64_t from_;
    std::vector<float> buffer_;
    int64_t at_ = 0;
    bool positioned_ = false;
};

// One stretch of a segment that one thread scans: source samples [from, to),
// which start at document time docStart (ms) and at source time sourceStart (ms).
struct Piece {
    Piece(SourcePtr s, int64_t doc, int64_t sourceAt, int64_t length)
        : source(std::move(s)), docStart(doc), sourceStart(sourceAt), lengthMs(length) {}
    SourcePtr source;
    int64_t docStart = 0, sourceStart = 0, lengthMs = 0;
    int64_t from = 0, to = 0;  // set by the thread, once it knows the rate
    std::vector<SilentRun> runs;
    int rate = 0;
};

// How far one thread got: the milliseconds of the pieces it finished, and the
// samples of the piece under way.
struct Headway {
    std::atomic<int64_t> finishedMs{0};
    std::atomic<int64_t> samples{0};
    std::atomic<int> rate{0};
    int64_t Ms() const { return finishedMs.load() + timeline::SampleToMs(samples.load(), rate.load()); }
};

// Scans the pieces of one thread in order; error is set on failure.
void ScanPieces(const std::vector<Piece*>& pieces, float threshold, int64_t minLengthMs, Headway& headway,
                std::string& error) {
    IFormatController* open = nullptr;
    std::unique_ptr<PcmStream> stream;
    for (Piece* piece : pieces) {
        if (piece->source.get() != open || !stream) {
            stream = OpenPcmStream(*piece->source);
            open = piece->source.get();
        }
        if (!stream) {
            error = "cannot decode \"" + piece->source->GetInfo()->path + "\"";
            return;
        }
        const int rate = stream->Rate();
        piece->rate = rate;
        piece->from = std::min(timeline::MsToSample(piece->sourceStart, rate), stream->Length());
        piece->to = std::min(timeline::MsToSample(piece->sourceStart + piece->lengthMs, rate), stream->Length());
        headway.samples = 0;
        headway.rate = rate;
        const int64_t minLength = timeline::MsToSample(minLengthMs, rate);
        if (!FindSilentRuns(*stream, piece->from, piece->to, threshold, minLength, piece->runs, &headway.samples)) {
            error = "cannot decode \"" + piece->source->GetInfo()->path + "\"";
            return;
        }
        headway.samples = 0;
        headway.finishedMs += piece->lengthMs;
    }
}

}  // namespace

bool FindSilentRuns(PcmStream& stream, int64_t from, int64_t to, float threshold, int64_t minLength,
                    std::vector<SilentRun>& runs, std::atomic<int64_t>* progress) {
    runs.clear();
    if (from >= to || stream.Channels() <= 0) return true;
    minLength = std::max<int64_t>(minLength, 1);
    RunScanner scanner(stream, threshold, runs, progress, from);
    const int64_t window = std::min(kProbe, minLength);
    // A silence of minLength samples holds a whole window of any row of windows
    // that start this far apart.
    const int64_t spacing = minLength - window + 1;
    const bool probing = spacing > 2 * (stream.SeekCost() + window);

    // The first minLength samples whole: a run that touches from counts whatever its length.
    int64_t pos = std::min(to, from + minLength);
    if (!scanner.Classify(from, pos)) return false;
    while (pos < to) {
        if (!probing || scanner.OpenAt(pos)) {
            // Inside a run, or nothing to gain from probes: decode on.
            const int64_t next = std::min(to, pos + kChunk);
            if (!scanner.Classify(pos, next)) return false;
            pos = next;
            continue;
        }
        // Probes from pos on; a long run starting at or after pos holds one of them.
        bool quiet = false;
        for (int64_t p = pos; p + window <= to; p += spacing) {
            const int r = scanner.Probe(p, p + window);
            if (r < 0) return false;
            if (r == 0) continue;
            // The run's start lies after the probe before (which was loud).
            if (!scanner.Classify(std::max(pos, p - spacing), p + window)) return false;
            pos = p + window;
            quiet = true;
            break;
        }
        if (quiet) continue;
        // No long run is left; a short one that touches to counts all the same.
        if (!scanner.Classify(std::max(pos, to - minLength), to)) return false;
        pos = to;
    }
    return true;
}

bool FindSilences(const std::vector<Segment>& segments, const SilenceSettings& settings, std::vector<Silence>& out,
                  IProgress* progress, std::string* error) {
    out.clear();
    std::string failure;
    if (!(settings.thresholdDb <= 0.0) || settings.minLengthMs <= 0) {
        if (error) *error = "the threshold must be 0 dB or below and the length above 0";
        return false;
    }
    const float threshold = static_cast<float>(std::pow(10.0, settings.thresholdDb / 20.0));

    // The pieces, in document order; with two threads the segment at the middle
    // of the document is cut in two there.
    std::vector<Piece> pieces;
    pieces.reserve(segments.size() + 1);
    int64_t total = 0;
    for (const Segment& s : segments)
        if (s.source && s.length > 0) total += s.length;
    const int threads = std::clamp(settings.threads, 1, 2);
    const int64_t middle = threads > 1 ? total / 2 : total;
    int64_t at = 0;
    size_t firstOfSecond = 0;
    for (const Segment& s : segments) {
        if (!s.source || s.length <= 0) continue;
        if (at < middle && at + s.length > middle && threads > 1) {
            const int64_t head = middle - at;
            pieces.emplace_back(s.source, at, s.start, head);
            pieces.emplace_back(s.source, middle, s.start + head, s.length - head);
        } else {
            pieces.emplace_back(s.source, at, s.start, s.length);
        }
        at += s.length;
    }
    for (firstOfSecond = 0; firstOfSecond < pieces.size(); ++firstOfSecond)
        if (pieces[firstOfSecond].docStart >= middle) break;

    std::vector<Piece*> first, second;
    for (size_t i = 0; i < pieces.size(); ++i) (i < firstOfSecond ? first : second).push_back(&pieces[i]);
    Headway headFirst, headSecond;
    std::string errorFirst, errorSecond;
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    auto work = [&](const std::vector<Piece*>* list, Headway* headway, std::string* err) {
        ScanPieces(*list, threshold, settings.minLengthMs, *headway, *err);
        std::lock_guard<std::mutex> guard(lock);
        --running;
        finished.notify_all();
    };
    const int64_t base = progress ? progress->GetValue() / 100 * 100 : 0;
    {
        std::vector<std::thread> workers;
        running = second.empty() ? 1 : 2;
        if (!second.empty()) workers.emplace_back(work, &second, &headSecond, &errorSecond);
        // This thread waits and reports progress; the first half has a thread of its own too.
        workers.emplace_back(work, &first, &headFirst, &errorFirst);
        std::unique_lock<std::mutex> guard(lock);
        while (running > 0) {
            finished.wait_for(guard, std::chrono::milliseconds(100));
            if (progress && total > 0) {
                const int64_t done = headFirst.Ms() + headSecond.Ms();
                progress->SetValue(base + std::min<int64_t>(99, done * 100 / total), true);
            }
        }
        guard.unlock();
        for (std::thread& t : workers) t.join();
    }
    if (progress) progress->SetValue(base + 100, true);
    failure = !errorFirst.empty() ? errorFirst : errorSecond;
    if (!failure.empty()) {
        if (error) *error = failure;
        return false;
    }

    // The runs in document time, joined across the edges of the pieces.
    bool touching = false;  // the last silence reaches the end of its piece
    for (const Piece& piece : pieces) {
        for (size_t i = 0; i < piece.runs.size(); ++i) {
            const SilentRun& run = piece.runs[i];
            const int64_t start = piece.docStart + timeline::SampleToMs(run.start, piece.rate) - piece.sourceStart;
            const int64_t end = piece.docStart + timeline::SampleToMs(run.end, piece.rate) - piece.sourceStart;
            if (i == 0 && run.start == piece.from && touching && !out.empty())
                out.back().end = end;
            else
                out.push_back({start, end});
        }
        touching = !piece.runs.empty() && piece.runs.back().end == piece.to;
    }
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const Silence& s) { return s.end - s.start < settings.minLengthMs; }),
              out.end());
    return true;
}

std::vector<int64_t> CutLinesForSilences(const std::vector<Silence>& silences, int64_t duration, SilenceCut where) {
    std::vector<int64_t> lines;
    for (const Silence& s : silences) {
        if (s.start <= 0 || s.end >= duration) continue;
        lines.push_back(where == SilenceCut::kMiddle ? s.start + (s.end - s.start) / 2 : s.end);
    }
    return lines;
}
