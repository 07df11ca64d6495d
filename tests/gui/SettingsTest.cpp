// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <wx/stdpaths.h>

#include "GuiTest.h"
#include "TestSupport.h"
#include "platform/AppSettings.h"
#include "platform/Autostart.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// The order in which a save is expected to write the names. The first-run test compares it with
// the names as they stand in the file, so adding, dropping or moving a stored value means changing
// this list and that test's map together. Starting at log-in has no name here because it is kept
// as an autostart entry.
const char* const kSaveOrder[] = {"SplitFolder",      "Volume",           "NeverShowORDlg",    "OpenResult",
                                  "BitRate",          "InputDeviceName",  "RecordFormat",      "IsStereoMixLine",
                                  "InputLineName",    "RecordSampleRate", "PreRecordLength",   "UsePreRecording",
                                  "RecordLevel",      "FirstStart",       "CloseToTray",       "SilenceThreshold",
                                  "SilenceMinLength", "SilenceCutAtEnd",  "NormalizeLoudness", "NormalizeTarget",
                                  "NormalizeTruePeak"};

// The bytes come back unconverted, NULs and line ends included, so comparisons of UTF-8 text and
// of whole files are exact.
std::string ReadText(const std::string& path) {
    auto bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The settings file as name -> value, and the names in file order.
struct StoredValues {
    std::map<std::string, std::string> values;
    // Holds a name once for each line it appears on, while the map keeps only the last value. A
    // name written twice therefore shows up here and nowhere else.
    std::vector<std::string> order;
};

StoredValues ParseStored(const std::string& text) {
    StoredValues s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first equals sign splits the line, so "SplitFolder=a=b" gives the value "a=b".
        // Nothing is trimmed or unescaped: the tests see the raw text. Lines without an equals
        // sign, such as blank ones, are passed over.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        s.order.push_back(line.substr(0, eq));
        s.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return s;
}

// Each test gets a config folder of its own.
class Settings : public ::testing::Test {
protected:
    // Must stay above config, whose initializer calls dir.File. Members are built in the order of
    // declaration and destroyed in reverse, so the folder also outlives the variable that points
    // into it.
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    // Asks for the path at each call instead of keeping it, so it follows a test that sets
    // XDG_CONFIG_HOME again.
    std::string File() const { return AppSettings::SettingsFilePath(); }

    // A complete file whose every value differs from its default.
    void WriteNonDefaults() {
        // No Save is called: each setter stores the change itself. Loading first also uses up the
        // first start, so an object loaded after this helper reports IsFirstStart as false, which
        // the test of the deleted value relies on.
        AppSettings s;
        s.Load();
        RecorderSettings r;
        r.usePreRecording = true;
        r.recordFormat = 2;
        r.inputDeviceName = "USB Mic";
        r.inputLineName = "Line In";
        r.recordLevel = 55;
        r.isStereoMixLine = false;
        r.bitRate = 128;
        r.sampleRate = 22050;
        r.preRecordLength = 30000;
        s.SetRecorderSettings(r);
        s.SetVolume(0.5);
        s.SetNeverShowOpenResult(true);
        s.SetOpenResult(false);
        s.SetSplitFolder("/music/parts");
        s.SetCloseToTray(false);
    }
    // Here except is a name as stored in the file, which can differ from the getter's:
    // NeverShowORDlg belongs to GetNeverShowOpenResult, and RecordSampleRate to sampleRate. The
    // value it names is left to the caller to check; an empty string leaves nothing out.
    static void ExpectNonDefaults(const AppSettings& s, const std::string& except) {
        const RecorderSettings& r = s.GetRecorderSettings();
        if (except != "Volume") {
            EXPECT_EQ(s.GetVolume(), 0.5);
        }
        if (except != "NeverShowORDlg") {
            EXPECT_TRUE(s.GetNeverShowOpenResult());
        }
        if (except != "OpenResult") {
            EXPECT_FALSE(s.GetOpenResult());
        }
        if (except != "SplitFolder") {
            EXPECT_EQ(s.GetSplitFolder(), "/music/parts");
        }
        if (except != "CloseToTray") {
            EXPECT_FALSE(s.GetCloseToTray());
        }
        if (except != "UsePreRecording") {
            EXPECT_TRUE(r.usePreRecording);
        }
        if (except != "RecordFormat") {
            EXPECT_EQ(r.recordFormat, 2);
        }
        if (except != "InputDeviceName") {
            EXPECT_EQ(r.inputDeviceName, "USB Mic");
        }
        if (except != "InputLineName") {
            EXPECT_EQ(r.inputLineName, "Line In");
        }
        if (except != "RecordLevel") {
            EXPECT_EQ(r.recordLevel, 55);
        }
        if (except != "IsStereoMixLine") {
            EXPECT_FALSE(r.isStereoMixLine);
        }
        if (except != "BitRate") {
            EXPECT_EQ(r.bitRate, 128);
        }
        if (except != "RecordSampleRate") {
            EXPECT_EQ(r.sampleRate, 22050);
        }
        if (except != "PreRecordLength") {
            EXPECT_EQ(r.preRecordLength, 30000);
        }
    }
    // Rewrites the file with the named line swapped for *newLine, a whole "name=value" line, or
    // dropped when newLine is null. If the name is not in the file, nothing is added, so callers
    // start from a file that has it.
    void ReplaceLine(const std::string& name, const std::string* newLine) {
        std::istringstream lines(ReadText(File()));
        std::string line, out;
        while (std::getline(lines, line)) {
            // Including the equals sign in the comparison keeps a name from matching a longer one
            // that begins with it. A line shorter than that simply compares unequal.
            if (line.compare(0, name.size() + 1, name + "=") == 0) {
                if (newLine) out += *newLine + "\n";
            } else {
                out += line + "\n";
            }
        }
        WriteText(File(), out);
    }
};

}  // namespace

