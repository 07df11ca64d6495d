// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <vector>

// The largest absolute value of count floats; 0 for none. Samples are never
// NaN here: decoders give none and WAVE conversion turns them into silence.
float AbsMax(const float* samples, std::size_t count);

// The true peak of a stream of interleaved float samples (1.0 is full scale):
// the highest level of the signal between its samples too, found by
// oversampling 4 times below 96 kHz and twice below 192 kHz, with a windowed
// sinc interpolator of 12 samples. The peak of the samples themselves counts.
//
// Most of a stream cannot hold a higher level than the one found so far:
// a stretch whose samples all lie below that level divided by the
// interpolator's largest gain (the sum of its taps' magnitudes) is not
// interpolated at all, which makes the meter cheap where music is not loud.
class TruePeakMeter {
public:
    TruePeakMeter(int channels, int sampleRate);

    // Appends frames of interleaved samples. With count false the samples only
    // prime the interpolator (a stretch another meter measures already).
    void Add(const float* interleaved, std::size_t frames, bool count = true);

    // The highest level so far, over every channel (linear).
    double Peak() const { return peak_; }
    // The highest sample so far (linear).
    double SamplePeak() const { return samplePeak_; }
    int Factor() const { return factor_; }
    // The interpolator's largest gain: no interpolated value exceeds the
    // largest of its 12 input samples by more than this factor.
    double Bound() const { return bound_; }

    static constexpr int kTaps = 12;

private:
    void Interpolate(const float* x, std::size_t centres);

    int channels_;
    int factor_;
    // taps_[p - 1][j]: the weight of sample i - 5 + j for the point at i + p / factor.
    std::vector<std::vector<float>> taps_;
    float bound_ = 1.0f;
    float peak_ = 0.0f;
    float samplePeak_ = 0.0f;
    // Per channel: the last kTaps - 1 samples, waiting for the samples after them.
    std::vector<std::vector<float>> history_;
    std::vector<float> work_;
    std::vector<float> sums_;
};
