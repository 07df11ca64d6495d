// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "engine/common/FileIo.h"
#include "platform/Autostart.h"
#include "platform/FileUtil.h"

namespace {

// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// The names OwnValueLines lets through. A value that Save writes and Load reads must be listed
// here too, or its line is dropped before parsing and the value counts as absent.
const char* const kValueNames[] = {"SplitFolder",      "Volume",           "NeverShowORDlg",    "OpenResult",
                                   "BitRate",          "InputDeviceName",  "RecordFormat",      "IsStereoMixLine",
                                   "InputLineName",    "RecordSampleRate", "PreRecordLength",   "UsePreRecording",
                                   "RecordLevel",      "FirstStart",       "CloseToTray",       "SilenceThreshold",
                                   "SilenceMinLength", "SilenceCutAtEnd",  "NormalizeLoudness", "NormalizeTarget",
                                   "NormalizeTruePeak"};

// The loudness target and true-peak limit the Normalize dialog offers.
constexpr double kLowestTarget = -70.0, kLowestTruePeak = -20.0;

// The '\r' goes too, so lines ending in CRLF compare like others. A string of blanks alone has no
// first character to start from and gives an empty result.
std::string TrimBlanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The lines of a settings file that name one of our values, first occurrence only,
// up to the first group. The toolkit's parser asserts on some malformed lines (an
// empty name, for one); it gets only lines of the form "Name=value" to read.
std::string OwnValueLines(const std::string& bytes) {
    std::string kept, seen;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // A last line without a newline runs to the end of the text; start then lies past the end
        // and the loop stops.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        std::string trimmed = TrimBlanks(line);
        if (!trimmed.empty() && trimmed[0] == '[') break;  // values of other groups are not ours
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = TrimBlanks(line.substr(0, eq));
        bool ours = false;
        for (const char* n : kValueNames) ours = ours || name == n;
        // The bars around each name make this a comparison of whole names, so one name cannot
        // match inside a longer one.
        if (!ours || seen.find("|" + name + "|") != std::string::npos) continue;
        seen += "|" + name + "|";
        // The name is written trimmed and the value as it stood: "  Volume = 0.5" becomes "Volume=
        // 0.5". Readers of numbers therefore trim the value themselves, while Text keeps its
        // blanks.
        kept += name + "=" + line.substr(eq + 1) + "\n";
    }
    return kept;
}

// Reads named values of the settings file; every read fails when there is no file.
class ValueReader {
public:
    // When the file cannot be read, config_ stays null and Raw refuses every name, so Load ends up
    // with the defaults and a failed AllRead.
    explicit ValueReader(const std::string& path) {
        std::string bytes;
        if (!ReadSmallFile(path, kMaxSettingsFileSize, bytes)) return;
        bytes = OwnValueLines(bytes);
        wxMemoryInputStream in(bytes.data(), bytes.size());
        config_ = std::make_unique<wxFileConfig>(in);
        // Folder names may contain '$': values are taken as they stand.
        config_->SetExpandEnvVars(false);
    }

    bool Text(const char* name, std::string& out) {
        wxString value;
        if (!Raw(name, value)) return Fail();
        out = value.ToStdString(wxConvUTF8);
        if (out.empty() && !value.empty()) return Fail();  // not representable as UTF-8
        return true;
    }

    // A whole decimal number from 0 to 4294967295, as a 32-bit value.
    bool Number(const char* name, uint32_t& out) {
        wxString value;
        if (!Raw(name, value)) return Fail();
        value.Trim(true).Trim(false);
        // Ten digits at most, so the sum below cannot overflow 64 bits; 4294967296 gets through
        // here and is refused by the range test after the loop. A sign is refused as a non-digit.
        if (value.empty() || value.length() > 10) return Fail();
        uint64_t n = 0;
        for (wxUniChar c : value) {
            if (c < '0' || c > '9') return Fail();
            n = n * 10 + static_cast<uint64_t>(c.GetValue() - '0');
        }
        if (n > 0xFFFFFFFFull) return Fail();
        out = static_cast<uint32_t>(n);
        return true;
    }