TEST_F(Settings, FirstRunWritesEveryValueInOrderAndIsFirstStartOnce) {
    ASSERT_FALSE(testsupport::FileExists(File()));
    AppSettings first;
    EXPECT_FALSE(first.Load());  // nothing was stored
    EXPECT_TRUE(first.IsFirstStart());
    EXPECT_EQ(first.GetVolume(), 0.75);
    EXPECT_FALSE(first.GetNeverShowOpenResult());
    EXPECT_TRUE(first.GetOpenResult());
    EXPECT_EQ(first.GetSplitFolder(), "");
    EXPECT_FALSE(first.GetRunAtStartup());
    EXPECT_TRUE(first.GetCloseToTray());
    EXPECT_EQ(first.GetRecorderSettings(), RecorderSettings());
    const RecorderSettings& r = first.GetRecorderSettings();
    EXPECT_EQ(r.bitRate, 256);
    EXPECT_EQ(r.sampleRate, 44100);
    EXPECT_EQ(r.preRecordLength, 120000);
    EXPECT_EQ(r.recordLevel, 10);
    EXPECT_TRUE(r.isStereoMixLine);

    // Nothing but Load has run so far, so the file read here shows that Load itself stores the
    // full set when it finds none, even though it returned false.
    StoredValues stored = ParseStored(ReadText(File()));
    EXPECT_EQ(stored.order, std::vector<std::string>(std::begin(kSaveOrder), std::end(kSaveOrder)));
    // Flags are stored as 0 or 1 and numbers without trailing zeros. FirstStart is "1" after the
    // first run, and it is the presence of this stored set that makes the next Load report no
    // first start.
    std::map<std::string, std::string> expected = {{"SplitFolder", ""},
                                                   {"Volume", "0.75"},
                                                   {"NeverShowORDlg", "0"},
                                                   {"OpenResult", "1"},
                                                   {"BitRate", "256"},
                                                   {"InputDeviceName", ""},
                                                   {"RecordFormat", "0"},
                                                   {"IsStereoMixLine", "1"},
                                                   {"InputLineName", ""},
                                                   {"RecordSampleRate", "44100"},
                                                   {"PreRecordLength", "120000"},
                                                   {"UsePreRecording", "0"},
                                                   {"RecordLevel", "10"},
                                                   {"FirstStart", "1"},
                                                   {"CloseToTray", "1"},
                                                   {"SilenceThreshold", "48"},
                                                   {"SilenceMinLength", "1000"},
                                                   {"SilenceCutAtEnd", "0"},
                                                   {"NormalizeLoudness", "0"},
                                                   {"NormalizeTarget", "-18"},
                                                   {"NormalizeTruePeak", "-1"}};
    EXPECT_EQ(stored.values, expected);

    AppSettings second;
    EXPECT_TRUE(second.Load());
    EXPECT_FALSE(second.IsFirstStart());
    // A third load shows that the second one did not bring the first start back.
    AppSettings third;
    EXPECT_TRUE(third.Load());
    EXPECT_FALSE(third.IsFirstStart());
}

