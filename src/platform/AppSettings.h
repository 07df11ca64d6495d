// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

#include "engine/editing/LoudnessTarget.h"
#include "recording/RecorderSettings.h"

// Every setting kept between runs. Stored in $XDG_CONFIG_HOME/corvella/corvella.conf
// (default ~/.config); starting at log-in is the autostart entry of Autostart.h.
// The application object owns the live copy; the preferences dialog edits a copy.
// Every setter stores the whole set at once. Failures are never shown to the user:
// unreadable values take their defaults, a failed write shows in Save's result.
class AppSettings {
public:
    static constexpr double kDefaultVolume = 0.75;

    AppSettings() = default;

    // Reads every value; true when every value was present and readable. When any
    // value of the settings file failed, the whole set is saved at once so the next
    // start finds every value.
    bool Load();
    // Writes every value; true when the settings file was written.
    bool Save();

    double GetVolume() const { return volume_; }
    bool GetNeverShowOpenResult() const { return neverShowOpenResult_; }
    bool GetOpenResult() const { return openResult_; }
    // True when the last Load found no stored start before this one.
    bool IsFirstStart() const { return firstStart_; }
    const std::string& GetSplitFolder() const { return splitFolder_; }  // UTF-8
    bool GetRunAtStartup() const { return runAtStartup_; }
    bool GetCloseToTray() const { return closeToTray_; }
    RecorderSettings& GetRecorderSettings() { return recorder_; }
    const RecorderSettings& GetRecorderSettings() const { return recorder_; }
    // Find silences: the threshold in dBFS (0 or below), the shortest silence in ms,
    // and whether the cut lines go at the end of each silence rather than its middle.
    int GetSilenceThresholdDb() const { return silenceThresholdDb_; }
    int GetSilenceMinLengthMs() const { return silenceMinLengthMs_; }
    bool GetSilenceCutAtEnd() const { return silenceCutAtEnd_; }
    // What Normalize last did: the loudest peak to full scale, or a loudness target.
    bool GetNormalizeToLoudness() const { return normalizeToLoudness_; }
    const LoudnessTarget& GetLoudnessTarget() const { return loudnessTarget_; }

    // Each sets its field, then saves the whole set; the result is Save's.
    bool SetVolume(double volume);  // kept within 0 to 1
    bool SetOpenResult(bool open);
    bool SetNeverShowOpenResult(bool never);
    bool SetSplitFolder(const std::string& folder);
    bool SetRunAtStartup(bool run);
    bool SetCloseToTray(bool close);
    bool SetRecorderSettings(const RecorderSettings& recorder);
    // thresholdDb kept within -120 to 0, minLengthMs within 1 to 3600000.
    bool SetSilenceSettings(int thresholdDb, int minLengthMs, bool cutAtEnd);
    // The target is kept within -70..0 LUFS and a limit within -20..0 dBTP.
    bool SetNormalize(bool toLoudness, const LoudnessTarget& target);

    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    static std::string ConfigHome();
    static std::string SettingsFilePath();

private:
    double volume_ = kDefaultVolume;
    bool neverShowOpenResult_ = false;
    bool openResult_ = true;
    bool firstStart_ = false;  // decided by Load
    std::string splitFolder_;
    bool runAtStartup_ = false;
    bool closeToTray_ = true;
    RecorderSettings recorder_;
    int silenceThresholdDb_ = -48;
    int silenceMinLengthMs_ = 1000;
    bool silenceCutAtEnd_ = false;
    bool normalizeToLoudness_ = false;
    LoudnessTarget loudnessTarget_;
};
