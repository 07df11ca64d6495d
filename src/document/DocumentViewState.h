// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The part of a document that belongs to the waveform view (zoom, cursor,
// selection, cut lines). The view's WaveformViewState derives from this; the
// engine only owns and deletes it, through DocumentList.
class DocumentViewState {
public:
    virtual ~DocumentViewState() = default;
};