TEST_F(Settings, VolumeIsStoredAsShortDecimalTextAndReadBack) {
    // The text is what must stand in the file after SetVolume(set), and loaded is what a new
    // object must read from it. Six significant digits are kept, so 0.123456789 becomes "0.123457"
    // and comes back as 0.123457. The setter clamps: 1.5 is stored as "1" and -0.25 as "0".
    struct Case {
        double set;
        const char* text;
        double loaded;
    } cases[] = {
        {0.5, "0.5", 0.5},
        {0.75, "0.75", 0.75},
        {0.0, "0", 0.0},
        {1.0, "1", 1.0},
        {0.123456789, "0.123457", 0.123457},
        {1e-7, "1e-07", 1e-7},
        {1.5, "1", 1.0},
        {-0.25, "0", 0.0},  // kept within 0 to 1
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.SetVolume(c.set);
        EXPECT_EQ(ParseStored(ReadText(File())).values["Volume"], c.text) << c.set;
        // A second object is used so that the value must come from the file and not from the
        // memory of the one that set it.
        AppSettings back;
        back.Load();
        EXPECT_DOUBLE_EQ(back.GetVolume(), c.loaded) << c.set;
    }
}

// A locale with a decimal comma must change neither the stored text nor its reading.
TEST_F(Settings, VolumeTextIgnoresTheLocale) {
    if (!testsupport::HaveTool("localedef")) SKIP_MISSING() << "localedef is not installed";
    TempDir locales;
    // Built here, so that the test needs no locale generated on the machine.
    // localedef needs the locale sources (Debian's locales package); without
    // them it leaves an unusable folder behind.
    auto made = testsupport::Run({"localedef", "-i", "de_DE", "-f", "UTF-8", locales.File("de_DE.UTF-8")});
    // The C library looks for locales in this folder, so it has to be set before setlocale runs.
    // The exit code of localedef is not checked, since setlocale decides whether the result is
    // usable.
    ScopedEnv locpath("LOCPATH", locales.Path());
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        SKIP_MISSING() << "cannot build a German locale (is locales installed?): " << made.err;
    // Proves that number formatting really uses the comma now. Without this the test could pass
    // with the locale having no effect.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the locale is really in force

    AppSettings s;
    s.SetVolume(0.25);
    std::string stored = ParseStored(ReadText(File())).values["Volume"];
    ReplaceLine("RecordLevel", nullptr);  // harmless change, to check reading too
    AppSettings back;
    back.Load();
    // The locale belongs to the whole process, so it is set back before the test ends. Both the
    // store and the load are done by now and only their results are left to compare.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(stored, "0.25");
    EXPECT_DOUBLE_EQ(back.GetVolume(), 0.25);
}

TEST_F(Settings, DeletedOpenResultComesBackAsOneWhileOthersKeepTheirs) {
    WriteNonDefaults();
    ReplaceLine("OpenResult", nullptr);
    AppSettings s;
    // Load returns false because one value was missing, yet it keeps the others and stores the
    // completed set, which is why the next object's Load returns true.
    EXPECT_FALSE(s.Load());
    EXPECT_TRUE(s.GetOpenResult());
    // A false result from Load does not mean a first start: that flag comes from its own stored
    // value, which is still in the file.
    EXPECT_FALSE(s.IsFirstStart());
    ExpectNonDefaults(s, "OpenResult");
    EXPECT_EQ(ParseStored(ReadText(File())).values["OpenResult"], "1");

    AppSettings next;
    EXPECT_TRUE(next.Load());
    EXPECT_TRUE(next.GetOpenResult());
    ExpectNonDefaults(next, "OpenResult");
}

