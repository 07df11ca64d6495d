// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/common/Progress.h"
#include "engine/formats/FormatInfo.h"
#include "engine/formats/GraphPoint.h"

class CMP3Info;
class Mp3Controller;
class OutputFile;
class WavParser;

// The controller of one open source file. Documents never touch audio:
// their segments name a controller and a time stretch (milliseconds of source time).
class IFormatController {
public:
    virtual ~IFormatController() = default;
    virtual bool Open(const std::string& path, bool predecode, IProgress* progress) = 0;
    virtual void Close() = 0;
    virtual bool Refresh() = 0;
    virtual bool GetChanged() const { return changed_; }
    virtual void SetChanged(bool changed) { changed_ = changed; }
    virtual void SetTemporary(bool temporary) = 0;
    virtual bool SaveTags() = 0;
    virtual FormatInfo* GetInfo() = 0;
    // Appends count points for the source range [startMs, endMs) to points.
    virtual bool GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count,
                              double msPerPoint) = 0;
    // Appends the audio bytes of a source stretch to out, in target's format.
    virtual bool ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                             IProgress* progress) = 0;

    // The MPEG frame index (count and offset of every frame), or null for a
    // source that has none.
    virtual const CMP3Info* FrameIndex() const { return nullptr; }
    // The controller as its own format, for code that works on that format's
    // bytes (frame copies, gain, decoding); null when it is of the other kind.
    virtual Mp3Controller* Mpeg() { return nullptr; }
    virtual WavParser* Wave() { return nullptr; }

private:
    bool changed_ = false;
};