    bool Int(const char* name, int& out) {
        uint32_t n;
        // Number has already recorded the failure, so there is no call to Fail here.
        if (!Number(name, n)) return false;
        // Values above the int range wrap: 4294967295 comes back as -1, which undoes the cast to
        // uint32_t in Save.
        out = static_cast<int>(n);
        return true;
    }

    // Any number other than 0 reads as true.
    bool Bool(const char* name, bool& out) {
        uint32_t n;
        if (!Number(name, n)) return false;
        out = n != 0;
        return true;
    }

    // Decimal text with '.' whatever the locale; the volume range is 0 to 1.
    bool Volume(const char* name, double& out) {
        wxString value;
        if (!Raw(name, value)) return Fail();
        value.Trim(true).Trim(false);
        double v;
        // NaN would pass both range comparisons, hence the separate test for a finite value. On
        // failure out is left alone, so the caller's default stays.
        if (!value.ToCDouble(&v) || !std::isfinite(v) || v < 0.0 || v > 1.0) return Fail();
        out = v;
        return true;
    }

    // Decimal text with '.' whatever the locale, within [low, high].
    bool Decimal(const char* name, double low, double high, double& out) {
        wxString value;
        if (!Raw(name, value)) return Fail();
        value.Trim(true).Trim(false);
        double v;
        if (!value.ToCDouble(&v) || !std::isfinite(v) || v < low || v > high) return Fail();
        out = v;
        return true;
    }
    // Values that older settings files lack: a missing one keeps its default
    // without counting as a failure; a damaged one does count.
    bool Present(const char* name) const {
        wxString value;
        return Raw(name, value);
    }

    bool AllRead() const { return allRead_; }

private:
    // Records no failure itself, which lets Present probe for a name without affecting AllRead.
    bool Raw(const char* name, wxString& value) const {
        return config_ && config_->Read(wxString::FromUTF8(name), &value);
    }
    // The flag is never set back, so a single failed read decides AllRead for the whole load.
    // Returning false lets callers end with "return Fail()".
    bool Fail() {
        allRead_ = false;
        return false;
    }

    std::unique_ptr<wxFileConfig> config_;
    bool allRead_ = true;
};

std::string FormatVolume(double volume) {
    // "%g" style (six significant digits) with '.' whatever the process locale
    // (the volume, and the decibels of the loudness target).
    std::ostringstream out;
    // Under a global locale with a decimal comma, 0.5 would be written as "0,5", which ToCDouble
    // refuses on the next load.
    out.imbue(std::locale::classic());
    // Digits beyond the sixth are rounded away: 0.123456789 is stored as 0.123457.
    out << volume;
    return out.str();
}

std::string ExecutablePath() { return wxStandardPaths::Get().GetExecutablePath().ToStdString(wxConvUTF8); }

}  // namespace

std::string AppSettings::ConfigHome() {
    wxString value;
    // An empty or relative value is ignored in favour of ".config" in the home folder; a relative
    // one would make the location depend on the working directory.
    if (wxGetEnv("XDG_CONFIG_HOME", &value) && value.StartsWith("/")) return value.ToStdString(wxConvUTF8);
    return wxGetHomeDir().ToStdString(wxConvUTF8) + "/.config";
}

std::string AppSettings::SettingsFilePath() { return ConfigHome() + "/corvella/corvella.conf"; }