// A value that does not read as its type takes its default; the rest keep theirs
// and the whole set is stored again.
TEST_F(Settings, UnreadableValuesTakeTheirDefaults) {
    // The cases cover text that is no number, a decimal comma, an empty value and numbers out of
    // range: 4294967296 is 2^32, one more than 32 unsigned bits hold. A volume of 1.5 in the file
    // is refused and becomes 0.75, whereas SetVolume(1.5) clamps it to 1.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"Volume", "abc"},      {"Volume", "0,5"},
        {"Volume", "1.5"},      {"Volume", "-0.1"},
        {"Volume", "nan"},      {"Volume", "inf"},
        {"Volume", ""},         {"BitRate", "12x"},
        {"BitRate", "-5"},      {"BitRate", "4294967296"},
        {"BitRate", ""},        {"BitRate", "1e3"},
        {"CloseToTray", "yes"}, {"NeverShowORDlg", "0.5"},
        {"RecordLevel", "ten"}, {"PreRecordLength", "99999999999999999999"},
    };
    for (const auto& c : cases) {
        // The whole file is written anew for each case, so that only one value is damaged at a
        // time.
        WriteNonDefaults();
        std::string line = std::string(c.name) + "=" + c.text;
        ReplaceLine(c.name, &line);
        AppSettings s;
        EXPECT_FALSE(s.Load()) << line;
        ExpectNonDefaults(s, c.name);
        // Made a std::string because comparing the char pointer with a literal would compare
        // addresses, not text.
        const std::string name = c.name;
        if (name == "Volume") {
            EXPECT_EQ(s.GetVolume(), 0.75) << line;
        }
        if (name == "BitRate") {
            EXPECT_EQ(s.GetRecorderSettings().bitRate, 256) << line;
        }
        if (name == "CloseToTray") {
            EXPECT_TRUE(s.GetCloseToTray()) << line;
        }
        if (name == "NeverShowORDlg") {
            EXPECT_FALSE(s.GetNeverShowOpenResult()) << line;
        }
        if (name == "RecordLevel") {
            EXPECT_EQ(s.GetRecorderSettings().recordLevel, 10) << line;
        }
        if (name == "PreRecordLength") {
            EXPECT_EQ(s.GetRecorderSettings().preRecordLength, 120000) << line;
        }
        // Load returns true only if the load before it also repaired the file, not just the values
        // in memory.
        AppSettings again;
        EXPECT_TRUE(again.Load()) << line << ": the set was not stored again";
    }
}

TEST_F(Settings, NumbersReadWithSpacesAndAnyNonZeroIsTrue) {
    WriteNonDefaults();
    // These forms are odd but readable, so Load must return true and use them. 4294967295 is the
    // largest number that fits 32 unsigned bits and counts as true. A RecordLevel of 0 is a real
    // value and must not be replaced by the default of 10.
    std::string lines[] = {"BitRate = 320 ", "CloseToTray=7", "OpenResult=4294967295", "RecordLevel=0"};
    // The name ends at the first space or equals sign: "BitRate = 320 " gives "BitRate", which
    // finds the stored "BitRate=128" line and puts the spaced one in its place.
    for (const auto& l : lines) ReplaceLine(l.substr(0, l.find_first_of(" =")), &l);
    AppSettings s;
    EXPECT_TRUE(s.Load());
    EXPECT_EQ(s.GetRecorderSettings().bitRate, 320);
    EXPECT_TRUE(s.GetCloseToTray());
    EXPECT_TRUE(s.GetOpenResult());
    EXPECT_EQ(s.GetRecorderSettings().recordLevel, 0);
}

TEST_F(Settings, TextValuesRoundTripAsTheyStand) {
    // Each text would change if the store trimmed spaces, removed quotes, treated backslashes as
    // escapes, expanded environment variables or cut the value at a second equals sign, a
    // semicolon or a hash.
    const std::string texts[] = {
        "$HOME/parts", "  leading and trailing  ", "back\\slash\\",
        "\"quoted\"",  "Müsik/ünïcode ♪",          "a=b;c#d [x]",
        "tab\there",   "${XDG_CONFIG_HOME}",       "",
    };
    for (const auto& t : texts) {
        AppSettings s;
        s.Load();
        s.SetSplitFolder(t);
        RecorderSettings r = s.GetRecorderSettings();
        // The suffix gives the second value a different ending, so trailing spaces and backslashes
        // are tested both at the end of a value and inside it.
        r.inputDeviceName = t + "dev";
        s.SetRecorderSettings(r);
        AppSettings back;
        // Load returns true for the empty text as well: an empty folder name is a stored value,
        // unlike an empty Volume, which is unreadable.
        EXPECT_TRUE(back.Load()) << t;
        EXPECT_EQ(back.GetSplitFolder(), t);
        EXPECT_EQ(back.GetRecorderSettings().inputDeviceName, t + "dev");
    }
}

