// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/model/ThumbModel.h"

#include <algorithm>

// Turns document times into thumb pixels and pointer moves back into times. The setters store the
// raw width, total or visible length and call Recompute, which derives the zone and extra that the
// other methods read. Positions are clamped against the values of that moment, so a new total or
// visible length should be set before a position that depends on it.
void ThumbModel::SetWidth(int width) {
    width_ = std::max(0, width);
    Recompute();
}

void ThumbModel::SetPosition(int64_t position) { position_ = Clamp(position); }

void ThumbModel::SetTotal(int64_t total) {
    total_ = std::max<int64_t>(0, total);
    Recompute();
}

void ThumbModel::SetZoneLength(int64_t visible) {
    visible_ = std::max<int64_t>(0, visible);
    Recompute();
}

void ThumbModel::Recompute() {
    // A zone of 0 gives no thumb width and tells VisibleLength and LastPosition to use the raw
    // lengths.
    if (total_ == 0 || visible_ == total_) {
        zone_ = extra_ = 0;
    } else if (width_ > kMinThumbPixels && visible_ * width_ / total_ < kMinThumbPixels) {
        // The smallest zone that is drawn 10 pixels wide in a strip spanning total + extra:
        // zone * width >= 10 * (total - visible + zone).
        const int64_t rest = total_ - visible_;
        const int64_t room = width_ - kMinThumbPixels;
        // Rounded up so that the thumb does not fall short of 10 pixels. For total 1000000,
        // visible 1000 and width 500, zone is 20388 and extra 19388; the last position stays
        // 999000.
        zone_ = std::min(total_, (kMinThumbPixels * rest + room - 1) / room);
        extra_ = std::max<int64_t>(0, zone_ - visible_);
    } else {
        zone_ = std::min(visible_, total_);
        extra_ = 0;
    }
    // Comes last because the limit depends on the new zone and extra.
    position_ = Clamp(position_);
}

int64_t ThumbModel::VisibleLength() const { return zone_ > 0 ? zone_ - extra_ : std::min(visible_, total_); }

int64_t ThumbModel::LastPosition() const {
    return std::max<int64_t>(0, zone_ > 0 ? Span() - zone_ : total_ - visible_);
}

int64_t ThumbModel::Clamp(int64_t position) const { return std::clamp<int64_t>(position, 0, LastPosition()); }

int ThumbModel::ThumbX() const {
    const int64_t span = Span();
    return span > 0 ? static_cast<int>(position_ * width_ / span) : 0;
}

int ThumbModel::ThumbWidth() const {
    const int64_t span = Span();
    return span > 0 ? static_cast<int>(zone_ * width_ / span) : 0;
}

int ThumbModel::PixelOf(int64_t ms) const {
    const int64_t span = Span();
    return span > 0 ? static_cast<int>(ms * width_ / span) : -1;
}

bool ThumbModel::OnThumb(int x) const { return ThumbX() <= x && x <= ThumbX() + ThumbWidth(); }

int64_t ThumbModel::DragPosition(int64_t startPosition, int dx) const {
    if (width_ <= 0) return position_;
    // Measured from where the drag began, so rounding does not add up over many moves.
    return Clamp(startPosition + static_cast<int64_t>(dx) * Span() / width_);
}

int64_t ThumbModel::ArrowStep(int viewWidth) const { return viewWidth > 0 ? VisibleLength() * 20 / viewWidth : 0; }

ThumbModel::Page ThumbModel::PageStep(bool right, int x, bool inside) {
    if (!inside) return Page::kWaiting;
    if (OnThumb(x)) return Page::kArrived;
    if (right) {
        // A pointer on the thumb's other side gives kWaiting; the direction is not reversed.
        if (x < ThumbX() + ThumbWidth() || x > width_) return Page::kWaiting;
        SetPosition(std::min(position_ + VisibleLength(), total_));
    } else {
        if (x < 0 || x > ThumbX()) return Page::kWaiting;
        SetPosition(std::max<int64_t>(0, position_ - VisibleLength()));
    }
    // Tested again because the step has just moved the thumb.
    return OnThumb(x) ? Page::kArrived : Page::kMoved;
}
