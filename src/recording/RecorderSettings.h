// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// The stored recorder settings. Plain values without the toolkit, so that the
// recorder (which must not see wxWidgets) can hold the same block as its own state.
struct RecorderSettings {
    bool usePreRecording = false;
    int recordFormat = 0;
    std::string inputDeviceName;  // UTF-8
    std::string inputLineName;    // UTF-8
    int recordLevel = 10;         // 0 to 100
    bool isStereoMixLine = true;
    int bitRate = 256;             // kbit/s
    int sampleRate = 44100;        // Hz
    int preRecordLength = 120000;  // milliseconds

    bool operator==(const RecorderSettings& o) const {
        return usePreRecording == o.usePreRecording && recordFormat == o.recordFormat &&
               inputDeviceName == o.inputDeviceName && inputLineName == o.inputLineName &&
               recordLevel == o.recordLevel && isStereoMixLine == o.isStereoMixLine && bitRate == o.bitRate &&
               sampleRate == o.sampleRate && preRecordLength == o.preRecordLength;
    }
    bool operator!=(const RecorderSettings& o) const { return !(*this == o); }
};
