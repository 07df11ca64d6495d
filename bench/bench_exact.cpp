// SPDX-License-Identifier: GPL-3.0-or-later
// Exact output: exports at odd milliseconds, trims, splits by count and at odd
// times, and fades at both ends, written by corvella-cli from MP3 files of every
// kind and the public corpus, each output decoded by mpg123 and by ffmpeg (both
// gapless) and compared with the source's samples of its range, as the same
// decoder gives them. Also deletes in 320 kbit/s music, whose junctions are
// counted when a frame before them was silenced.
//
// Per kind and decoder it prints: outputs decoded exactly (a difference of 1
// allowed for MPEG-2 and 2.5 in mpg123, which rounds those a little
// differently from one run of frames to another), splits whose parts add up
// to the source's sample count, and the largest error at a part edge in
// samples (how many too many or too few). With --before CLI the same runs
// are made with another build's command line (the one before this work) and
// printed beside.
//
// Usage: bench_exact [--quick] [--verbose] [--before PATH_TO_OLD_CORVELLA_CLI]
// (--verbose names every output of this build that is not exact.)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/formats/MP3Info.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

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

std::vector<int16_t> Samples(const std::string& raw) {
    std::vector<int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

enum Decoder { kMpg123 = 0, kFfmpeg = 1 };
const char* const kDecoderNames[] = {"mpg123", "ffmpeg"};

std::vector<int16_t> Decode(const std::string& path, Decoder d, int channels, bool whole = false) {
    if (d == kMpg123)
        return Samples(
            Capture(std::string("mpg123 -q ") + (whole ? "--no-gapless " : "") + "-s " + Quote(path) + " 2>/dev/null"));
    return Samples(Capture("ffmpeg -nostdin -v quiet -i " + Quote(path) + " -f s16le -ac " + std::to_string(channels) +
                           " - 2>/dev/null"));
}

// The file's stream as the header of its first frame tells (after an ID3v2 tag).
struct Stream {
    int rate = 0, channels = 0;
    bool lsf = false, lameTag = false;
};

Stream StreamOf(const std::string& path) {
    Stream s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    std::vector<uint8_t> b(1 << 16);
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
    size_t at = 0;
    if (b.size() > 10 && std::memcmp(b.data(), "ID3", 3) == 0)
        at = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    while (at + 4 <= b.size() && !(b[at] == 0xFF && CMP3Info::IsLayer3Pattern(CMP3Info::HeaderValue(&b[at])) &&
                                   CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(&b[at])) > 0))
        ++at;
    if (at + 4 > b.size()) return s;
    const uint32_t h = CMP3Info::HeaderValue(&b[at]);
    s.rate = CMP3Info::SampleRateHz(CMP3Info::VersionCode(h), CMP3Info::SampleRateIndex(h));
    s.channels = CMP3Info::ChannelMode(h) == 3 ? 1 : 2;
    s.lsf = CMP3Info::IsLsf(CMP3Info::VersionCode(h));
    s.lameTag = CMP3Info::LameTagAt(&b[at], static_cast<int64_t>(b.size() - at)) >= 0;
    return s;
}

int64_t SampleOf(int64_t ms, int rate) { return (ms * rate + 500) / 1000; }

struct Tally {
    int outputs = 0, exact = 0, splits = 0, splitsWhole = 0;
    int64_t edgeError = 0;  // samples too many or too few at an edge, the largest
    int largestDifference = 0;
};

struct Source {
    std::string kind, path;
    Stream stream;
    std::vector<int16_t> timeline[2];  // per decoder
    int64_t ms = 0;
};

class Bench {
public:
    Bench(std::string cli, std::string folder) : cli_(std::move(cli)), folder_(std::move(folder)) {}

    // One output against the source's samples [from, to) of a decoder.
    void Compare(const Source& s, Decoder d, const std::vector<int16_t>& got, int64_t from, int64_t to, Tally& t) {
        const int ch = s.stream.channels;
        const std::vector<int16_t>& want = s.timeline[d];
        ++t.outputs;
        to = std::min<int64_t>(to, static_cast<int64_t>(want.size()) / ch);
        const int64_t length = static_cast<int64_t>(got.size()) / ch;
        if (length != to - from) {
            t.edgeError = std::max<int64_t>(t.edgeError, std::llabs(length - (to - from)));
            if (verbose_)
                std::printf("    %s, %s, %s: %lld samples instead of %lld\n", s.kind.c_str(), kDecoderNames[d],
                            what_.c_str(), static_cast<long long>(length), static_cast<long long>(to - from));
            return;
        }
        int worst = 0;
        for (int64_t i = 0; i < length * ch; ++i)
            worst = std::max(
                worst, std::abs(int(got[static_cast<size_t>(i)]) - int(want[static_cast<size_t>(from * ch + i)])));
        t.largestDifference = std::max(t.largestDifference, worst);
        const int tolerance = s.stream.lsf && d == kMpg123 ? 1 : 0;
        if (worst <= tolerance)
            ++t.exact;
        else if (verbose_)
            std::printf("    %s, %s, %s: samples differ by up to %d\n", s.kind.c_str(), kDecoderNames[d], what_.c_str(),
                        worst);
    }

