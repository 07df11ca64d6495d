// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/Progress.h"

class IFormatController;
class Mp3Controller;
class OutputFile;
class SourceRegistry;
struct FormatInfo;

// Changes the loudness of a whole audio file. Every operation returns its
// outcome as a text: empty means success, anything else is the message the
// caller shows.
//
// The file is changed in place: it is the program's own fragment file (a
// "QIG" file that fades and normalize write and then open as a source), so
// neither a copy nor a rename is needed, and with them the gain change costs
// one read and one write of each block. Everything that can refuse a file
// (its format, a free-format frame) is checked before the first byte is
// written, so a refused file stays as it was.
class IGain {
public:
    virtual ~IGain() = default;
    // A constant factor over the whole file. kAutomatic: the factor that
    // brings the loudest peak to full scale (see AutomaticFactor).
    // Exactly 1.0 succeeds without touching the file.
    virtual std::string Normalize(const std::string& path, double gain, IProgress* progress) = 0;
    // A factor falling linearly from 1.0 at the start to kFadeOutEnd at the end.
    virtual std::string FadeOut(const std::string& path, IProgress* progress) = 0;
    // A factor rising linearly from kFadeInStart at the start to 1.0 at the end.
    virtual std::string FadeIn(const std::string& path, IProgress* progress) = 0;

    static constexpr double kAutomatic = 257.0;
    static constexpr double kFadeOutEnd = 0.00001;
    static constexpr double kFadeInStart = 0.001;

    static constexpr const char* kInvalidParameters = "Invalid gain parameters.";
    static constexpr const char* kCannotOpenSource = "Unable to open source file.";
    static constexpr const char* kCannotOpenDestination = "Unable to open destination file.";
    static constexpr const char* kCannotApply = "Unable to apply gain.";
    static constexpr const char* kFreeFormat = "File has free format (not currently supported).";
    static constexpr const char* kWriteError =
        "Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";
    static constexpr const char* kUnsupportedSamples = "Not supported format.";
    static constexpr const char* kInvalidGainValue = "Invalid gain value.";
};

// What both changers share: Normalize, FadeIn and FadeOut on top of
// ApplyGain. The changers open the file's controller through the registry
// for the time of an operation and release it again, unless the registry
// already had it (then it belongs to someone else and stays).
class GainChanger : public IGain {
public:
    explicit GainChanger(SourceRegistry& registry) : registry_(registry) {}

    std::string Normalize(const std::string& path, double gain, IProgress* progress) override;
    std::string FadeOut(const std::string& path, IProgress* progress) override;
    std::string FadeIn(const std::string& path, IProgress* progress) override;

    // Multiplies position p of P (MPEG frames, or WAVE sample frames) by
    // a + (b - a) * p / P, in place.
    virtual std::string ApplyGain(const std::string& path, double a, double b, IProgress* progress) = 0;
    // The file's extremes on the 0..255 waveform scale (128 is silence);
    // (-1, -1) when they cannot be had.
    virtual std::pair<int, int> OverallRange(const std::string& path) = 0;

    // The factor of automatic normalization, 128 / (128 - min(low, 255 - high));
    // 0 when the extremes are not a valid range.
    static double AutomaticGain(int low, int high);
    // The factor automatic normalization applies to the file; 0 when there is
    // none (no peak, or the file cannot be read). Here: AutomaticGain of
    // OverallRange.
    virtual double AutomaticFactor(const std::string& path);

protected:
    SourceRegistry& registry_;
};

// MPEG Layer III: every granule's global_gain is moved by whole 1.5 dB steps;
// the audio is neither decoded nor re-encoded.
class MP3Gain : public GainChanger {
public:
    using GainChanger::GainChanger;
    std::string ApplyGain(const std::string& path, double a, double b, IProgress* progress) override;
    std::pair<int, int> OverallRange(const std::string& path) override;
    // From the peak of every frame and channel, decoded: the most whole steps
    // that keep it at or below full scale (see PeakFactor).
    double AutomaticFactor(const std::string& path) override;
    // The factor of whole steps for a decoded peak (1.0 = full scale): a step
    // scales the decoded audio by exactly 2^(1/4), so k = floor(4 log2(1 / peak))
    // steps bring the peak to within one step below full scale, and never
    // above it; the factor returned is the one Steps() turns into k. 0 for a
    // silent file.
    static double PeakFactor(double peak);

    // 20 log10(factor) / 1.5 dB rounded to the nearest step, halves upward.
    static int Steps(double factor);
    // Moves the global_gain fields of every frame of the file at path listed
    // in offsets (file order; frame n runs to the next offset, the last to the
    // end of the file) by the steps of its factor a + (b - a) * n / P, in
    // place. A global_gain of 0 stays 0, others are limited to 0..255; the CRC
    // of a changed protected frame is computed again. No other byte is
    // written. A free-format frame anywhere refuses the file before anything
    // is changed. Empty on success, else the message.
    static std::string ChangeFrames(const std::string& path, const std::vector<int64_t>& offsets, double a, double b,
                                    IProgress* progress);
    // Copies the frames [first, end) of source to out, the last one running up
    // to the file offset to, with frame k's global gains moved by the steps of
    // a + (b - a) * (counted + k - first) / total: the frames that a gain change
    // of a fragment file holding them would give, written in one pass. Empty on
    // success, else the message (kFreeFormat for a free-format frame).
    static std::string CopyFrames(Mp3Controller& source, int64_t first, int64_t end, int64_t to, OutputFile& out,
                                  int64_t counted, int64_t total, double a, double b);
    // The side information of one frame changed by steps; false when the frame
    // is too short for its side information or its header is not a valid
    // Layer III header (left as it is). freeFormat is set for bitrate index 0,
    // changed when a byte of the frame changed.
    static bool ChangeFrame(uint8_t* frame, int64_t length, int steps, bool& freeFormat, bool& changed);
};

// RIFF/WAVE PCM: every sample is multiplied. Only the "data" chunk is
// changed: the header and any chunk after the audio are copied unchanged.
class WAVGain : public GainChanger {
public:
    using GainChanger::GainChanger;
    std::string ApplyGain(const std::string& path, double a, double b, IProgress* progress) override;
    std::pair<int, int> OverallRange(const std::string& path) override;

    // One sample of bytes bytes (1 to 4, little-endian; unsigned 8-bit,
    // signed 16/24/32-bit or 32-bit float) multiplied by factor in place.
    static void GainSample(uint8_t* sample, int bytes, bool isFloat, double factor);
    // Multiplies the samples of [info.dataOffset, dataEnd) of the file at
    // path in place; the sample frame p of P gets a + (b - a) * p / P. The
    // header, a partial last sample frame and what follows the data stay.
    static std::string ChangeSamples(const std::string& path, const FormatInfo& info, int64_t dataEnd, double a,
                                     double b, IProgress* progress);
};