TEST_F(Settings, DamagedFilesGiveDefaultsAndAreReplaced) {
    std::string garbage;
    // 7919 is odd, so any 256 steps in a row give each byte value once. The 4096 bytes hold
    // sixteen such rounds, with NULs and line ends among them, and are the same on every run.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
    // In the last case the names are right but stand below a group header, so they must not be
    // taken: Volume=0.5 still gives 0.75. The huge case is a single line of 3 MiB.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"binary garbage", garbage},
        {"no values, only noise", "[[[\n=\n==\nVolume\n[Group\n\n"},
        {"huge", std::string(3 << 20, 'x')},
        {"values in a group", "[Other]\nVolume=0.5\nCloseToTray=0\n"},
    };
    for (const auto& c : cases) {
        testsupport::WriteFileBytes(File(), {});
        WriteText(File(), c.bytes);
        AppSettings s;
        EXPECT_FALSE(s.Load()) << c.what;
        // None of these files yields a usable FirstStart value, so the run counts as a first start
        // again.
        EXPECT_TRUE(s.IsFirstStart()) << c.what;
        EXPECT_EQ(s.GetVolume(), 0.75) << c.what;
        EXPECT_TRUE(s.GetCloseToTray()) << c.what;
        AppSettings again;
        EXPECT_TRUE(again.Load()) << c.what << ": not replaced by a complete file";
    }
}

TEST_F(Settings, TruncatedFileKeepsWhatItHas) {
    WriteNonDefaults();
    std::string text = ReadText(File());
    // Cuts the file in the middle of the BitRate line. By the save order the four names before it
    // survive, so Volume stays 0.5, while BitRate and those after it, such as CloseToTray, fall
    // back to their defaults.
    WriteText(File(), text.substr(0, text.find("BitRate=")) + "BitR");
    AppSettings s;
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetVolume(), 0.5);
    EXPECT_FALSE(s.GetOpenResult());
    EXPECT_EQ(s.GetRecorderSettings().bitRate, 256);
    EXPECT_TRUE(s.GetCloseToTray());
}

TEST_F(Settings, UnusableLocationsGiveDefaultsWithoutCrashing) {
    // The settings file is a folder.
    ASSERT_EQ(mkdir(dir.File("config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("config/corvella").c_str(), 0700), 0);
    // With a folder in the file's place, the path exists but can be neither read as settings nor
    // replaced by a file, so Load and Save both report failure.
    ASSERT_EQ(mkdir(File().c_str(), 0700), 0);
    AppSettings s;
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetVolume(), 0.75);
    EXPECT_FALSE(s.Save());

    // The config home lies under a regular file: nothing can be created.
    WriteText(dir.File("plain"), "x");
    // Hides the fixture's setting for the rest of the test and must come before the next object
    // loads. Creating a folder below a regular file fails for every user, the superuser included.
    ScopedEnv underFile("XDG_CONFIG_HOME", dir.File("plain/config"));
    AppSettings t;
    EXPECT_FALSE(t.Load());
    EXPECT_TRUE(t.GetOpenResult());
    EXPECT_FALSE(t.SetVolume(0.3));
    EXPECT_EQ(t.GetVolume(), 0.3);  // kept for this run
}

TEST_F(Settings, UnreadableFileGivesDefaults) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    WriteNonDefaults();
    // The file still holds a volume of 0.5, so reading 0.75 below shows that the defaults were
    // used and not the stored text.
    ASSERT_EQ(chmod(File().c_str(), 0), 0);
    AppSettings s;
    EXPECT_FALSE(s.Load());
    EXPECT_EQ(s.GetVolume(), 0.75);
}

TEST_F(Settings, RelativeConfigHomeIsIgnored) {
    // The fallback path is built from HOME, so it is pinned too. Neither folder is created,
    // because only the computed path is compared.
    ScopedEnv home("HOME", dir.File("home"));
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AppSettings::SettingsFilePath(), dir.File("home") + "/.config/corvella/corvella.conf");
    ScopedEnv unset("XDG_CONFIG_HOME", "", true);
    EXPECT_EQ(AppSettings::SettingsFilePath(), dir.File("home") + "/.config/corvella/corvella.conf");
}