// Starts from the defaults and lets each successful read replace one of them. A missing or damaged
// value thus costs only itself; the result is false if any read failed, even though the file is
// then written anew.
bool AppSettings::Load() {
    wxLogNull quiet;  // the toolkit's own complaints about a damaged file are not for the user
    // Resetting first keeps values of an earlier Load from surviving where the file now lacks
    // them.
    const AppSettings defaults;
    *this = defaults;
    ValueReader read(SettingsFilePath());
    RecorderSettings& r = recorder_;

    read.Text("SplitFolder", splitFolder_);
    read.Volume("Volume", volume_);
    read.Bool("NeverShowORDlg", neverShowOpenResult_);
    read.Bool("OpenResult", openResult_);
    read.Int("BitRate", r.bitRate);
    read.Text("InputDeviceName", r.inputDeviceName);
    read.Int("RecordFormat", r.recordFormat);
    read.Bool("IsStereoMixLine", r.isStereoMixLine);
    read.Text("InputLineName", r.inputLineName);
    read.Int("RecordSampleRate", r.sampleRate);
    read.Int("PreRecordLength", r.preRecordLength);
    read.Bool("UsePreRecording", r.usePreRecording);
    read.Int("RecordLevel", r.recordLevel);
    uint32_t firstStartValue;
    // Only the presence of a readable number counts, not its value. On a fresh setup the read
    // fails, firstStart_ becomes true, and the Save below writes the entry, so the next Load finds
    // it and gives false.
    firstStart_ = !read.Number("FirstStart", firstStartValue);
    // Taken from the log-in entry itself, as the settings file does not hold it. It must be known
    // before the Save below, which enables or disables that entry according to this member.
    runAtStartup_ = Autostart::IsEnabled(Autostart::DesktopFilePath(), ExecutablePath());
    read.Bool("CloseToTray", closeToTray_);
    // The threshold is stored as the dB below full scale, a whole number.
    int below = -silenceThresholdDb_;
    // A stored 40 becomes -40 dB. A number out of range, such as 500, leaves the default in place
    // but does not count as a failed read.
    if (read.Int("SilenceThreshold", below) && below >= 0 && below <= 120) silenceThresholdDb_ = -below;
    int shortest = silenceMinLengthMs_;
    if (read.Int("SilenceMinLength", shortest) && shortest >= 1 && shortest <= 3600000) silenceMinLengthMs_ = shortest;
    read.Bool("SilenceCutAtEnd", silenceCutAtEnd_);
    if (read.Present("NormalizeLoudness")) read.Bool("NormalizeLoudness", normalizeToLoudness_);
    if (read.Present("NormalizeTarget")) read.Decimal("NormalizeTarget", kLowestTarget, 0.0, loudnessTarget_.lufs);
    if (read.Present("NormalizeTruePeak"))
        read.Decimal("NormalizeTruePeak", kLowestTruePeak, 0.0, loudnessTarget_.truePeakLimit);

    // Writes the defaults in place of what could not be read, so that the next Load can find every
    // value. The outcome of this Save does not alter the result.
    if (!read.AllRead()) Save();
    return read.AllRead();
}

// Builds the whole file from the members and takes nothing over from the old one, so lines that
// are not written here disappear. Every setter ends in this method.
bool AppSettings::Save() {
    wxLogNull quiet;
    // A configuration read from an empty stream has no file of its own, so the toolkit writes
    // nothing to disk by itself; the bytes are collected and stored at the end.
    wxMemoryInputStream empty("", 0);
    wxFileConfig config(empty);
    config.SetExpandEnvVars(false);
    const RecorderSettings& r = recorder_;
    auto text = [&config](const char* name, const std::string& value) {
        return config.Write(wxString::FromUTF8(name), wxString::FromUTF8(value));
    };
    auto number = [&config](const char* name, long value) { return config.Write(wxString::FromUTF8(name), value); };

    // With &= each write still runs after an earlier one has failed, and a single failure is
    // enough to make the result false.
    bool ok = true;
    ok &= text("SplitFolder", splitFolder_);
    ok &= text("Volume", FormatVolume(volume_));
    ok &= number("NeverShowORDlg", neverShowOpenResult_ ? 1 : 0);
    ok &= number("OpenResult", openResult_ ? 1 : 0);
    // The cast turns -1 into 4294967295, because Number accepts digits only; Int turns it back.
    ok &= number("BitRate", static_cast<uint32_t>(r.bitRate));
    ok &= text("InputDeviceName", r.inputDeviceName);
    ok &= number("RecordFormat", static_cast<uint32_t>(r.recordFormat));
    ok &= number("IsStereoMixLine", r.isStereoMixLine ? 1 : 0);
    ok &= text("InputLineName", r.inputLineName);
    ok &= number("RecordSampleRate", static_cast<uint32_t>(r.sampleRate));
    ok &= number("PreRecordLength", static_cast<uint32_t>(r.preRecordLength));
    ok &= number("UsePreRecording", r.usePreRecording ? 1 : 0);
    ok &= number("RecordLevel", static_cast<uint32_t>(r.recordLevel));
    // Written whatever firstStart_ holds, since Load looks only for the entry's presence. The
    // member itself stays true for the rest of the first run.
    ok &= number("FirstStart", 1);
    // The log-in entry is not part of the result.
    if (runAtStartup_)
        Autostart::Enable(Autostart::DesktopFilePath(), ExecutablePath());
    else
        Autostart::Disable(Autostart::DesktopFilePath());
    ok &= number("CloseToTray", closeToTray_ ? 1 : 0);
    // The sign is turned round to suit the digits-only reader: -40 dB is stored as 40.
    ok &= number("SilenceThreshold", -silenceThresholdDb_);
    ok &= number("SilenceMinLength", silenceMinLengthMs_);
    ok &= number("SilenceCutAtEnd", silenceCutAtEnd_ ? 1 : 0);
    ok &= number("NormalizeLoudness", normalizeToLoudness_ ? 1 : 0);
    ok &= text("NormalizeTarget", FormatVolume(loudnessTarget_.lufs));
    ok &= text("NormalizeTruePeak", FormatVolume(loudnessTarget_.truePeakLimit));

    wxMemoryOutputStream out;
    ok &= config.Save(out, wxConvUTF8);
    // Leaving before the disk is touched keeps the previous settings file as it was.
    if (!ok) return false;
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());

    const std::string path = SettingsFilePath();
    // The folder has to exist before the file can be put in it; if it cannot be made, the
    // replacement is not tried.
    return MakeFolders(FolderOf(path), 0700) && ReplaceFileAtomically(path, bytes, 0600);
}

