// SPDX-License-Identifier: GPL-3.0-or-later
// Junctions: random edits (delete, trim, paste from another file, join, split)
// over MP3 files of every kind and the corpus, each saved with the junction
// repair off and on. Counts what decoders say about the outputs (the stderr
// lines of `mpg123 -t` and `ffmpeg -v error`), and compares the decoded audio
// (`mpg123 --no-gapless -s`) of every output frame with the same frame decoded
// in its source: frames from the third granule after a junction on must be
// equal within 2; a junction whose frames are not is counted as differing.
//
// Usage: bench_junctions [--quick] [edits]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/MP3Info.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

namespace {

// Reads the command's standard output in binary chunks and appends by length, so the zero bytes in
// raw samples survive. The result is empty when the shell cannot be started. The exit status is
// not looked at.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Keeps a path with spaces, such as "CBR 128-0.mp3", one shell word. The path itself must hold no
// single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Returns interleaved 16-bit samples. --no-gapless keeps the encoder's delay and padding in the
// decode, so that frame k can be found at k * samples per frame * channels. Check relies on that.
// An odd last byte would be dropped by the division.
std::vector<int16_t> Decode(const std::string& path) {
    const std::string raw = Capture("mpg123 -q --no-gapless -s " + Quote(path) + " 2>/dev/null");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Counts matching lines, not matches: two hits on one line add one. A last line without a newline
// is still tested, and an empty line is tested as an empty string, which the pattern "." does not
// match.
int CountLines(const std::string& text, const std::regex& pattern) {
    int n = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (std::regex_search(line, pattern)) ++n;
        start = end + 1;
    }
    return n;
}

// What the decoders say: mpg123's banner and progress lines are not complaints.
int Mpg123Complaints(const std::string& path) {
    static const std::regex complaint("error|warning|failed|cannot|can't|illegal|big_values|part2_3|too large",
                                      std::regex::icase);
    // The order of the redirections matters: stderr is first pointed at the pipe, then stdout is
    // thrown away. The other way round both would go to /dev/null and the count would be 0.
    return CountLines(Capture("mpg123 -t " + Quote(path) + " 2>&1 >/dev/null"), complaint);
}
int FfmpegComplaints(const std::string& path) {
    static const std::regex any(".");
    // At this log level each non-empty line counts as an error, hence the pattern that matches any
    // character. -nostdin keeps ffmpeg from reading the terminal of the bench.
    return CountLines(Capture("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1"), any);
}

// One source file: its controller and its frames decoded.
struct Media {
    std::string kind, path;
    // Shares ownership of the object that controller points to, so the raw pointer below stays
    // valid as long as this Media lives.
    SourcePtr held;
    Mp3Controller* controller = nullptr;
    Document* document = nullptr;
    std::vector<int16_t> pcm;
    int channels = 2;
    // Samples per channel, so a frame takes perFrame * channels entries in pcm.
    int perFrame = 1152;
    // Low sampling frequency (MPEG-2 and 2.5): a Layer III frame has one granule instead of two,
    // which changes how many frames Check skips after a junction.
    bool lsf = false;
    bool aligned = false;  // the decode has exactly one frame's samples per indexed frame
};

// Where an output frame came from: a media file and its frame, or nothing
// (a silent frame the repair put in).
struct Origin {
    const Media* media = nullptr;
    // Index in the media's own file, counted from 0; it has a meaning only when media is set.
    int64_t frame = -1;
};

// Sums over many outputs, except maxDifference, which is a maximum. unaligned counts whole
// outputs, while differing counts junctions.
struct Tally {
    int outputs = 0, mpg123 = 0, ffmpeg = 0, junctions = 0, differing = 0, unaligned = 0;
    int maxDifference = 0;
    int carried = 0, silenced = 0, led = 0, unmended = 0;
};

// Holds the source files and one engine for the whole run. Edit makes an output, and Check judges
// it from the layout the saver kept of its last save, so no other save may come between an output
// and its Check.
class Bench {
public:
    // Opens a file, decodes it once as the reference for later comparisons, and gives it a
    // document that spans it whole. Returns null when it cannot be opened as MPEG or has fewer
    // than 40 frames; Edit needs some length to pick its cut points from. The pointer returned
    // stays valid when media_ grows, because the vector moves the owners and not the Media.
    Media* Add(const std::string& kind, const std::string& path) {
        const SourcePtr controllerHeld = engine_.registry.Create(kKindMpeg);
        auto* controller = dynamic_cast<Mp3Controller*>(controllerHeld.get());
        if (!controller || !controller->Open(path, false, nullptr) || controller->GetFrameCount() < 40) {
            return nullptr;
        }
        auto media = std::make_unique<Media>();
        media->kind = kind;
        media->path = path;
        media->held = controllerHeld;
        media->controller = controller;
        const CMP3Info& scanner = controller->GetScanner();
        // Channel mode 3 in an MPEG header is single channel; the other modes decode to two.
        media->channels = scanner.GetChannelMode() == 3 ? 1 : 2;
        media->lsf = CMP3Info::IsLsf(scanner.GetVersionCode());
        media->perFrame = CMP3Info::SamplesPerFrame(scanner.GetVersionCode(), 3);
        media->pcm = Decode(path);
        // For example, 460 stereo frames of 1152 samples must give 460 * 1152 * 2 = 1059840
        // values. If the decoder left out or added anything, frame numbers would not lead to the
        // right samples, so compare passes over frames from such a file.
        media->aligned =
            static_cast<int64_t>(media->pcm.size()) == controller->GetFrameCount() * media->perFrame * media->channels;
        media->document = engine_.documents.Create(path);
        media->document->AppendSegment(controllerHeld, 0, controller->GetInfo()->durationMs, false);
        media_.push_back(std::move(media));
        return media_.back().get();
    }

