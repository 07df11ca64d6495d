// SPDX-License-Identifier: GPL-3.0-or-later
// Playback of a 60-minute MP3 from its middle: how long from Play to the
// first sound at the sound server (against paplay's first sound, timed in
// the same run), and the processor time that playing takes (against a decode
// of the same stretch with mpg123 -t).
//
// Needs a sound server whose default sink's monitor can be recorded: run it
// in the environment of ./test (a private PulseAudio with a null sink) or in
// a desktop session.
//
// Usage: bench_playback [runs] [seconds of playback for the processor time]
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "engine/formats/SourceRegistry.h"
#include "playback/Player.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Records the default sink's monitor in 10 ms pieces and tells when the first
// frame above a threshold was captured.
class FirstSound {
public:
    FirstSound() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = 441 * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "bench_playback", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "cannot record the monitor: %s\n", pa_strerror(error));
            return;
        }
        running_ = true;
        thread_ = std::thread([this] { Loop(); });
    }
    ~FirstSound() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool Ok() const { return stream_ != nullptr; }
    // Forgets what was heard; waits until the monitor is quiet.
    void Arm() {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (Clock::now() - lastLoud_ > std::chrono::milliseconds(300)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        heard_ = false;
    }
    // Seconds from `from` to the capture of the first loud frame after Arm; negative when none within timeout.
    double Wait(Clock::time_point from, double timeout = 5.0) {
        while (Clock::now() - from < std::chrono::duration<double>(timeout)) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (heard_) return std::chrono::duration<double>(when_ - from).count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1.0;
    }

private:
    void Loop() {
        std::vector<int16_t> piece(441 * 2);
        while (running_) {
            int error = 0;
            if (pa_simple_read(stream_, piece.data(), piece.size() * 2, &error) < 0) break;
            const auto now = Clock::now();
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            for (size_t i = 0; i < piece.size(); i += 2) {
                if (std::abs(int(piece[i])) < 300) continue;
                std::lock_guard<std::mutex> guard(mutex_);
                lastLoud_ = now;
                if (!heard_) {
                    // Frames after this one in the piece, and what the server still held.
                    const double after = double(piece.size() / 2 - i / 2) / 44100.0;
                    const double held = latency == static_cast<pa_usec_t>(-1) ? 0.0 : latency / 1e6;
                    when_ =
                        now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after + held));
                    heard_ = true;
                }
                break;
            }
        }
    }
    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    bool heard_ = false;
    Clock::time_point when_, lastLoud_;
};

// paplay of a short tone: its first sound, from the moment it is started.
double PaplayFirstSound(FirstSound& monitor, const std::string& wav) {
    monitor.Arm();
    const char* argv[] = {"paplay", wav.c_str(), nullptr};
    pid_t pid = -1;
    const auto from = Clock::now();
    if (posix_spawnp(&pid, "paplay", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1.0;
    const double t = monitor.Wait(from);
    int status = 0;
    waitpid(pid, &status, 0);
    return t;
}

double PlayerFirstSound(FirstSound& monitor, Player& player, int64_t positionMs) {
    monitor.Arm();
    const auto from = Clock::now();
    player.SetStartPosition(positionMs);
    if (!player.Start()) return -1.0;
    const double t = monitor.Wait(from);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    player.Stop();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int cpuSeconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 30;
    const std::string hour = bench::SixtyMinuteCbr();
    const std::string tone = bench::CacheDir() + "/tone1s.wav";
    bench::Shell("test -s '" + tone + "' || sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 vol 0.5");

    // Heap-held: it records on a thread of its own, which must not count in the
    // processor time of playing below.
    auto listener = std::make_unique<FirstSound>();
    FirstSound& monitor = *listener;
    if (!monitor.Ok()) return 1;
    SourceRegistry registry;
    registry.SetPreDecoding(false);
    Document document(1);
    const SourcePtr source = registry.Open(hour, nullptr);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", hour.c_str());
        return 1;
    }
    const int64_t duration = source->GetInfo()->durationMs;
    document.AppendSegment(source, 0, duration, false);
    const int64_t middle = duration / 2;

    // The very first Play of a program pays for probing the sound system,
    // unless the player was told to prepare it beforehand (the main window does).
    double cold = -1.0;
    {
        Player first;
        first.SetDocument(&document);
        first.SetVolume(1.0);
        cold = PlayerFirstSound(monitor, first, middle);
    }
    Player player;
    player.SetDocument(&document);
    player.SetVolume(1.0);
    player.Preload();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> ours, peer;
    for (int r = 0; r < runs; ++r) {
        peer.push_back(PaplayFirstSound(monitor, tone));
        // A different place each time: nothing of it is in the page cache's
        // readahead of the run before.
        ours.push_back(PlayerFirstSound(monitor, player, middle + r * 60000));
    }
    const double tOurs = Median(ours), tPeer = Median(peer);
    std::printf("first sound, Play at the middle of a %.0f-minute MP3 (median of %d):\n", duration / 60000.0, runs);
    std::printf("  corvella  %6.0f ms   (first Play of a program, output not prepared: %.0f ms)\n", tOurs * 1000,
                cold * 1000);
    std::printf("  paplay    %6.0f ms   (1 s WAVE, from its start)\n", tPeer * 1000);
    std::printf("  ratio corvella/paplay %.2f\n", tPeer > 0 ? tOurs / tPeer : 0.0);

    // Processor time of playing against decoding the same stretch, with nothing
    // else of this process running.
    listener.reset();
    player.SetStartPosition(middle);
    const double cpuBefore = bench::ProcessCpuSeconds();
    const auto wallBefore = Clock::now();
    if (!player.Start()) {
        std::fprintf(stderr, "playback did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(cpuSeconds));
    const double cpu = bench::ProcessCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    player.Stop();
    const double frameMs = source->GetInfo()->frameMs;
    const auto firstFrame = static_cast<long>(middle / frameMs),
               frames = static_cast<long>(cpuSeconds * 1000 / frameMs);
    std::vector<double> decode;
    for (int r = 0; r < 3; ++r) {
        double c = 0;
        bench::RunProgramOnce(
            {"mpg123", "-q", "-t", "-k", std::to_string(firstFrame), "-n", std::to_string(frames), hour}, &c);
        decode.push_back(c);
    }
    const double tDecode = Median(decode);
    std::printf("processor time, %d s of playback from the middle:\n", cpuSeconds);
    std::printf("  corvella  %.3f s = %.2f %% of one core\n", cpu, 100.0 * cpu / wall);
    std::printf("  mpg123 -t of the same %ld frames  %.3f s = %.2f %% of the playing time\n", frames, tDecode,
                100.0 * tDecode / wall);
    std::printf("  ratio corvella/mpg123 %.1f\n", tDecode > 0 ? cpu / tDecode : 0.0);
    return 0;
}