    void SetVerbose(bool on) { verbose_ = on; }

    bool Run(const std::string& args) {
        return std::system((Quote(cli_) + " " + args + " --yes >/dev/null 2>&1").c_str()) == 0;
    }

    void Measure(const Source& s, Tally tally[2]) {
        const int rate = s.stream.rate;
        const std::string out = folder_ + "/out.mp3";
        struct Range {
            const char* command;
            int64_t start, length;
        };
        const int64_t d = s.ms;
        const Range ranges[] = {
            {"export", d / 5 + 7, d / 3 + 11},
            {"export", d / 2 + 3, 997},
            {"trim", 0, d / 2 + 13},
            {"trim", d / 3 + 1, d},
        };
        for (const Range& r : ranges) {
            what_ = std::string(r.command) + " " + std::to_string(r.start) + "+" + std::to_string(r.length);
            std::remove(out.c_str());
            if (!Run(std::string(r.command) + " " + Quote(s.path) + " --range " + std::to_string(r.start) + "+" +
                     std::to_string(r.length) + " -o " + Quote(out)))
                continue;
            for (Decoder dec : {kMpg123, kFfmpeg})
                Compare(s, dec, Decode(out, dec, s.stream.channels), SampleOf(r.start, rate),
                        SampleOf(r.start + r.length, rate), tally[dec]);
        }
        // Fades at both ends: the file keeps its samples outside them.
        struct Fade {
            const char* command;
            int64_t start, length;
        };
        for (const Fade& f : {Fade{"fade-in", 0, 400}, Fade{"fade-out", d - 400, 400}}) {
            what_ = std::string(f.command) + " " + std::to_string(f.start) + "+" + std::to_string(f.length);
            std::remove(out.c_str());
            if (!Run(std::string(f.command) + " " + Quote(s.path) + " --range " + std::to_string(f.start) + "+" +
                     std::to_string(f.length) + " -o " + Quote(out)))
                continue;
            for (Decoder dec : {kMpg123, kFfmpeg}) {
                std::vector<int16_t> got = Decode(out, dec, s.stream.channels);
                const int64_t n = static_cast<int64_t>(s.timeline[dec].size()) / s.stream.channels;
                const int64_t length = static_cast<int64_t>(got.size()) / s.stream.channels;
                if (length != n) {
                    if (verbose_)
                        std::printf("    %s, %s, %s: %lld samples instead of %lld\n", s.kind.c_str(),
                                    kDecoderNames[dec], what_.c_str(), static_cast<long long>(length),
                                    static_cast<long long>(n));
                    ++tally[dec].outputs;
                    tally[dec].edgeError = std::max<int64_t>(tally[dec].edgeError, std::llabs(length - n));
                    continue;
                }
                // Compared away from the fade: a second on its other side.
                const int64_t from = f.start == 0 ? SampleOf(1400, rate) : 0;
                const int64_t to = f.start == 0 ? n : SampleOf(d - 1400, rate);
                got =
                    std::vector<int16_t>(got.begin() + from * s.stream.channels, got.begin() + to * s.stream.channels);
                Compare(s, dec, got, from, to, tally[dec]);
            }
        }
        // Splits: each part against its range, and all of them against the whole.
        for (const std::string& how :
             {std::string("--count 3"), "--at " + std::to_string(d / 4 + 17) + "," + std::to_string(d / 2 + 29)}) {
            what_ = "split " + how;
            const std::string parts = folder_ + "/parts";
            bench::Shell("rm -rf " + Quote(parts) + " && mkdir -p " + Quote(parts));
            if (!Run("split " + Quote(s.path) + " -d " + Quote(parts) + " " + how)) continue;
            const std::string names = Capture("ls -1 " + Quote(parts));
            for (Decoder dec : {kMpg123, kFfmpeg}) {
                std::vector<int16_t> all;
                size_t from = 0;
                for (size_t to; (to = names.find('\n', from)) != std::string::npos; from = to + 1) {
                    const std::vector<int16_t> p =
                        Decode(parts + "/" + names.substr(from, to - from), dec, s.stream.channels);
                    all.insert(all.end(), p.begin(), p.end());
                }
                ++tally[dec].splits;
                const int64_t n = static_cast<int64_t>(s.timeline[dec].size()) / s.stream.channels;
                if (static_cast<int64_t>(all.size()) / s.stream.channels == n) ++tally[dec].splitsWhole;
                Compare(s, dec, all, 0, n, tally[dec]);
            }
        }
    }