    // One edit of kind op on a (with b for paste and join), saved with the repair
    // on or off; the outputs are checked and counted in tally.
    void Edit(int op, Media& a, Media& b, std::mt19937& rng, bool repair, const std::string& folder, Tally& tally) {
        // The setting stays in the saver until the next call, so it also holds for the clipboard
        // copy made in the paste case.
        engine_.saver.SetJunctionRepair(repair);
        const int64_t d = a.document->GetDuration();
        const double frameMs = a.controller->GetInfo()->frameMs;
        auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
        // Three frames keep the cuts away from the ends and from each other. With 26.12 ms frames
        // the margin is 78 ms; for d = 1000, t1 falls in 78..500 and t2 in 578..922, so t1 < t2
        // and neither range is empty.
        const int64_t margin = static_cast<int64_t>(frameMs * 3);
        const int64_t t1 = pick(margin, d / 2), t2 = pick(d / 2 + margin, d - margin);
        // Gives out0.mp3 with the repair off and out1.mp3 with it on.
        const std::string out = folder + "/out" + std::to_string(repair) + ".mp3";
        std::remove(out.c_str());
        switch (op) {
            case 0: {  // delete
                Document* doc = Copy(a);
                // Leaves the stretches before t1 and from t2 on, which meet at one junction.
                doc->RemoveRange(t1, t2 - t1, false);
                Save(doc, out, tally);
                Close(doc);
                break;
            }
            case 1: {  // trim
                Document* doc = engine_.documents.Create(out);
                // The output begins in the middle of the source, so its very first frame is a
                // junction although nothing precedes it.
                doc->AppendSegment(a.held, t1, t2 - t1, false);
                Save(doc, out, tally);
                Close(doc);
                break;
            }
            case 2: {  // paste a stretch of b into a
                const int64_t db = b.document->GetDuration();
                const int64_t u1 = pick(margin, db / 2), u2 = pick(db / 2 + margin, db - margin);
                if (!CopyToClipboard(engine_.clipboard, engine_.saver, b.document, u1, u2 - u1))
                    bench::Fail("copy failed");
                // Has to be copied before the Save below, which replaces the saver's last layout.
                // Origins needs both: this one to trace clipboard frames back to b, the later one
                // for the output.
                clipboardLayout_ = engine_.saver.LastMpegLayout();
                clipboardOrigin_ = &b;
                Document* doc = Copy(a);
                int64_t end = 0;
                const std::string message = PasteFromClipboard(engine_.clipboard, engine_.registry, doc, t1, end);
                if (!message.empty()) bench::Fail("paste failed: " + message);
                // t1 lies inside a, so the paste splits it in three: the head of a, the pasted
                // segment, the tail of a. Index 1 is therefore the clipboard's source.
                pasted_ = dynamic_cast<Mp3Controller*>(doc->Segments()[1].source.get());
                Save(doc, out, tally);
                Close(doc);
                // Closing the document may free that controller. A pointer left here could later
                // match an unrelated controller at the same address.
                pasted_ = nullptr;
                break;
            }
            case 3: {  // join a and b
                // Uses the documents of a and b directly, not copies. For a corpus file both are
                // the same document.
                if (!engine_.services.Join({a.document, b.document}, out, nullptr)) bench::Fail("join failed");
                Check(out, tally);
                break;
            }
            default: {  // split at t1: the part after the cut starts at a junction
                if (!engine_.services.SaveRangeAs(a.document, 0, t1, out, nullptr)) bench::Fail("split part failed");
                Check(out, tally);
                // Both parts go to the same name, so the first is removed once it has been
                // checked.
                std::remove(out.c_str());
                if (!engine_.services.SaveRangeAs(a.document, t1, d - t1, out, nullptr))
                    bench::Fail("split part failed");
                Check(out, tally);
                break;
            }
        }
        std::remove(out.c_str());
    }

private:
    // A new document over the same source, so that RemoveRange or a paste does not touch
    // m.document, which later edits use again. The caller must Close it.
    Document* Copy(const Media& m) {
        Document* doc = engine_.documents.Create(std::string());
        doc->AppendSegment(m.held, 0, m.controller->GetInfo()->durationMs, false);
        return doc;
    }
    void Close(Document* doc) { engine_.documents.Close(doc); }
    void Save(Document* doc, const std::string& out, Tally& tally) {
        if (!engine_.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr)) bench::Fail("save failed");
        Check(out, tally);
    }

