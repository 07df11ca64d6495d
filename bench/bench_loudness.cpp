// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring the loudness of a 60-minute MP3 (CBR and VBR): corvella-cli
// loudness against ffmpeg -af ebur128=peak=true on the same file, timed in
// the same run (target: at most 0.5 x ffmpeg's time), and the figures of both
// side by side (targets: integrated loudness within 0.1 LU, true peak within
// 0.3 dB of ffmpeg's), both unrounded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/Engine.h"
#include "engine/editing/LoudnessTarget.h"

namespace {

// The standard output and error of a shell command.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) bench::Fail("cannot run: " + command);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (::pclose(pipe) != 0) bench::Fail("failed: " + command);
    return out;
}

// The number after the last occurrence of label in text; NaN when there is none.
double NumberAfter(const std::string& text, const std::string& label) {
    const std::string::size_type at = text.rfind(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// ffmpeg's figures to three decimals (its summary rounds to one): the
// filter's metadata, printed per 100 ms; the last integrated value, the highest true peak.
void FfmpegFigures(const std::string& file, double& integrated, double& truePeakDb) {
    const std::string log = bench::CacheDir() + "/ebur128-metadata.txt";
    bench::Shell("ffmpeg -nostats -v error -i " + Quote(file) +
                 " -af ebur128=metadata=1:peak=true,ametadata=mode=print:file=" + Quote(log) + " -f null -");
    const std::string text = Capture("cat " + Quote(log));
    integrated = NumberAfter(text, "lavfi.r128.I=");
    double peak = 0.0;
    for (std::string::size_type at = text.find("lavfi.r128.true_peak="); at != std::string::npos;
         at = text.find("lavfi.r128.true_peak=", at + 1))
        peak = std::max(peak, std::strtod(text.c_str() + at + 21, nullptr));
    truePeakDb = 20.0 * std::log10(peak);
    std::remove(log.c_str());
}

// Corvella's figures unrounded: the engine's measurement of the whole file, as the command makes it.
void OurFigures(const std::string& file, double& integrated, double& truePeakDb) {
    FixedPrompt prompt;
    Engine engine(prompt, Engine::PreDecoding::kOff);
    const SourcePtr source = engine.registry.Open(file, nullptr);
    if (!source) bench::Fail("cannot open " + file);
    Document* d = engine.documents.Open(file);
    d->InsertSegment(0, source, 0, source->GetInfo()->durationMs, false);
    LoudnessMeasurement m;
    if (MeasureDocument(*d, 0, d->GetDuration(), MeasureWhat::kLoudness, MeasureControl(), m) != MeasureOutcome::kDone)
        bench::Fail("cannot measure " + file);
    integrated = m.figures.integrated;
    truePeakDb = m.figures.TruePeakDb();
}

void Measure(const std::string& name, const std::string& file, const std::string& cli, int runs) {
    const std::string ffmpeg = "ffmpeg -nostats -hide_banner -i " + Quote(file) + " -af ebur128=peak=true -f null -";
    double refI = 0, refPeak = 0, ourI = 0, ourPeak = 0;
    FfmpegFigures(file, refI, refPeak);
    OurFigures(file, ourI, ourPeak);
    double ffmpegTime = 0, ourTime = 0, cpu = 0;
    {
        std::vector<double> a, b;
        for (int i = 0; i < bench::Runs(runs); ++i) {
            a.push_back(bench::TimeCommand(ffmpeg + " >/dev/null 2>&1", 1));
            double c = 0;
            b.push_back(bench::RunProgramOnce({cli, "loudness", file}, &c));
            if (b.back() < 0) bench::Fail("corvella-cli loudness failed");
            cpu += c;
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ffmpegTime = a[a.size() / 2];
        ourTime = b[b.size() / 2];
        cpu /= static_cast<double>(b.size());
    }
    std::printf("%s (%.0f MB)\n", name.c_str(), bench::FileSizeMb(file));
    std::printf("  ffmpeg -af ebur128=peak=true   %7.3f s  I %7.3f LUFS  true peak %7.3f dBTP\n", ffmpegTime, refI,
                refPeak);
    std::printf("  corvella-cli loudness          %7.3f s  I %7.3f LUFS  true peak %7.3f dBTP  (%.2f s of CPU)\n",
                ourTime, ourI, ourPeak, cpu);
    std::printf(
        "  ratio %.2f (target <= 0.5), median of %d; I off by %.2f LU (target <= 0.1), true peak by %.2f dB "
        "(target <= 0.3)\n",
        ourTime / ffmpegTime, bench::Runs(runs), std::fabs(ourI - refI), std::fabs(ourPeak - refPeak));
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const std::string cli = bench::ProgramFolder() + "/../corvella-cli";
    Measure("60-minute 128 kbit/s CBR MP3", bench::SixtyMinuteCbr(), cli, 3);
    Measure("60-minute VBR MP3", bench::SixtyMinuteVbr(), cli, 3);
    return 0;
}