    // Deletes in the middle of 320 kbit/s music: junctions whose frame before was silenced.
    int SilencedJunctions(const std::string& path, int deletes, int64_t ms) {
        int silenced = 0;
        const std::string out = folder_ + "/deleted.mp3";
        for (int i = 0; i < deletes; ++i) {
            std::remove(out.c_str());
            const int64_t at = ms * (i + 1) / (deletes + 2) + 37 * i;
            if (!Run("delete " + Quote(path) + " --range " + std::to_string(at) + "+" + std::to_string(311 + 13 * i) +
                     " -o " + Quote(out)))
                continue;
            silenced += SilentFrames(out) > 0 ? 1 : 0;
        }
        return silenced;
    }

private:
    // Frames after the first whose side information is all zero: silenced ones.
    static int SilentFrames(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return 0;
        std::vector<uint8_t> b;
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) b.insert(b.end(), buffer, buffer + n);
        std::fclose(f);
        int count = 0, frames = 0;
        for (size_t at = 0; at + 4 <= b.size();) {
            const uint32_t h = CMP3Info::HeaderValue(&b[at]);
            const int length = CMP3Info::IsLayer3Pattern(h) ? CMP3Info::FrameLengthOf(h) : 0;
            if (length <= 0) {
                ++at;
                continue;
            }
            const int side = CMP3Info::ProtectionBit(h) == 0 ? 6 : 4;
            const int end = CMP3Info::MainDataOffsetOf(h);
            bool zero = at + static_cast<size_t>(end) <= b.size();
            for (int i = side; zero && i < end; ++i) zero = b[at + static_cast<size_t>(i)] == 0;
            // The first two frames may be a Xing frame and a frame that carries the reservoir.
            if (zero && frames >= 2) ++count;
            ++frames;
            at += static_cast<size_t>(length);
        }
        return count;
    }

    std::string cli_, folder_;
    std::string what_;  // the operation being compared, for --verbose
    bool verbose_ = false;
};

std::string CorpusFolder() {
    if (const char* env = std::getenv("CORVELLA_CORPUS")) return std::string(env) + "/mp3";
    return bench::ProgramFolder() + "/../../../shared/corpus/mp3";
}

