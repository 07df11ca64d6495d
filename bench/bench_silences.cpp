// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the silences of a 60-minute MP3, against a full decode of it by
// `mpg123 -q -t`, timed in the same run: the engine's search (the document
// open, two threads), the same on one thread, and `corvella-cli silences`
// (which also opens and indexes the file). The hour of music has no silence, so
// only probes are decoded; an hour that is silent every other second shows the
// other end, where half of it must be decoded whole. Then the edge errors on a
// file of tones with known gaps: how far each found edge lies from the true one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/Engine.h"
#include "engine/editing/SilenceFinder.h"

namespace {

double Search(Engine& engine, const std::string& path, int threads, size_t& found) {
    Document* doc = engine.services.OpenDocument(path, nullptr);
    if (!doc || doc->Segments().empty()) bench::Fail("cannot open " + path);
    SilenceSettings settings;
    settings.threads = threads;
    return bench::TimeFunction([&] {
        std::vector<Silence> silences;
        std::string error;
        if (!FindSilences(doc->Segments(), settings, silences, nullptr, &error)) bench::Fail(error);
        found = silences.size();
    });
}

// Tones with gaps of known length, in seconds: tone, gap, tone, gap, ...
const double kLayout[] = {2.1, 1.5, 3.23, 2.25, 1.7, 1.2, 2.4, 3.05, 1.87, 1.33, 2.0};

void EdgeErrors(Engine& engine, const std::string& name, const std::string& lameArgs) {
    const std::string dir = bench::CacheDir();
    std::string pieces;
    std::vector<Silence> truth;
    double at = 0;
    for (size_t i = 0; i < sizeof kLayout / sizeof kLayout[0]; ++i) {
        const bool gap = i % 2 == 1;
        const std::string piece = dir + "/edge-piece" + std::to_string(i) + ".wav";
        bench::Shell("sox -D -n -r 44100 -c 2 -b 16 '" + piece + "' synth " + std::to_string(kLayout[i]) + " sine " +
                     (gap ? "0 vol 0" : "523.25 vol 0.5"));
        pieces += " '" + piece + "'";
        if (gap)
            truth.push_back({static_cast<int64_t>(std::lround(at * 1000)),
                             static_cast<int64_t>(std::lround((at + kLayout[i]) * 1000))});
        at += kLayout[i];
    }
    const std::string wav = dir + "/edges.wav", mp3 = dir + "/edges-" + name + ".mp3";
    bench::Shell("sox" + pieces + " '" + wav + "'");
    bench::Shell("lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'");
    Document* doc = engine.services.OpenDocument(mp3, nullptr);
    if (!doc) bench::Fail("cannot open " + mp3);
    std::vector<Silence> found;
    if (!FindSilences(doc->Segments(), SilenceSettings(), found, nullptr)) bench::Fail("search failed");
    if (found.size() != truth.size()) {
        std::printf("  %-8s found %zu silences of %zu\n", name.c_str(), found.size(), truth.size());
        return;
    }
    int64_t worstStart = 0, worstEnd = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        worstStart = std::max(worstStart, std::abs(found[i].start - truth[i].start));
        worstEnd = std::max(worstEnd, std::abs(found[i].end - truth[i].end));
    }
    std::printf("  %-8s %zu silences, largest error at a start %lld ms, at an end %lld ms (one granule: 13.1 ms)\n",
                name.c_str(), found.size(), static_cast<long long>(worstStart), static_cast<long long>(worstEnd));
}

// An hour of a tone that is on for one second and off for the next (a minute in quick mode).
std::string GatedHour() {
    const std::string out = bench::CacheDir() + (bench::Quick() ? "/quick-hour-gated.mp3" : "/hour-gated.mp3");
    if (bench::FileSizeMb(out) > 0) return out;
    const std::string wav = bench::CacheDir() + "/gated30.wav", mp3 = bench::CacheDir() + "/gated30.mp3";
    bench::Shell("sox -D -n -r 44100 -c 2 -b 16 '" + wav +
                 "' synth 30 sine 440 synth 30 square amod 0.5 0 vol 0.9 2>/dev/null");
    bench::Shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'");
    const int loops = bench::Quick() ? 2 : 120;
    bench::Shell("ffmpeg -v error -y -stream_loop " + std::to_string(loops - 1) + " -i '" + mp3 +
                 "' -c copy -map_metadata -1 -f mp3 '" + out + ".part' && mv '" + out + ".part' '" + out + "'");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(5);
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    FixedPrompt prompt(true);
    Engine engine(prompt, Engine::PreDecoding::kOff);

    for (const std::string& source : {bench::SixtyMinuteCbr(), bench::SixtyMinuteVbr(), GatedHour()}) {
        bench::Shell("cat '" + source + "' > /dev/null");  // the same warm cache for everyone
        size_t found = 0, foundOne = 0;
        const double mpg123 = bench::TimeProgram({"mpg123", "-q", "-t", source}, runs);
        const double two = Search(engine, source, 2, found);
        const double one = Search(engine, source, 1, foundOne);
        // No silence found is exit status 1: a result, not a failure.
        const double command =
            bench::TimeCommand("'" + cli + "' silences '" + source + "' >/dev/null 2>&1; [ $? -le 1 ]", runs);
        const double mpg123Again = bench::TimeProgram({"mpg123", "-q", "-t", source}, runs);
        const double reference = std::min(mpg123, mpg123Again);
        std::printf("silences of %s (median of %d)\n", source.c_str(), runs);
        std::printf("  mpg123 -q -t          %7.3f s  (%.3f s when timed again)\n", mpg123, mpg123Again);
        std::printf("  engine, two threads   %7.3f s  %zu silences   ratio %.2f (target <= 0.5)\n", two, found,
                    two / reference);
        std::printf("  engine, one thread    %7.3f s  %zu silences   ratio %.2f\n", one, foundOne, one / reference);
        std::printf("  corvella-cli silences %7.3f s                ratio %.2f\n", command, command / reference);
    }
    std::printf("edges of gaps in tones (sox, 44.1 kHz stereo), found at -48 dBFS\n");
    EdgeErrors(engine, "cbr128", "-b 128");
    EdgeErrors(engine, "vbr", "-V 2");
    EdgeErrors(engine, "cbr320", "-b 320");
    return 0;
}