bool AppSettings::SetVolume(double volume) {
    // Clamps to the range that Load accepts: 1.7 becomes 1. NaN is caught first, because max would
    // quietly turn it into 0, which is silence.
    volume_ = std::isnan(volume) ? kDefaultVolume : std::min(1.0, std::max(0.0, volume));
    return Save();
}

bool AppSettings::SetOpenResult(bool open) {
    // As in the other setters, the member keeps its new value even when Save returns false.
    openResult_ = open;
    return Save();
}

bool AppSettings::SetNeverShowOpenResult(bool never) {
    neverShowOpenResult_ = never;
    return Save();
}

bool AppSettings::SetSplitFolder(const std::string& folder) {
    splitFolder_ = folder;
    return Save();
}

bool AppSettings::SetRunAtStartup(bool run) {
    // Save passes this on to the log-in entry, so there is no separate Autostart call. Its result
    // tells about the settings file only.
    runAtStartup_ = run;
    return Save();
}

bool AppSettings::SetCloseToTray(bool close) {
    closeToTray_ = close;
    return Save();
}

bool AppSettings::SetSilenceSettings(int thresholdDb, int minLengthMs, bool cutAtEnd) {
    // The same limits as in Load, so a stored value is not ignored later: -150 is held as -120 and
    // written as 120.
    silenceThresholdDb_ = std::clamp(thresholdDb, -120, 0);
    silenceMinLengthMs_ = std::clamp(minLengthMs, 1, 3600000);
    silenceCutAtEnd_ = cutAtEnd;
    return Save();
}

bool AppSettings::SetRecorderSettings(const RecorderSettings& recorder) {
    recorder_ = recorder;
    return Save();
}

bool AppSettings::SetNormalize(bool toLoudness, const LoudnessTarget& target) {
    normalizeToLoudness_ = toLoudness;
    const auto within = [](double v, double low, double high, double otherwise) {
        // Infinities take the default like NaN, unlike in SetVolume, where they are clamped.
        // Finite values move to the nearest bound: a target of -100 becomes -70, and 3 becomes 0.
        // Load refuses values outside these bounds.
        return std::isfinite(v) ? std::min(high, std::max(low, v)) : otherwise;
    };
    loudnessTarget_.lufs = within(target.lufs, kLowestTarget, 0.0, LoudnessTarget::kDefaultLufs);
    loudnessTarget_.truePeakLimit =
        within(target.truePeakLimit, kLowestTruePeak, 0.0, LoudnessTarget::kDefaultTruePeak);
    return Save();
}
