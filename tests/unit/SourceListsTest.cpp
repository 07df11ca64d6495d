// SPDX-License-Identifier: GPL-3.0-or-later
// The build lists its sources one by one instead of globbing folders, so a file that
// is not listed is silently not built: a test file's tests would never run, a source
// file would be missed only when something calls into it. This test holds every .cpp
// file of src/, tests/ and bench/ to a line in the CMakeLists.txt of its tree.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file's text without its comments.
std::string CMakeText(const fs::path& file) {
    std::ifstream in(file);
    std::string line, text;
    while (std::getline(in, line)) text += line.substr(0, line.find('#')) + "\n";
    return text;
}

// relative stands in text as a path of its own: after a space, '(' or a variable and a
// slash ("${DIR}/"), before a space or ')'.
bool Lists(const std::string& text, const std::string& relative) {
    for (std::string::size_type at = text.find(relative); at != std::string::npos; at = text.find(relative, at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        const std::string::size_type end = at + relative.size();
        const char after = end < text.size() ? text[end] : ' ';
        const bool afterVariable = before == '/' && at >= 2 && text[at - 2] == '}';
        if ((std::isspace(static_cast<unsigned char>(before)) || before == '(' || afterVariable) &&
            (std::isspace(static_cast<unsigned char>(after)) || after == ')'))
            return true;
    }
    return false;
}

}  // namespace

TEST(SourceLists, EveryCppFileIsListedInTheCMakeListsOfItsTree) {
    const fs::path root(CORVELLA_SOURCE_DIR);
    // Each tree, and the folder whose CMakeLists.txt lists its files (paths relative to it).
    const struct {
        const char* tree;
        const char* listedIn;
    } trees[] = {{"src", ""}, {"tests", "tests"}, {"bench", "bench"}};
    int seen = 0;
    for (const auto& t : trees) {
        const fs::path base = root / t.listedIn;
        const std::string text = CMakeText(base / "CMakeLists.txt");
        ASSERT_FALSE(text.empty()) << (base / "CMakeLists.txt");
        for (const auto& entry : fs::recursive_directory_iterator(root / t.tree)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
            ++seen;
            const std::string relative = fs::relative(entry.path(), base).generic_string();
            EXPECT_TRUE(Lists(text, relative)) << relative << " is in no list of " << (base / "CMakeLists.txt").string()
                                               << ": add it to its room's list, or it is not built";
        }
    }
    EXPECT_GT(seen, 100) << "no sources found under " << root;
}

TEST(SourceLists, APathCountsOnlyAsAWholeEntry) {
    const std::string text = "add_library(x\n  src/a/B.cpp\n  src/a/CC.cpp)\nadd_executable(y ${DIR}/D.cpp)\n";
    EXPECT_TRUE(Lists(text, "src/a/B.cpp"));
    EXPECT_TRUE(Lists(text, "src/a/CC.cpp"));
    EXPECT_TRUE(Lists(text, "D.cpp"));
    EXPECT_FALSE(Lists(text, "a/C.cpp"));     // the end of a longer name
    EXPECT_FALSE(Lists(text, "src/a/B.cp"));  // the start of a longer name
    EXPECT_FALSE(Lists(text, "B.cpp"));       // the end of a longer path
}
