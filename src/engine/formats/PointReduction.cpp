// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/PointReduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Lowest and highest byte of [begin, end), which is not empty. Sixteen lanes
// side by side, which the compiler turns into vector instructions.
GraphPoint RangePoint(const uint8_t* begin, const uint8_t* end) {
    uint8_t lanesLow[16], lanesHigh[16];
    for (int k = 0; k < 16; ++k) {
        lanesLow[k] = 255;
        lanesHigh[k] = 0;
    }
    const uint8_t* p = begin;
    for (; end - p >= 16; p += 16)
        for (int k = 0; k < 16; ++k) {
            lanesLow[k] = p[k] < lanesLow[k] ? p[k] : lanesLow[k];
            lanesHigh[k] = p[k] > lanesHigh[k] ? p[k] : lanesHigh[k];
        }
    uint8_t low = 255, high = 0;
    for (int k = 0; k < 16; ++k) {
        low = std::min(low, lanesLow[k]);
        high = std::max(high, lanesHigh[k]);
    }
    for (; p != end; ++p) {
        low = std::min(low, *p);
        high = std::max(high, *p);
    }
    GraphPoint point;
    point.low = low;
    point.high = high;
    return point;
}

GraphPoint MakePoint(uint8_t low, uint8_t high) {
    GraphPoint p;
    p.low = low;
    p.high = high;
    return p;
}
}  // namespace

bool ReducePoints(const uint8_t* bytes, int64_t n, GraphPointList& out, int64_t count) {
    if (n <= 0 || !bytes) return false;
    out.clear();
    if (count <= 0) return true;
    const double ratio = static_cast<double>(n) / static_cast<double>(count);
    // Point j - 1 ends at the first byte index i past the previous end with
    // j * ratio <= i; the bytes between two ends are then taken as one run.
    int64_t begin = 0;
    for (int64_t j = 1;; ++j) {
        const double t = static_cast<double>(j) * ratio;
        int64_t end = static_cast<int64_t>(std::ceil(t));
        if (end < begin + 1) end = begin + 1;
        if (end >= n) break;
        out.push_back(RangePoint(bytes + begin, bytes + end));
        begin = end;
    }
    if (static_cast<int64_t>(out.size()) < count) out.push_back(RangePoint(bytes + begin, bytes + n));
    return true;
}

bool ReduceWavePoints(const uint8_t* bytes, int64_t n, GraphPointList& out, int64_t count, const FormatInfo& format) {
    if (n <= 0 || !bytes) return false;
    const int b = format.bitsPerSample / 8;
    if (b < 1 || b > 4 || format.channels < 1) return false;
    const bool isFloat = format.formatTag == 3 || static_cast<int16_t>(format.formatTag) == -2;
    // The bytes a frame's value is read from must lie inside the data.
    const int64_t needed = isFloat ? 4 : b;
    if (needed > n) return false;  // not one whole sample
    out.clear();
    if (count <= 0) return true;
    const double ratio = static_cast<double>(n) / static_cast<double>(count);
    const int64_t frameSize = static_cast<int64_t>(format.channels) * b;

    auto value = [&](int64_t p) -> uint8_t {
        int64_t x;
        if (isFloat) {
            float f;
            std::memcpy(&f, bytes + p, 4);
            // Full scale (+-1.0) lands where an integer sample's top byte puts
            // its own full scale, -128..127: a float file looks, and normalizes,
            // as loud as the same sound in integers. Louder samples clip.
            const double scaled = std::floor(static_cast<double>(f) * 128.0);
            x = std::isfinite(scaled) ? static_cast<int64_t>(std::clamp(scaled, -128.0, 127.0)) : 0;
        } else {
            x = bytes[p + b - 1];
        }
        uint8_t v = static_cast<uint8_t>(x & 0xFF);
        if (b != 1) v ^= 0x80;
        return v;
    };

    uint8_t low = value(0), high = low;
    int64_t j = 1;
    for (int64_t p = 0; p < n && p + needed <= n; p += frameSize) {
        const uint8_t v = value(p);
        if (static_cast<double>(j) * ratio <= static_cast<double>(p)) {
            out.push_back(MakePoint(low, high));
            ++j;
            low = high = v;
        }
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (static_cast<int64_t>(out.size()) < count) out.push_back(MakePoint(low, high));
    return true;
}
