#include "engine/formats/MpegPeak.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/formats/Mp3Controller.h"

namespace {
struct HandleDeleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
}  // namespace

bool MeasureMpegPeak(Mp3Controller& controller, double& peak) {
    peak = 0.0;
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready || controller.GetFrameCount() == 0) return false;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle || error != MPG123_OK) return false;
    mpg123_handle* h = handle.get();
    // Floating point keeps what a 16-bit output would clip; both channels, as played.
    if (mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0) != MPG123_OK || mpg123_format_none(h) != MPG123_OK) return false;
    const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long rate : rates)
        if (mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) return false;
    if (mpg123_open_feed(h) != MPG123_OK) return false;

    // From the first audio frame (not an Info frame before it) to the end.
    const int64_t from = controller.GetFrameOffset(0);
    std::vector<uint8_t> input(1 << 20);
    std::vector<float> output(1 << 18);
    bool decoded = false;
    float highest = 0.0f;
    auto drain = [&](const uint8_t* in, size_t size) {
        for (bool first = true;; first = false) {
            size_t done = 0;
            const int rc =
                mpg123_decode(h, first ? in : nullptr, first ? size : 0,
                              reinterpret_cast<unsigned char*>(output.data()), output.size() * sizeof(float), &done);
            const size_t n = done / sizeof(float);
            for (size_t i = 0; i < n; ++i) highest = std::max(highest, std::fabs(output[i]));
            if (n > 0) decoded = true;
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK || done == 0) return;
        }
    };
    for (int64_t position = from; position >= 0;) {
        const int64_t got = controller.ReadAt(input.data(), static_cast<int64_t>(input.size()), position);
        if (got <= 0) break;
        drain(input.data(), static_cast<size_t>(got));
        position += got;
    }
    peak = highest;
    return decoded;
}
