#include "engine/formats/Mp3Controller.h"

Mp3Controller::Mp3Controller() { info_.kind = kKindMpeg; }
bool Mp3Controller::Open(const std::string&, bool, IProgress*) { return false; }
void Mp3Controller::Close() {}
bool Mp3Controller::Refresh() { return false; }
void Mp3Controller::SetTemporary(bool temporary) { info_.temporary = temporary; }
bool Mp3Controller::SaveTags() { return true; }
FormatInfo* Mp3Controller::GetInfo() { return &info_; }
bool Mp3Controller::GetGraphData(int64_t, int64_t, GraphPointList&, int64_t, double) { return false; }
bool Mp3Controller::ExportRange(int64_t, int64_t, OutputFile&, const FormatInfo&, IProgress*) { return false; }