void Print(const char* label, const Tally* before, const Tally& after) {
    auto cell = [](const Tally& t, char* text, size_t size) {
        std::snprintf(text, size, "%3d/%-3d %2d/%-2d %5lld", t.exact, t.outputs, t.splitsWhole, t.splits,
                      static_cast<long long>(t.edgeError));
    };
    char a[64], b[64] = "";
    cell(after, a, sizeof a);
    if (before) cell(*before, b, sizeof b);
    std::printf("  %-34s %-22s %s\n", label, b, a);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    std::string before;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--before" && i + 1 < argc) before = argv[i + 1];
        if (std::string(argv[i]) == "--verbose") verbose = true;
    }
    const std::string folder = bench::CacheDir() + "/exact";
    mkdir(folder.c_str(), 0755);
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";

    struct Kind {
        const char* name;
        const char* lame;
        int channels;
        bool stripLame;
    } kinds[] = {
        {"CBR 128", "-b 128", 2, false},
        {"CBR 320", "-b 320", 2, false},
        {"VBR", "-V 2", 2, false},
        {"CRC", "-b 128 -p", 2, false},
        {"mono", "-b 64 -m m", 1, false},
        {"MPEG-2 22050 Hz", "-b 64 --resample 22.05", 2, false},
        {"MPEG-2 16000 Hz", "-b 48 --resample 16", 2, false},
        {"MPEG-2.5 8000 Hz", "-V 5 --resample 8 -m m", 1, false},
        {"no LAME tag", "-b 128 -t", 2, false},
        {"Xing, no LAME tag", "-V 4", 2, true},
    };
    const double seconds = bench::Quick() ? 4 : 12;
    std::vector<Source> sources;
    for (const Kind& k : kinds) {
        // Quick mode (the test suite's run): a few kinds, enough to see that the program works.
        if (bench::Quick() && k.lame != kinds[0].lame && k.lame != kinds[1].lame && k.lame != kinds[5].lame) continue;
        const std::string wav = folder + "/music" + std::to_string(k.channels) + ".wav";
        const std::string mp3 = folder + "/" + k.name + ".mp3";
        struct stat st;
        if (::stat(wav.c_str(), &st) != 0) {
            // Dense as music: a chord of plucked strings, bursts of white noise, a slow sawtooth.
            const std::string head =
                "\"|sox -D -n -r 44100 -c " + std::to_string(k.channels) + " -b 16 -p synth " + std::to_string(seconds);
            bench::Shell("sox -D -m -v 1 " + head + " pluck C3 pluck E3 pluck G3 pluck C4 pluck E4\" -v 0.8 " + head +
                         " whitenoise synth " + std::to_string(seconds) + " square amod 8 0 gain -6\" -v 0.8 " + head +
                         " sawtooth 110 synth " + std::to_string(seconds) + " sine amod 0.3 0 gain -8\" -b 16 " +
                         Quote(wav) + " 2>/dev/null");
        }
        if (::stat(mp3.c_str(), &st) != 0) {
            bench::Shell(std::string("lame --quiet ") + k.lame + " " + Quote(wav) + " " + Quote(mp3));
            if (k.stripLame) {
                // The Xing frame keeps its counts and table; its quality field and LAME tag go.
                bench::Shell(
                    "python3 -c \"import sys; b=bytearray(open(sys.argv[1],'rb').read()); "
                    "b[43]=7; b[152:417]=bytes(265); open(sys.argv[1],'wb').write(b)\" " +
                    Quote(mp3));
            }
        }
        sources.push_back({k.name, mp3, {}, {}, 0});
    }
    for (const char* name : {"M2L3_bitrate_22_all.mp3", "l3-compl.mp3", "l3-he_32khz.mp3", "l3-he_48khz.mp3",
                             "l3-si.mp3", "l3-si_block.mp3", "l3-sin1k0db.mp3", "silence-44-s.mp3",
                             "silence-44-s-mpeg2.mp3", "xing.mp3", "vbri.mp3", "no-tags.mp3"}) {
        const std::string path = CorpusFolder() + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) sources.push_back({std::string("corpus ") + name, path, {}, {}, 0});
        if (bench::Quick()) break;
    }
    for (Source& s : sources) {
        s.stream = StreamOf(s.path);
        // The timeline: without a LAME tag, all that is decoded (mpg123 leaves
        // out its own delay in gapless mode behind any Xing frame).
        for (Decoder d : {kMpg123, kFfmpeg}) s.timeline[d] = Decode(s.path, d, s.stream.channels, !s.stream.lameTag);
        if (s.stream.rate > 0 && s.stream.channels > 0)
            s.ms = static_cast<int64_t>(s.timeline[kMpg123].size()) / s.stream.channels * 1000 / s.stream.rate;
    }

    Bench now(cli, folder), old(before, folder);
    now.SetVerbose(verbose);
    std::printf("exact output: exports, trims, splits (count, odd times), fades at both ends\n");
    std::printf(
        "  per cell: outputs exact/outputs, splits of the source's length/splits, largest edge error (samples)\n");
    std::printf("  %-34s %-22s %s\n", "file, decoder", before.empty() ? "" : "before", "after");
    Tally totals[2][2];
    for (const Source& s : sources) {
        if (s.ms < 3000 || s.stream.rate <= 0) continue;  // too short for the ranges above
        Tally after[2], prior[2];
        now.Measure(s, after);
        if (!before.empty()) old.Measure(s, prior);
        for (int d = 0; d < 2; ++d) {
            const std::string label = s.kind + ", " + kDecoderNames[d];
            Print(label.c_str(), before.empty() ? nullptr : &prior[d], after[d]);
            for (int w = 0; w < 2; ++w) {
                const Tally& t = w ? after[d] : prior[d];
                Tally& total = totals[w][d];
                total.outputs += t.outputs;
                total.exact += t.exact;
                total.splits += t.splits;
                total.splitsWhole += t.splitsWhole;
                total.edgeError = std::max(total.edgeError, t.edgeError);
            }
        }
    }
    for (int d = 0; d < 2; ++d) {
        const std::string label = std::string("all, ") + kDecoderNames[d];
        Print(label.c_str(), before.empty() ? nullptr : &totals[0][d], totals[1][d]);
    }

    // 320 kbit/s music: deletes in the middle.
    const int deletes = bench::Quick() ? 3 : 12;
    const Source& music = sources[1];
    const int silencedNow = now.SilencedJunctions(music.path, deletes, music.ms);
    std::printf("320 kbit/s music, %d deletes: junctions with a silenced frame before them:", deletes);
    if (!before.empty()) std::printf(" before %d,", old.SilencedJunctions(music.path, deletes, music.ms));
    std::printf(" after %d\n", silencedNow);
    return 0;
}
