// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/TruePeak.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

float AbsMax(const float* samples, std::size_t count) {
    std::size_t i = 0;
    float best = 0.0f;
#if defined(__SSE__)
    // Four lanes at a time: a plain loop over std::max is not vectorized
    // without fast-math, and this runs over every decoded sample.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        a = _mm_max_ps(a, _mm_and_ps(_mm_loadu_ps(samples + i), magnitude));
        b = _mm_max_ps(b, _mm_and_ps(_mm_loadu_ps(samples + i + 4), magnitude));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(a, b));
    best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < count; ++i) best = std::max(best, std::fabs(samples[i]));
    return best;
}

namespace {

// The zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

constexpr int kHalfWidth = TruePeakMeter::kTaps / 2;  // samples on each side of a point
constexpr double kKaiserBeta = 5.0;
// Centres interpolated per pass: short enough that one loud sample does not
// make much of the stream interpolated, long enough for the loops to run fast.
constexpr std::size_t kChunk = 256;

}  // namespace

TruePeakMeter::TruePeakMeter(int channels, int sampleRate)
    : channels_(std::max(1, channels)),
      factor_(sampleRate < 96000    ? 4
              : sampleRate < 192000 ? 2
                                    : 1),
      history_(static_cast<std::size_t>(channels_), std::vector<float>(kTaps - 1, 0.0f)) {
    const double pi = std::acos(-1.0);
    for (int p = 1; p < factor_; ++p) {
        std::vector<double> weights(kTaps);
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            // The point lies p / factor after sample i; tap j weighs sample i - 5 + j.
            const double u = static_cast<double>(p) / factor_ + (kHalfWidth - 1) - j;
            const double sinc = std::sin(pi * u) / (pi * u);
            const double r = u / kHalfWidth;
            const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(kKaiserBeta);
            weights[static_cast<std::size_t>(j)] = sinc * window;
            sum += weights[static_cast<std::size_t>(j)];
        }
        // Each phase passes a constant level unchanged.
        std::vector<float> taps(kTaps);
        double magnitude = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            taps[static_cast<std::size_t>(j)] = static_cast<float>(weights[static_cast<std::size_t>(j)] / sum);
            magnitude += std::fabs(taps[static_cast<std::size_t>(j)]);
        }
        bound_ = std::max(bound_, static_cast<float>(magnitude) * 1.0001f);  // float sums round
        taps_.push_back(std::move(taps));
    }
}

namespace {

// sums[k] = the taps over x[k .. k + 11]. Eight points at a time where the
// processor has AVX2 and FMA (chosen when the program loads), four elsewhere.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=haswell", "default")))
#endif
void Convolve(const float* __restrict taps, const float* __restrict x, std::size_t centres, float* __restrict sums) {
    for (std::size_t k = 0; k < centres; ++k) {
        float sum = 0.0f;
        for (int j = 0; j < TruePeakMeter::kTaps; ++j) sum += taps[j] * x[k + static_cast<std::size_t>(j)];
        sums[k] = sum;
    }
}

}  // namespace

void TruePeakMeter::Interpolate(const float* x, std::size_t centres) {
    if (sums_.size() < centres) sums_.resize(centres);
    for (const std::vector<float>& taps : taps_) {
        Convolve(taps.data(), x, centres, sums_.data());
        peak_ = std::max(peak_, AbsMax(sums_.data(), centres));
    }
}

void TruePeakMeter::Add(const float* interleaved, std::size_t frames, bool count) {
    if (frames == 0) return;
    const std::size_t keep = kTaps - 1;
    work_.resize(keep + frames);
    for (int c = 0; c < channels_; ++c) {
        std::vector<float>& history = history_[static_cast<std::size_t>(c)];
        std::copy(history.begin(), history.end(), work_.begin());
        float* samples = work_.data() + keep;
        for (std::size_t n = 0; n < frames; ++n)
            samples[n] = interleaved[n * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
        if (count) {
            samplePeak_ = std::max(samplePeak_, AbsMax(samples, frames));
            peak_ = std::max(peak_, samplePeak_);
            // Point n lies after buffer sample n + 5 and needs samples n .. n + 11.
            for (std::size_t first = 0; first < frames && factor_ > 1; first += kChunk) {
                const std::size_t centres = std::min(kChunk, frames - first);
                const float* x = work_.data() + first;
                if (AbsMax(x, centres + keep) * bound_ <= peak_) continue;
                Interpolate(x, centres);
            }
        }
        std::copy(work_.end() - static_cast<std::ptrdiff_t>(keep), work_.end(), history.begin());
    }
}
