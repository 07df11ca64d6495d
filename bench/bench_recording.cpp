// SPDX-License-Identifier: GPL-3.0-or-later
// Recording into the main window: how far the waveform on screen trails the
// growing MP3 file, and how long the window's event loop is kept busy, over a
// 60-second recording of the default input.
//
// The lag is taken the way a user sees it: each time the view paints, the
// length it paints is noted; a thread of its own reads the file's size every
// 5 ms and compares the length the file holds then with the length painted
// last. The file is CBR, so its length follows from its size. The event loop's
// responsiveness is the gap between the ticks of a 10 ms timer, while
// recording against the same window idle for a few seconds before (the
// reference, timed in the same run).
//
// The input is "What You Hear" while paplay plays a tone. Needs a display, a
// sound server, sox and paplay: run it in the environment of ./test (Xvfb and a
// private PulseAudio) or in a desktop session.
//
// Usage: bench_recording [runs] [seconds per recording]
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "app/CorvellaApp.h"
#include "bench_common.h"
#include "engine/common/UserPrompt.h"
#include "ui/mainwindow/CommandIds.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/RecordingController.h"
#include "view/WaveformView.h"

extern char** environ;

// From Xlib: the hot key reads a connection of its own on a thread of its own.
extern "C" int XInitThreads(void);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBitrate = 128;  // kbit/s: a byte is 8/128 ms of sound

// The application object without the program's start-up: the benchmark makes its own window.
class BenchApp : public CorvellaApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        SetAppName("Corvella");
        SetVendorName("Corvella");
        return true;
    }
    using CorvellaApp::SetMainWindow;
};

// Messages go to standard error; a message means the run failed.
class PrintedPrompt : public IUserPrompt {
public:
    // Closing a recording asks whether to keep it: no.
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string& message, const std::string&) override {
        std::fprintf(stderr, "message: %s\n", message.c_str());
        failed = true;
    }
    bool failed = false;
};

void Pump(int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop && loop->Pending()) loop->Dispatch();
        while (wxTheApp->ProcessIdle()) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Gaps between the ticks of a 10 ms timer on the window's thread, in ms.
class LoopGaps : public wxEvtHandler {
public:
    LoopGaps() : timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const auto now = Clock::now();
            if (running_) gaps.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
            running_ = true;
        });
    }
    void Start() {
        gaps.clear();
        running_ = false;
        timer_.Start(10);
    }
    void Stop() { timer_.Stop(); }
    std::vector<double> gaps;

private:
    wxTimer timer_;
    Clock::time_point last_;
    bool running_ = false;
};

// Plays a file to the default output, with a short latency so that the output's
// monitor receives it in small pieces as a sound card would, until destroyed.
class TonePlayer {
public:
    explicit TonePlayer(const std::string& path) {
        const char* argv[] = {"paplay", "--latency-msec=50", path.c_str(), nullptr};
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            bench::Fail("paplay could not be started");
    }
    ~TonePlayer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

private:
    pid_t pid_ = 0;
};

struct RunFigures {
    double maxLagMs = 0, p99LagMs = 0, medianLagMs = 0;
    double maxGapMs = 0, p99GapMs = 0;
    double recordedSeconds = 0;
    int paints = 0;
};

