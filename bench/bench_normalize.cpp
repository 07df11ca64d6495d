// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the gain of a 60-minute MP3 by two 1.5 dB steps, against
// mp3gain -g 2 on a copy of the same file, timed in the same run.
//
// "engine" is MP3Gain::Normalize with the factor of two steps: it indexes the
// file, writes the changed frames to a temporary file beside it, fsyncs and
// renames it over the file. mp3gain changes the file in place without a sync.
// The command lines are timed too, against cp of the file followed by
// mp3gain -g 2 on the copy (what a user would do for a changed copy):
// corvella-cli normalize --gain and fade-in of the whole file, which write the
// new file in one copy with the gain bytes changed on the way (target: at most
// 1.2 x that reference), and automatic normalization, which decodes the file
// for its peak first (target: at most 0.5 x mpg123 -q -t of the file, a full
// decode on one thread), and normalization to a loudness target, which
// measures the file's loudness first. The reference is timed once more with a
// sync of its output, since the command flushes its output to the disk before
// naming it.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/editing/Gain.h"
#include "engine/formats/SourceRegistry.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = bench::Runs(5);
    const std::string source = bench::SixtyMinuteCbr();
    const std::string copy = bench::CacheDir() + "/gain-copy.mp3";
    const std::string out = bench::CacheDir() + "/gain-out.mp3";
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    // The copy on the disk before each run, as a user's file is: otherwise its
    // writing out falls into the time of whatever runs next.
    auto restore = [&] {
        bench::Shell("cp '" + source + "' '" + copy + "' && sync '" + copy + "' && rm -f '" + out + "'");
    };
    const double twoSteps = std::pow(10.0, 3.0 / 20.0);

    SourceRegistry registry;
    MP3Gain gain(registry);
    std::string failure;
    const double engine =
        bench::TimePrepared(runs, restore, [&] { failure = gain.Normalize(copy, twoSteps, nullptr); });
    if (!failure.empty()) {
        std::fprintf(stderr, "gain failed: %s\n", failure.c_str());
        return 1;
    }
    const double mp3gain =
        bench::TimePrepared(runs, restore, [&] { bench::Shell("mp3gain -q -g 2 '" + copy + "' >/dev/null 2>&1"); });
    const int fewer = bench::Runs(3);
    const double copyAndGain = bench::TimePrepared(runs, restore, [&] {
        bench::Shell("cp '" + copy + "' '" + out + "' && mp3gain -q -g 2 '" + out + "' >/dev/null 2>&1");
    });
    // The same made durable, as the command's output is before it is named:
    // on a slow disk the flush is most of the command's time.
    const double durable = bench::TimePrepared(runs, restore, [&] {
        bench::Shell("cp '" + copy + "' '" + out + "' && mp3gain -q -g 2 '" + out + "' >/dev/null 2>&1 && sync '" +
                     out + "'");
    });
    const double command = bench::TimePrepared(runs, restore, [&] {
        bench::Shell("'" + cli + "' normalize '" + copy + "' --gain " + std::to_string(twoSteps) + " -o '" + out + "'");
    });
    const double fade = bench::TimePrepared(runs, restore, [&] {
        bench::Shell("'" + cli + "' fade-in '" + copy + "' --range 0+4000000 -o '" + out + "'");
    });
    const double automatic = bench::TimePrepared(
        fewer, restore, [&] { bench::Shell("'" + cli + "' normalize '" + copy + "' -o '" + out + "'"); });
    const double decode = bench::TimePrepared(fewer, restore, [&] { bench::Shell("mpg123 -q -t '" + copy + "'"); });
    const double target = bench::TimePrepared(fewer, restore, [&] {
        bench::Shell("'" + cli + "' normalize '" + copy + "' --lufs -18 -o '" + out + "' >/dev/null");
    });
    bench::Shell("rm -f '" + copy + "' '" + out + "'");

    std::printf("gain change of a 60-minute 128 kbit/s MP3 by +2 steps (3 dB)\n");
    std::printf("  corvella engine (MP3Gain)          %7.3f s  (median of %d)\n", engine, runs);
    std::printf("  mp3gain -g 2                       %7.3f s  (median of %d)\n", mp3gain, runs);
    std::printf("  ratio engine/mp3gain %5.2f   (target <= 1)\n", engine / mp3gain);
    std::printf("  cp FILE OUT && mp3gain -g 2 OUT    %7.3f s  (median of %d)\n", copyAndGain, runs);
    std::printf("  ... && sync OUT                    %7.3f s  (median of %d)\n", durable, runs);
    std::printf(
        "  corvella-cli normalize --gain      %7.3f s  (median of %d) = %.2f x cp+mp3gain (target <= 1.2)"
        ", %.2f x with sync\n",
        command, runs, command / copyAndGain, command / durable);
    std::printf(
        "  corvella-cli fade-in (whole file)  %7.3f s  (median of %d) = %.2f x cp+mp3gain (target <= 1.2)"
        ", %.2f x with sync\n",
        fade, runs, fade / copyAndGain, fade / durable);
    std::printf("  mpg123 -q -t FILE                  %7.3f s  (median of %d)\n", decode, fewer);
    std::printf("  corvella-cli normalize (automatic) %7.3f s  (median of %d) = %.2f x mpg123 -q -t (target <= 0.5)\n",
                automatic, fewer, automatic / decode);
    std::printf("  corvella-cli normalize --lufs -18  %7.3f s  (median of %d) = %.2f x mpg123 -q -t\n", target, fewer,
                target / decode);
    return 0;
}
