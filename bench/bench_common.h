// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

// Shared by the benchmark programs: reference commands timed in the same run,
// and the large media made once and cached.
namespace bench {

// Reads the switches every benchmark program takes and removes them from argv:
// --quick runs on a one-minute file instead of an hour, each measurement once,
// so that the test suite can run every benchmark and see that it still works.
// Its figures mean nothing. The mode reaches child processes through the
// environment (CORVELLA_BENCH_QUICK=1).
void Init(int& argc, char** argv);
// True in quick mode.
bool Quick();
// runs, or 1 in quick mode.
int Runs(int runs);

// Median wall time in seconds of running command through /bin/sh runs times; a failure ends the benchmark.
double TimeCommand(const std::string& command, int runs = 5);
// Median wall time in seconds of running argv directly (no shell), stdout to /dev/null; a failure ends the benchmark.
double TimeProgram(const std::vector<std::string>& argv, int runs = 5);
// Wall time in seconds of one direct run of argv; negative when it could not run or failed.
// cpuSeconds, when given, receives the program's user plus system time.
double RunProgramOnce(const std::vector<std::string>& argv, double* cpuSeconds = nullptr);
// User plus system time of this process so far, all threads, in seconds.
double ProcessCpuSeconds();
// Median wall time in seconds of fn() over runs calls.
template <class F>
double TimeFunction(F&& fn, int runs = 5);
// Median wall time in seconds of op() over runs calls, each after an untimed prepare().
template <class P, class F>
double TimePrepared(int runs, P&& prepare, F&& op);
// Runs command through /bin/sh; a failure ends the benchmark with a message.
void Shell(const std::string& command);
// Ends the benchmark with a message and a failing exit status: figures of a
// run where something failed are not worth printing.
[[noreturn]] void Fail(const std::string& message);
// The folder of this benchmark program (the build's bench/ folder).
std::string ProgramFolder();

// Folder where generated benchmark media are cached (created on demand).
std::string CacheDir();
// A 60-minute 128 kbit/s CBR MP3 and a 60-minute VBR MP3, made once by repeating
// the frames of a short encoded file (one minute long in quick mode).
std::string SixtyMinuteCbr();
std::string SixtyMinuteVbr();
// Size of a file in MB (10^6 bytes); 0 when it cannot be told.
double FileSizeMb(const std::string& path);
// Peak resident memory of this process in kB (VmHWM).
long PeakRssKb();
long CurrentRssKb();
// Starts the peak (VmHWM) afresh from the current resident size; false when the
// kernel does not allow it, and PeakRssKb then keeps the process's lifetime peak.
bool ResetPeakRss();

}  // namespace bench

#include <algorithm>
#include <chrono>
template <class F>
double bench::TimeFunction(F&& fn, int runs) {
    runs = bench::Runs(runs);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        fn();
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}
template <class P, class F>
double bench::TimePrepared(int runs, P&& prepare, F&& op) {
    runs = bench::Runs(runs);
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prepare();
        t.push_back(bench::TimeFunction(op, 1));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}