// One recording of the given length with the lag sampled throughout.
RunFigures RecordOnce(MainWindow* frame, PrintedPrompt& prompt, LoopGaps& loop, int seconds) {
    WaveformView* view = frame->GetView();
    std::atomic<int64_t> painted{0};
    std::atomic<int> paints{0};
    auto onPaint = [&](wxPaintEvent& event) {
        painted = view->GetTotalLength();
        ++paints;
        event.Skip();  // the view paints as always
    };
    view->Bind(wxEVT_PAINT, onPaint);

    if (!frame->RunCommand(cmd::kRecord) || !frame->Recording().IsRecording() || prompt.failed)
        bench::Fail("the recording did not start (is there a sound server with a default input?)");
    // The file is made with the first chunk of sound.
    std::string path;
    for (const auto until = Clock::now() + std::chrono::seconds(5); path.empty() && Clock::now() < until; Pump(5))
        path = wxGetApp().GetRecorder().RecordingPath();
    if (path.empty()) bench::Fail("the recording made no file (is the default input silent?)");

    std::atomic<bool> sampling{true};
    std::vector<double> lags;
    std::thread sampler([&] {
        while (sampling) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
                const double fileMs = st.st_size * 8.0 / kBitrate;
                lags.push_back(std::max(0.0, fileMs - static_cast<double>(painted.load())));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    loop.Start();
    Pump(seconds * 1000);
    sampling = false;
    sampler.join();
    loop.Stop();

    frame->RunCommand(cmd::kRecord);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (frame->Recording().IsRecording() && Clock::now() < deadline) Pump(50);
    Pump(300);  // the recording timer sees the end
    view->Unbind(wxEVT_PAINT, onPaint);
    if (frame->Recording().IsRecording() || prompt.failed) bench::Fail("the recording did not end cleanly");

    RunFigures f;
    f.maxLagMs = lags.empty() ? 0 : *std::max_element(lags.begin(), lags.end());
    f.p99LagMs = Percentile(lags, 0.99);
    f.medianLagMs = Median(lags);
    f.maxGapMs = loop.gaps.empty() ? 0 : *std::max_element(loop.gaps.begin(), loop.gaps.end());
    f.p99GapMs = Percentile(loop.gaps, 0.99);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) f.recordedSeconds = st.st_size * 8.0 / kBitrate / 1000.0;
    f.paints = paints;
    // Each recording is a document of its own; closing it removes its file.
    frame->RunCommand(cmd::kClose);
    Pump(100);
    return f;
}

int Run(int runs, int seconds) {
    // Settings and recordings of this run only: nothing of the user's is touched.
    const std::string dir = bench::CacheDir() + "/recording-run";
    bench::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/config' '" + dir + "/tmp'");
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);

    CorvellaApp& app = wxGetApp();
    // "What You Hear", the program's default input, while a tone plays. (The
    // sine source of the test's sound server would not do: it hands out its sound
    // in blocks of two seconds, to parec as well.)
    RecorderSettings settings;
    settings.isStereoMixLine = true;
    settings.bitRate = kBitrate;
    app.GetSettings().SetCloseToTray(false);
    app.GetSettings().SetRecorderSettings(settings);
    app.ApplyRecorderSettings();
    if (!app.GetRecorder().HasLoopback()) bench::Fail("what is played cannot be recorded (no sound server?)");
    const std::string tone = dir + "/tone.wav";
    bench::Shell("sox -q -n -r 44100 -c 2 -b 16 '" + tone + "' synth " + std::to_string(runs * (seconds + 15)) +
                 " sine 440 vol 0.5");
    const TonePlayer player(tone);

    auto* frame = new MainWindow(app.Parts(), nullptr, "Corvella");
    auto prompt = std::make_unique<PrintedPrompt>();
    PrintedPrompt& said = *prompt;
    frame->SetUserPrompt(std::move(prompt));
    frame->Show();
    static_cast<BenchApp&>(app).SetMainWindow(frame);
    Pump(500);

    LoopGaps loop;
    loop.Start();
    Pump(bench::Quick() ? 1000 : 3000);
    loop.Stop();
    const double idleP99 = Percentile(loop.gaps, 0.99);
    const double idleMax = loop.gaps.empty() ? 0 : *std::max_element(loop.gaps.begin(), loop.gaps.end());

    std::vector<RunFigures> figures;
    for (int i = 0; i < runs; ++i) figures.push_back(RecordOnce(frame, said, loop, seconds));
    frame->Destroy();
    Pump(100);
    static_cast<BenchApp&>(app).SetMainWindow(nullptr);
    bench::Shell("rm -rf '" + dir + "'");

    std::vector<double> maxLag, p99Lag, medLag, maxGap, p99Gap;
    double worstLag = 0, worstGap = 0;
    for (const RunFigures& f : figures) {
        maxLag.push_back(f.maxLagMs);
        p99Lag.push_back(f.p99LagMs);
        medLag.push_back(f.medianLagMs);
        maxGap.push_back(f.maxGapMs);
        p99Gap.push_back(f.p99GapMs);
        worstLag = std::max(worstLag, f.maxLagMs);
        worstGap = std::max(worstGap, f.maxGapMs);
        std::printf(
            "  run: %.1f s recorded, %d paints, lag median %.0f / p99 %.0f / max %.0f ms, "
            "loop gap p99 %.0f / max %.0f ms\n",
            f.recordedSeconds, f.paints, f.medianLagMs, f.p99LagMs, f.maxLagMs, f.p99GapMs, f.maxGapMs);
    }
    std::printf("waveform on screen behind the recording file, %d s recordings (median of %d runs):\n", seconds, runs);
    std::printf("  median %6.0f ms   99th percentile %6.0f ms   maximum %6.0f ms (worst run %.0f ms)\n", Median(medLag),
                Median(p99Lag), Median(maxLag), worstLag);
    std::printf("  ratio maximum/300 ms target %.2f\n", Median(maxLag) / 300.0);
    std::printf("event loop, gaps between the ticks of a 10 ms timer:\n");
    std::printf("  while recording  99th percentile %6.0f ms   maximum %6.0f ms (worst run %.0f ms)\n", Median(p99Gap),
                Median(maxGap), worstGap);
    std::printf("  idle (reference) 99th percentile %6.0f ms   maximum %6.0f ms\n", idleP99, idleMax);
    std::printf("  ratio recording/idle maximum %.2f\n", idleMax > 0 ? Median(maxGap) / idleMax : 0.0);
    return 0;
}

}  // namespace

// The program's main.cpp is not part of this program; this gives wxGetApp().
CorvellaApp& wxGetApp() { return *static_cast<CorvellaApp*>(wxApp::GetInstance()); }

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::Runs(3);
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : (bench::Quick() ? 5 : 60);
    if (!std::getenv("DISPLAY")) bench::Fail("no DISPLAY: run it through the environment of ./test or on a desktop");
    XInitThreads();
    wxApp::SetInstance(new BenchApp);
    int fakeArgc = 1;
    char* fakeArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(fakeArgc, fakeArgv)) bench::Fail("the toolkit did not start");
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxEventLoopGuarantor loop;  // an active event loop, as in the running program
        result = Run(runs, seconds);
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}