    // Finds the media by the identity of its controller; null for one that Add did not register,
    // such as the clipboard file's.
    const Media* MediaOf(const Mp3Controller* c) const {
        for (const auto& m : media_)
            if (m->controller == c) return m.get();
        return nullptr;
    }

    // The origin of every frame of the last save.
    std::vector<Origin> Origins() const {
        const DocumentSaver::MpegLayout& layout = engine_.saver.LastMpegLayout();
        std::vector<Origin> origins;
        // The silent lead frame precedes the runs in the output. Without an entry for it every
        // later frame would be compared one place off.
        if (!layout.repair.lead.empty()) origins.push_back(Origin());
        for (const FrameRun& run : layout.runs) {
            // A run is half open: end is the first frame not written.
            for (int64_t f = run.first; f < run.end; ++f) {
                Origin o;
                if (run.source == pasted_) {
                    // The clipboard file: its own frames are a stretch of the copied file.
                    const int64_t lead = clipboardLayout_.repair.lead.empty() ? 0 : 1;
                    // The stretch copied from b is contiguous, so its first run is enough. With
                    // copied.first = 100 and a lead frame, clipboard frame 5 is frame 104 of b,
                    // and frame 0 is the silent one, which keeps an empty origin.
                    const FrameRun& copied = clipboardLayout_.runs.front();
                    if (f >= lead) {
                        o.media = clipboardOrigin_;
                        o.frame = copied.first + f - lead;
                    }
                } else {
                    o.media = MediaOf(run.source);
                    o.frame = f;
                }
                origins.push_back(o);
            }
        }
        return origins;
    }

