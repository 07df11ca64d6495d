// SPDX-License-Identifier: GPL-3.0-or-later
// The program is built in layers: each folder of src/ includes only its own headers
// and those of the layers it builds on, so the engine stays free of the window and
// is tested alone. This test reads every #include of src/ and holds them to the map
// below (the README's folder map shows the same).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kEngine = {"engine/common", "engine/formats", "document", "engine/editing"};

std::set<std::string> EngineAnd(std::set<std::string> more) {
    more.insert(kEngine.begin(), kEngine.end());
    return more;
}

// Each layer and the layers it may use besides itself.
const std::map<std::string, std::set<std::string>>& MayUse() {
    static const std::map<std::string, std::set<std::string>> map = {
        {"engine/common", {}},
        {"engine/formats", {"engine/common"}},
        {"document", {"engine/common", "engine/formats"}},
        {"engine/editing", {"engine/common", "engine/formats", "document"}},
        {"playback", EngineAnd({})},
        {"recording", EngineAnd({})},
        {"cli", EngineAnd({})},
        {"platform", EngineAnd({"playback", "recording"})},
        {"view/model", EngineAnd({})},
        {"view", EngineAnd({"playback", "recording", "platform", "view/model"})},
        // The main window and its controllers are handed the shared objects when they are
        // made: ui never reaches for the application object.
        {"ui", EngineAnd({"playback", "recording", "platform", "view/model", "view"})},
        {"app", EngineAnd({"playback", "recording", "platform", "view/model", "view", "ui"})},
    };
    return map;
}

// The layers that never see the toolkit.
const std::set<std::string> kNoToolkit = EngineAnd({"playback", "recording", "cli", "view/model"});

// "engine/formats" for src/engine/formats/X.h, "view/model" for src/view/model/X.h,
// "view" for src/view/panels/X.h.
std::string LayerOf(const std::string& relative) {
    const std::string::size_type slash = relative.find('/');
    if (slash == std::string::npos) return std::string();
    const std::string top = relative.substr(0, slash);
    const std::string::size_type next = relative.find('/', slash + 1);
    const std::string two = next == std::string::npos ? std::string() : relative.substr(0, next);
    if (top == "engine") return two;
    if (two == "view/model") return two;
    return top;
}

struct Include {
    std::string file;  // relative to src/
    int line;
    std::string target;  // as written
    bool angled;
};

std::vector<Include> IncludesOf(const fs::path& src) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch m;
            if (std::regex_search(text, m, include))
                found.push_back({fs::relative(entry.path(), src).generic_string(), line, m[2], m[1] == "<"});
        }
    }
    return found;
}

// The layer of a quoted include: beside the including file first, as the compiler
// looks, else from src/; empty for a header outside src/.
std::string TargetLayer(const fs::path& src, const Include& inc) {
    const fs::path beside = src / fs::path(inc.file).parent_path() / inc.target;
    if (fs::exists(beside)) return LayerOf(fs::relative(beside.lexically_normal(), src).generic_string());
    if (fs::exists(src / inc.target)) return LayerOf(inc.target);
    return std::string();
}

}  // namespace

TEST(Layers, EachFolderIncludesOnlyTheLayersItBuildsOn) {
    const fs::path src = fs::path(CORVELLA_SOURCE_DIR) / "src";
    const std::vector<Include> includes = IncludesOf(src);
    ASSERT_GT(includes.size(), 100u) << "no sources found under " << src;
    for (const Include& inc : includes) {
        const std::string from = LayerOf(inc.file);
        const auto rule = MayUse().find(from);
        if (rule == MayUse().end()) {
            ADD_FAILURE() << "src/" << inc.file << " is in no layer: give its folder a row in the map";
            continue;
        }
        if (inc.angled) {
            if (kNoToolkit.count(from) && inc.target.rfind("wx/", 0) == 0)
                ADD_FAILURE() << "src/" << inc.file << ":" << inc.line << " includes the toolkit <" << inc.target
                              << ">, which " << from << " must not see";
            continue;
        }
        const std::string to = TargetLayer(src, inc);
        if (to.empty() || to == from) continue;
        EXPECT_TRUE(rule->second.count(to)) << "src/" << inc.file << ":" << inc.line << " includes \"" << inc.target
                                            << "\": " << from << " must not use " << to;
    }
}
