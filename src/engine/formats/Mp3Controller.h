#pragma once
#include <mutex>

#include "engine/formats/FormatController.h"

// Placeholder until the controller is written: opens nothing.
class Mp3Controller : public IFormatController {
public:
    Mp3Controller();
    bool Open(const std::string& path, bool predecode, IProgress* progress) override;
    void Close() override;
    bool Refresh() override;
    void SetTemporary(bool temporary) override;
    bool SaveTags() override;
    FormatInfo* GetInfo() override;
    bool GetGraphData(int64_t startMs, int64_t endMs, GraphPointList& points, int64_t count,
                      double msPerPoint) override;
    bool ExportRange(int64_t startMs, int64_t lengthMs, OutputFile& out, const FormatInfo& target,
                     IProgress* progress) override;

private:
    FormatInfo info_;
};