    // Adds the repair's counters and the decoders' complaints to the tally, then finds the
    // junctions from the origins and compares the decoded frames around each with the same frames
    // of their sources. Must run directly after the save of out, while the saver's layout still
    // describes it.
    void Check(const std::string& out, Tally& tally) {
        const DocumentSaver::MpegLayout& layout = engine_.saver.LastMpegLayout();
        tally.carried += layout.repair.carried;
        tally.silenced += layout.repair.silenced;
        tally.led += layout.repair.led;
        tally.unmended += layout.repair.unmended;
        ++tally.outputs;
        tally.mpg123 += Mpg123Complaints(out);
        tally.ffmpeg += FfmpegComplaints(out);

        const std::vector<Origin> origins = Origins();
        if (origins.empty()) return;
        const Media* first = nullptr;
        for (const Origin& o : origins)
            if (o.media) first = first ? first : o.media;
        if (!first) return;
        // The first frame with a source sets the format for the whole output, so the files put
        // together in one edit must agree in channels and frame size.
        const int ch = first->channels, spf = first->perFrame;
        const std::vector<int16_t> pcm = Decode(out);
        const bool aligned = static_cast<int64_t>(pcm.size()) == static_cast<int64_t>(origins.size()) * spf * ch;

        // Junction starts: where a frame does not follow its predecessor in one source.
        std::vector<size_t> starts;
        // If frames 0..99 are followed by frame 200 of the same file, k = 100 is a start. A frame
        // after a silent one is a start too, since the silent one has no media; the silent frame
        // itself is not.
        for (size_t k = 0; k < origins.size(); ++k) {
            const Origin& o = origins[k];
            if (!o.media) continue;
            const bool follows = k > 0 && origins[k - 1].media == o.media && origins[k - 1].frame + 1 == o.frame;
            // An output that opens with frame 0 of a file begins as that file does, so nothing was
            // cut there.
            const bool fileStart = k == 0 && o.frame == 0;
            if (!follows && !fileStart) starts.push_back(k);
        }
        tally.junctions += static_cast<int>(starts.size());
        // Without one frame's samples per origin no frame can be located in pcm, so each junction
        // of this output counts as differing.
        if (!aligned) {
            ++tally.unaligned;
            tally.differing += static_cast<int>(starts.size());
            return;
        }
        // These frames may rightly differ: the overlap and the synthesis filter still carry sound
        // from the frame before the cut. Two granules are one MPEG-1 frame but two LSF frames.
        const size_t skip = first->lsf ? 2 : 1;  // the first two granules after a junction
        for (size_t j = 0; j < starts.size(); ++j) {
            const size_t from = starts[j] + skip;
            // Ends at the next junction, at the end of the output or 40 frames after the start,
            // whichever comes first. When junctions lie so close that to <= from, nothing after
            // this one is compared.
            const size_t to = std::min(j + 1 < starts.size() ? starts[j + 1] : origins.size(), starts[j] + 40);
            // The frames before the junction too: they must be untouched.
            const size_t before = starts[j] >= 2 ? starts[j] - 2 : 0;
            bool differs = false;
            auto compare = [&](size_t k) {
                const Origin& o = origins[k];
                if (!o.media || !o.media->aligned) return;
                const int16_t* got = pcm.data() + k * spf * ch;
                const int16_t* want = o.media->pcm.data() + o.frame * spf * ch;
                for (int i = 0; i < spf * ch; ++i) {
                    const int diff = std::abs(int(got[i]) - int(want[i]));
                    // Recorded for differences within the tolerance too, so the table can show a
                    // largest difference of 1 or 2 with no junction differing.
                    tally.maxDifference = std::max(tally.maxDifference, diff);
                    if (diff > 2) differs = true;
                }
            };
            for (size_t k = from; k < to; ++k) compare(k);
            // With a junction at 100 this checks frames 98 and 99. A frame that follows a silent
            // one is left out, because its overlap comes from silence and not from its source.
            for (size_t k = before; k < starts[j] && k >= 1; ++k)
                if (origins[k].media && origins[k - 1].media) compare(k);
            if (differs) ++tally.differing;
        }
    }

    FixedPrompt prompt_{true};
    // Constructed with prompt_, which therefore has to be declared before it: members are built in
    // this order and destroyed in reverse.
    Engine engine_{prompt_};
    std::vector<std::unique_ptr<Media>> media_;
    // A copy, not a reference, since the saver's own layout changes with the next save.
    DocumentSaver::MpegLayout clipboardLayout_;
    const Media* clipboardOrigin_ = nullptr;
    // Set only while a paste is being saved and checked; null otherwise, so that Origins looks up
    // the runs in media_.
    const Mp3Controller* pasted_ = nullptr;
};