// The file is replaced by a rename, never deleted or rewritten in place, so a crash
// during a save leaves the old settings or the new ones.
TEST_F(Settings, SaveReplacesTheFileByRename) {
    WriteNonDefaults();
    const std::string folder = dir.File("config/corvella");
    // A second hard link to the current file. Writing in place would change the text seen through
    // it, while a rename leaves it with the old content. It lies outside the watched folder, so it
    // adds no event and does not appear in the listing.
    ASSERT_EQ(link(File().c_str(), dir.File("before").c_str()), 0);
    const std::string before = ReadText(File());

    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for ever. The watch starts after WriteNonDefaults, which keeps that helper's own
    // saves out of the events.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_TO | IN_MODIFY | IN_OPEN), 0);
    AppSettings s;
    s.Load();
    ASSERT_TRUE(s.SetVolume(0.25));

    std::vector<std::string> deleted, movedTo, modified;
    // One read can return several events, each a header followed by a name of varying length. The
    // alignment is needed because the buffer is accessed as inotify_event.
    alignas(inotify_event) char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // The length is 0 for events on the folder itself, which carry no name. Otherwise it
            // includes the padding after the name, so adding it to the header size leads to the
            // next event.
            std::string name = e->len ? e->name : "";
            if (e->mask & IN_DELETE) deleted.push_back(name);
            if (e->mask & IN_MOVED_TO) movedTo.push_back(name);
            if (e->mask & IN_MODIFY) modified.push_back(name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(fd);
    // Exactly one rename onto the settings file is allowed: SetVolume saves once, and loading a
    // complete file does not replace it.
    EXPECT_EQ(movedTo, std::vector<std::string>{"corvella.conf"});
    for (const auto& d : deleted)
        EXPECT_NE(d, "corvella.conf") << "the old file was deleted before the new one was in place";
    for (const auto& m : modified) EXPECT_NE(m, "corvella.conf") << "the file was rewritten in place";
    EXPECT_EQ(ReadText(dir.File("before")), before);  // the old inode is untouched
    EXPECT_EQ(ParseStored(ReadText(File())).values["Volume"], "0.25");
    // No temporary file is left behind.
    auto listing = testsupport::Run({"ls", "-A", folder});
    EXPECT_EQ(listing.out, "corvella.conf\n");
    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Settings, CopiesAreIndependentAndCompleteCopies) {
    WriteNonDefaults();
    AppSettings live;
    live.Load();
    AppSettings copy = live;
    ExpectNonDefaults(copy, "");
    // Changes the copy through the reference the getter returns. If the two objects shared their
    // recorder settings, live would show 64 instead of the 128 it loaded.
    copy.GetRecorderSettings().bitRate = 64;
    EXPECT_EQ(live.GetRecorderSettings().bitRate, 128);
}

// --- starting at log-in -----------------------------------------------------

TEST_F(Settings, RunAtStartupWritesAndRemovesTheAutostartEntry) {
    const std::string entry = dir.File("config/autostart/corvella.desktop");
    ASSERT_EQ(Autostart::DesktopFilePath(), entry);
    // The entry must start the program that is running, which here is the test executable, so the
    // expected path is asked for and not written out.
    const std::string exe = wxStandardPaths::Get().GetExecutablePath().ToStdString();

    AppSettings s;
    s.Load();
    EXPECT_FALSE(s.GetRunAtStartup());
    ASSERT_TRUE(s.SetRunAtStartup(true));
    ASSERT_TRUE(testsupport::FileExists(entry));
    std::string text = ReadText(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The leading line break ties the match to the start of a line, so the key cannot be found
    // inside another value.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Corvella\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"" + exe + "\" -s\n"), std::string::npos) << text;

    // A new object learns the state from the autostart entry at Load, as the settings file holds
    // no value for it.
    AppSettings back;
    back.Load();
    EXPECT_TRUE(back.GetRunAtStartup());

    ASSERT_TRUE(back.SetRunAtStartup(false));
    EXPECT_FALSE(testsupport::FileExists(entry));
    EXPECT_TRUE(testsupport::FileExists(dir.File("config/autostart")));  // the folder stays
    AppSettings off;
    off.Load();
    EXPECT_FALSE(off.GetRunAtStartup());
    EXPECT_TRUE(off.SetRunAtStartup(false));  // nothing to remove is fine
}

TEST_F(Settings, RunAtStartupIsOnOnlyForAnEntryThatStartsThisProgram) {
    const std::string entry = dir.File("config/autostart/corvella.desktop");
    const std::string exe = wxStandardPaths::Get().GetExecutablePath().ToStdString();
    ASSERT_EQ(mkdir(dir.File("config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("config/autostart").c_str(), 0700), 0);
    // An entry counts as on when Exec in its [Desktop Entry] group names this executable, quoted
    // or not, and the entry is not marked Hidden. An Exec line in another group, one for another
    // program or one with an unclosed quote counts as off.
    struct Case {
        const char* what;
        std::string text;
        bool on;
    } cases[] = {
        {"ours", Autostart::DesktopEntry(exe), true},
        {"another program", Autostart::DesktopEntry("/usr/bin/other"), false},
        {"hidden by the desktop", Autostart::DesktopEntry(exe) + "Hidden=true\n", false},
        {"Exec in another group", "[Other]\nExec=\"" + exe + "\" -s\n[Desktop Entry]\nName=x\n", false},
        {"unquoted, same program", "[Desktop Entry]\nExec=" + exe + " -s\n", true},
        {"no closing quote", "[Desktop Entry]\nExec=\"" + exe + " -s\n", false},
        {"garbage", std::string("\x01\xff\xfe[[", 5), false},
    };
    for (const auto& c : cases) {
        WriteText(entry, c.text);
        AppSettings s;
        s.Load();
        EXPECT_EQ(s.GetRunAtStartup(), c.on) << c.what;
    }
}

TEST(AutostartEntry, ExecQuotesThePathByTheDesktopEntryRules) {
    // Two layers of escaping apply. Quoting puts a backslash before a double quote, backtick,
    // dollar sign or backslash, and the desktop file's string rules then double every backslash.
    // So a dollar sign gets two backslashes before it, and a single backslash in the path becomes
    // four. A percent sign is doubled because it would start a field code.
    struct Case {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/corvella", "\"/usr/bin/corvella\" -s"},
        {"/opt/my apps/corvella", "\"/opt/my apps/corvella\" -s"},
        {"/a/\"q\"/c", "\"/a/\\\\\"q\\\\\"/c\" -s"},
        {"/a/$HOME/`x`", "\"/a/\\\\$HOME/\\\\`x\\\\`\" -s"},
        {"/a\\b", "\"/a\\\\\\\\b\" -s"},
        {"/100%/c", "\"/100%%/c\" -s"},
        {"/tab\there", "\"/tab\\there\" -s"},
        {"/it's;&|<>~*?#()", "\"/it's;&|<>~*?#()\" -s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Autostart::ExecValue(c.path), c.exec) << c.path;
        // The reverse direction: ExecProgram has to undo every layer, or the check for starting at
        // log-in would not recognise the program's own entry for such a path.
        EXPECT_EQ(Autostart::ExecProgram(Autostart::DesktopEntry(c.path)), c.path);
    }
}

// The desktop's own validator accepts the entry, and it shows the icon of the launcher.
TEST(AutostartEntry, IsValidAndShowsTheLaunchersIcon) {
    if (!testsupport::HaveTool("desktop-file-validate")) SKIP_MISSING() << "desktop-file-validate is not installed";
    TempDir dir;
    const std::string entry = dir.File("corvella.desktop");
    WriteText(entry, Autostart::DesktopEntry("/opt/my apps/100%/corvella"));
    auto r = testsupport::Run({"desktop-file-validate", entry});
    EXPECT_EQ(r.exitCode, 0);
    // Even a warning fails the test, since any output counts and not just the exit code.
    EXPECT_EQ(r.out + r.err, "");
    auto iconOf = [](const std::string& text) {
        const auto at = text.find("\nIcon=");
        // The match begins at the line break before the key, so the value starts six characters
        // on. For "\nIcon=abc\n" found at 0, the next line break is at 9 and the length is 9 - 0 -
        // 6 = 3.
        return at == std::string::npos ? std::string() : text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    };
    const std::string launcher =
        ReadText(std::string(CORVELLA_SOURCE_DIR) + "/resources/linux/org.corvella.corvella.desktop");
    // Without this, an icon missing from both files would give two empty strings and pass the
    // comparison below.
    ASSERT_FALSE(iconOf(launcher).empty());
    EXPECT_EQ(iconOf(ReadText(entry)), iconOf(launcher));
}

// GLib is what desktops use to read autostart entries: it must find our program.
TEST(AutostartEntry, GlibReadsTheProgramBack) {
    // Debian's own python3, which python3-gi serves.
    const std::string python = "/usr/bin/python3";
    if (testsupport::Run({python, "-c", "from gi.repository import GLib"}).exitCode != 0)
        SKIP_MISSING() << "python3-gi is not installed";
    TempDir dir;
    const std::string paths[] = {"/opt/my apps/corvella", "/a/\"q\"/$x/`y`/b\\c/100%/d"};
    for (const auto& p : paths) {
        WriteText(dir.File("e.desktop"), Autostart::DesktopEntry(p));
        // The script undoes the layers in turn: get_string removes the string escapes, replace
        // turns doubled percent signs into single ones, and shell_parse_argv removes the quoting.
        // It prints the program, a bar and the arguments, so the expected "|-s" also shows that a
        // path with spaces stayed one argument.
        auto r = testsupport::Run({python, "-c",
                                   "import sys\nfrom gi.repository import GLib\nk=GLib.KeyFile()\n"
                                   "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                                   "e=k.get_string('Desktop Entry','Exec').replace('%%','%')\n"
                                   "a=GLib.shell_parse_argv(e)[1]\nsys.stdout.write(a[0]+'|'+' '.join(a[1:]))",
                                   dir.File("e.desktop")});
        EXPECT_EQ(r.out, p + "|-s") << r.err;
    }
}

// Normalize remembers its rule and loudness target. A settings file from before
// they existed reads completely; a damaged value takes its default.
TEST_F(Settings, NormalizeRemembersItsChoice) {
    WriteNonDefaults();
    for (const char* name : {"NormalizeLoudness", "NormalizeTarget", "NormalizeTruePeak"}) ReplaceLine(name, nullptr);
    AppSettings old;
    // These three values are optional: leaving them out does not make Load return false, as a
    // missing OpenResult does.
    EXPECT_TRUE(old.Load()) << "a file without the normalize values is complete";
    EXPECT_FALSE(old.GetNormalizeToLoudness());
    EXPECT_EQ(old.GetLoudnessTarget().lufs, -18.0);
    EXPECT_EQ(old.GetLoudnessTarget().truePeakLimit, -1.0);
    ExpectNonDefaults(old, "");

    LoudnessTarget target;
    target.lufs = -23.5;
    target.truePeakLimit = -2.0;
    ASSERT_TRUE(old.SetNormalize(true, target));
    AppSettings again;
    EXPECT_TRUE(again.Load());
    EXPECT_TRUE(again.GetNormalizeToLoudness());
    EXPECT_EQ(again.GetLoudnessTarget().lufs, -23.5);
    EXPECT_EQ(again.GetLoudnessTarget().truePeakLimit, -2.0);
    EXPECT_EQ(ParseStored(ReadText(File())).values["NormalizeTarget"], "-23.5");

    // One value is not a number and two are numbers outside the accepted range. Unlike a missing
    // value, a damaged one makes Load return false.
    for (const char* damaged : {"NormalizeTarget=5", "NormalizeTarget=loud", "NormalizeTruePeak=-99"}) {
        std::string line = damaged;
        ReplaceLine(line.substr(0, line.find('=')), &line);
        AppSettings s;
        EXPECT_FALSE(s.Load()) << line;
        // Picks the field that the damaged line belongs to: a name containing "Target" is checked
        // against -18 and the other against -1.
        EXPECT_EQ(
            line.find("Target") != std::string::npos ? s.GetLoudnessTarget().lufs : s.GetLoudnessTarget().truePeakLimit,
            line.find("Target") != std::string::npos ? -18.0 : -1.0)
            << line;
        ASSERT_TRUE(s.SetNormalize(true, target));  // the file whole again for the next case
    }
}
