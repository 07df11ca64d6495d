// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// The numbers behind the overview strip's thumb: the document length (total), the
// visible start (position) and the visible length, all in milliseconds, and how they map
// onto a strip `width` pixels wide. The position is kept within the document at every
// change.
//
// A thumb for a tiny visible length would be less than a pixel wide; it is drawn 10
// pixels wide instead: the thumb then stands for `ZoneLength()` ms, of which
// `ThumbExtra()` are added, and the strip spans total + extra, so that the thumb's left
// edge still reaches the last visible start.
class ThumbModel {
public:
    static constexpr int kMinThumbPixels = 10;

    void SetWidth(int width);
    int GetWidth() const { return width_; }

    // Nothing changes for the position it has; else it is stored within the document.
    void SetPosition(int64_t position);
    void SetTotal(int64_t total);
    // The visible length.
    void SetZoneLength(int64_t visible);

    int64_t Total() const { return total_; }
    int64_t Position() const { return position_; }
    int64_t ZoneLength() const { return zone_; }
    int64_t ThumbExtra() const { return extra_; }
    // Total plus the extra of a widened thumb: the time the strip's width stands for.
    int64_t Span() const { return total_ + extra_; }
    // What the view shows: the visible length, at most the document.
    int64_t VisibleLength() const;
    // The largest position.
    int64_t LastPosition() const;

    int ThumbX() const;
    int ThumbWidth() const;
    // Pixel of a time; -1 for an empty span.
    int PixelOf(int64_t ms) const;
    // The pointer's column is on the thumb (both edges included).
    bool OnThumb(int x) const;

    // The position a thumb drag gives when the pointer moved dx pixels since the drag
    // began at startPosition (not stored).
    int64_t DragPosition(int64_t startPosition, int dx) const;
    // The time of 20 pixels of a view viewWidth wide: one arrow step.
    int64_t ArrowStep(int viewWidth) const;

    // One page step towards a pointer at column x (inside: within the strip).
    enum class Page {
        kMoved,    // the position moved a visible length; repeat
        kWaiting,  // the pointer is not beside the thumb on that side: nothing now, repeat
        kArrived,  // the pointer is on the thumb: stop repeating
    };
    Page PageStep(bool right, int x, bool inside);

private:
    int64_t Clamp(int64_t position) const;
    void Recompute();

    int width_ = 0;
    int64_t total_ = 1000;
    int64_t visible_ = 50;
    int64_t position_ = 0;
    int64_t zone_ = 50;
    int64_t extra_ = 0;
};