std::string CorpusFolder() {
    if (const char* env = std::getenv("CORVELLA_CORPUS")) return std::string(env) + "/mp3";
    return bench::ProgramFolder() + "/../../../shared/corpus/mp3";
}

// Prints one table row. Files and junctions are shown once, from the tally with the repair off,
// and unaligned outputs from the one with it on. The widths must match the two heading lines in
// main.
void Print(const char* label, const Tally& off, const Tally& on) {
    std::printf("  %-30s %5d %5d | %7d %7d | %7d %7d | %5d %5d %5d | %6d %6d\n", label, off.outputs, off.junctions,
                off.mpg123, on.mpg123, off.ffmpeg, on.ffmpeg, off.differing, on.differing, on.unaligned,
                off.maxDifference, on.maxDifference);
}

// Adds the counters but takes the larger maxDifference, as a sum of maxima would mean nothing.
void Add(Tally& total, const Tally& t) {
    total.outputs += t.outputs;
    total.mpg123 += t.mpg123;
    total.ffmpeg += t.ffmpeg;
    total.junctions += t.junctions;
    total.differing += t.differing;
    total.unaligned += t.unaligned;
    total.maxDifference = std::max(total.maxDifference, t.maxDifference);
    total.carried += t.carried;
    total.silenced += t.silenced;
    total.led += t.led;
    total.unmended += t.unmended;
}

}  // namespace

