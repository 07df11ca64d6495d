#include "engine/formats/WavParser.h"

WavParser::WavParser() { info_.kind = kKindWave; }
bool WavParser::Open(const std::string&, bool, IProgress*) { return false; }
void WavParser::Close() {}
bool WavParser::Refresh() { return false; }
void WavParser::SetTemporary(bool temporary) { info_.temporary = temporary; }
bool WavParser::SaveTags() { return true; }
FormatInfo* WavParser::GetInfo() { return &info_; }
bool WavParser::GetGraphData(int64_t, int64_t, GraphPointList&, int64_t, double) { return false; }
bool WavParser::ExportRange(int64_t, int64_t, OutputFile&, const FormatInfo&, IProgress*) { return false; }