// Prepares the generated files and the corpus, runs each edit with the repair off and on, and
// prints a row per kind. The exit status is 0 even when junctions differ; the result is in the
// table.
int main(int argc, char** argv) {
    bench::Init(argc, argv);
    // At least 5, so that each of the five operations runs once. An argument that is not a number
    // reads as 0 and becomes 5 as well.
    const int edits = argc > 1 ? std::max(5, std::atoi(argv[1])) : (bench::Quick() ? 10 : 250);
    const std::string folder = bench::CacheDir() + "/junctions";
    // The result is ignored because the folder usually exists from an earlier run.
    mkdir(folder.c_str(), 0755);

    // Two signals per kind: paste and join take the second one.
    struct Kind {
        const char* name;
        const char* lame;
    } kinds[] = {
        {"CBR 128", "-b 128"},
        {"CBR 320", "-b 320"},
        {"VBR", "-V 2"},
        {"CRC", "-b 128 -p"},
        {"mono", "-b 64 -m m"},
        {"MPEG-2 22050 Hz", "-b 64 --resample 22.05"},
        {"MPEG-2.5 8000 Hz", "-V 5 --resample 8"},
    };
    const char* signals[] = {
        "synth 12 sine 330 gain -4 : synth 12 pinknoise synth 12 square amod 3.33 0 gain -12",
        "synth 12 pluck 220 synth 12 pinknoise mix synth 12 square amod 1.7 0 gain -6",
    };
    Bench bench;
    std::vector<std::pair<std::string, std::pair<Media*, Media*>>> sets;
    for (const Kind& k : kinds) {
        Media* pair[2] = {};
        for (int s = 0; s < 2; ++s) {
            const std::string wav = folder + "/signal" + std::to_string(s) + ".wav";
            const std::string mp3 = folder + "/" + k.name + "-" + std::to_string(s) + ".mp3";
            struct stat st;
            // Encoded files are kept between runs, and the WAV is made only when an MP3 is
            // missing. After a change to a signal or to the lame options the old files must be
            // deleted, or they are used again.
            if (::stat(mp3.c_str(), &st) != 0) {
                if (::stat(wav.c_str(), &st) != 0) {
                    std::string sig = signals[s];
                    // " : " separates two generator chains that are mixed into one file; the + 3
                    // below steps over it. A signal without it is passed to sox as one chain.
                    std::string::size_type colon = sig.find(" : ");
                    if (colon == std::string::npos)
                        bench::Shell("sox -D -n -r 44100 -c 2 -b 16 " + Quote(wav) + " " + sig + " 2>/dev/null");
                    else
                        bench::Shell("sox -D -m -v 1 \"|sox -D -n -r 44100 -c 2 -b 16 -p " + sig.substr(0, colon) +
                                     "\" -v 1 \"|sox -D -n -r 44100 -c 2 -b 16 -p " + sig.substr(colon + 3) +
                                     "\" -b 16 " + Quote(wav) + " 2>/dev/null");
                }
                // The options stay unquoted, so that the shell splits "-b 128 -p" into separate
                // arguments.
                bench::Shell(std::string("lame --quiet ") + k.lame + " " + Quote(wav) + " " + Quote(mp3));
            }
            pair[s] = bench.Add(k.name, mp3);
            if (!pair[s]) bench::Fail(std::string("cannot open ") + mp3);
        }
        sets.push_back({k.name, {pair[0], pair[1]}});
    }
    int corpusFiles = 0;
    for (const char* name :
         {"M2L3_bitrate_22_all.mp3", "l3-compl.mp3", "l3-he_32khz.mp3", "l3-he_48khz.mp3", "l3-si.mp3",
          "l3-si_block.mp3", "l3-sin1k0db.mp3", "silence-44-s-mpeg2.mp3", "silence-44-s.mp3", "xing.mp3", "vbri.mp3"}) {
        Media* m = bench.Add("corpus", CorpusFolder() + "/" + name);
        // A corpus file that is missing or too short is skipped, whereas a generated one that
        // cannot be opened ends the bench.
        if (!m) continue;
        ++corpusFiles;
        // The same file stands on both sides, so paste and join work on it with itself and the
        // formats agree.
        sets.push_back({std::string("corpus ") + name, {m, m}});
    }

    // A fixed seed, so that runs over the same sets repeat the same edits and their figures can be
    // compared.
    std::mt19937 rng(20261215);
    std::map<std::string, std::pair<Tally, Tally>> byKind;
    for (int i = 0; i < edits; ++i) {
        const int op = i % 5;
        // Each set gets all five operations before the next one has its turn: i = 0..4 go to the
        // first set, 5..9 to the second. The 10 edits of a quick run thus cover the first two
        // kinds.
        auto& set = sets[static_cast<size_t>(i / 5) % sets.size()];
        const std::string& group = set.first;
        // One draw per edit, however many numbers the edit itself takes, so the edits do not shift
        // one another.
        const auto seed = rng();
        for (int repair = 0; repair < 2; ++repair) {
            std::mt19937 same(seed);  // the same edit both times
            Tally& tally = repair ? byKind[group].second : byKind[group].first;
            bench.Edit(op, *set.second.first, *set.second.second, same, repair != 0, folder, tally);
        }
    }

    std::printf(
        "Junctions: %d random edits (delete, trim, paste, join, split) over %zu generated kinds and %d corpus "
        "files, saved with the repair off and on\n",
        edits, sizeof kinds / sizeof kinds[0], corpusFiles);
    std::printf("  %-30s %5s %5s | %15s | %15s | %17s | %13s\n", "", "files", "junc", "mpg123 -t lines",
                "ffmpeg errors", "junctions differ", "largest diff");
    std::printf("  %-30s %5s %5s | %7s %7s | %7s %7s | %5s %5s %5s | %6s %6s\n", "kind", "", "", "off", "on", "off",
                "on", "off", "on", "unal", "off", "on");
    Tally offTotal, onTotal;
    for (const auto& k : byKind) {
        Print(k.first.c_str(), k.second.first, k.second.second);
        Add(offTotal, k.second.first);
        Add(onTotal, k.second.second);
    }
    Print("all", offTotal, onTotal);
    // What the decoders say about the corpus files themselves, unedited.
    for (const auto& set : sets)
        if (set.first.rfind("corpus", 0) == 0)
            std::printf("  source %-32s mpg123 -t lines %d, ffmpeg errors %d\n", set.first.c_str() + 7,
                        Mpg123Complaints(set.second.first->path), FfmpegComplaints(set.second.first->path));
    // Taken from the totals with the repair on; the counters with it off are not printed.
    std::printf(
        "  repair: %d junctions carried by a larger frame before them, %d by silencing that frame, "
        "%d file starts given a silent frame that carries the reservoir, %d left as they were\n",
        onTotal.carried, onTotal.silenced, onTotal.led, onTotal.unmended);
    return 0;
}
