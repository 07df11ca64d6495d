// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/ChapterList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "TestEngine.h"
#include "TestSupport.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/editing/Splitter.h"
#include "engine/formats/FormatController.h"
#include "engine/formats/SourceRegistry.h"

using testsupport::TempDir;

namespace {

Chapter C(int64_t start, int64_t end, const std::string& title) {
    Chapter c;
    c.start = start;
    c.end = end;
    c.title = title;
    return c;
}

// "title start-end" for each chapter.
std::string Describe(const std::vector<Chapter>& chapters) {
    std::string text;
    for (const Chapter& c : chapters)
        text += c.title + " " + std::to_string(c.start) + "-" + std::to_string(c.end) + "; ";
    return text;
}

// Three chapters over 12 s: a [0, 4000), b [4000, 8000), c [8000, 12000).
std::vector<Chapter> Three() { return {C(0, 4000, "a"), C(4000, 8000, "b"), C(8000, 12000, "c")}; }

}  // namespace

TEST(ChapterList, EditsTable) {
    const struct {
        const char* what;
        char edit;  // 'i' inserted, 'r' removed
        int64_t position, length;
        const char* after;
    } cases[] = {
        {"insert before all", 'i', 0, 500, "a 500-4500; b 4500-8500; c 8500-12500; "},
        {"insert inside a chapter", 'i', 1000, 500, "a 0-4500; b 4500-8500; c 8500-12500; "},
        {"insert at a boundary joins the chapter before", 'i', 4000, 500, "a 0-4500; b 4500-8500; c 8500-12500; "},
        {"append lengthens the last", 'i', 12000, 500, "a 0-4000; b 4000-8000; c 8000-12500; "},
        {"remove inside a chapter", 'r', 1000, 2000, "a 0-2000; b 2000-6000; c 6000-10000; "},
        {"remove across a boundary", 'r', 3000, 2000, "a 0-3000; b 3000-6000; c 6000-10000; "},
        {"remove a whole chapter", 'r', 4000, 4000, "a 0-4000; c 4000-8000; "},
        {"remove more than a chapter", 'r', 3500, 5000, "a 0-3500; c 3500-7000; "},
        {"remove the head", 'r', 0, 4500, "b 0-3500; c 3500-7500; "},
        {"remove all", 'r', 0, 12000, ""},
    };
    for (const auto& c : cases) {
        ChapterList list(Three());
        if (c.edit == 'i')
            list.Inserted(c.position, c.length);
        else
            list.Removed(c.position, c.length);
        EXPECT_EQ(Describe(list.Items()), c.after) << c.what;
    }
}

TEST(ChapterList, SlicesAndJoins) {
    const ChapterList list(Three());
    EXPECT_EQ(Describe(list.Slice(0, 12000)), "a 0-4000; b 4000-8000; c 8000-12000; ");
    EXPECT_EQ(Describe(list.Slice(5000, 1000)), "b 0-1000; ");  // a part inside one chapter
    EXPECT_EQ(Describe(list.Slice(3000, 6000)), "a 0-1000; b 1000-5000; c 5000-6000; ");
    EXPECT_EQ(Describe(list.Slice(4000, 4000)), "b 0-4000; ");  // exactly one chapter: none of its neighbours
    EXPECT_EQ(Describe(list.Slice(12000, 1000)), "");

    ChapterList joined(list.Slice(0, 8000));
    joined.Append(list.Slice(8000, 4000), 8000);
    joined.Append({C(0, 1000, "x")}, 12000);
    EXPECT_EQ(Describe(joined.Items()), "a 0-4000; b 4000-8000; c 8000-12000; x 12000-13000; ");

    // Given out of order, with an empty one: sorted, the empty one left out.
    const ChapterList messy({C(5, 9, "late"), C(3, 3, "empty"), C(0, 5, "early")});
    EXPECT_EQ(Describe(messy.Items()), "early 0-5; late 5-9; ");
}

// ---------------------------------------------------------------- in a document

namespace {

class ChapterDocument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 12.0, 8000, 1, 16));
        ASSERT_TRUE(testsupport::MakeWav(dir.File("p.wav"), 2.0, 8000, 1, 16));
        A = registry.Open(dir.File("a.wav"), nullptr);
        P = registry.Open(dir.File("p.wav"), nullptr);
        ASSERT_TRUE(A && P);
        A->GetInfo()->chapters = Three();
        doc = list.Open(dir.File("a.wav"));
        doc->InsertSegment(0, A, 0, A->GetInfo()->durationMs, false);
    }
    TempDir dir;
    SourceRegistry registry;
    DocumentList list;
    SourcePtr A, P;
    Document* doc = nullptr;
};

}  // namespace

// A file's chapters come with it; every edit moves or cuts them, and Undo and
// Redo give back the chapters of each step.
TEST_F(ChapterDocument, EditsMoveChaptersAndUndoBringsThemBack) {
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-4000; b 4000-8000; c 8000-12000; ");
    EXPECT_TRUE(doc->GetInfo().chapters.empty());  // the summary holds none: the document's are its own

    doc->RemoveRange(1000, 2000, true);  // delete in a
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; b 2000-6000; c 6000-10000; ");
    doc->InsertSegment(7000, P, 0, 2000, true);  // paste into c
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; b 2000-6000; c 6000-12000; ");
    doc->RemoveRange(2000, 4000, true);  // delete all of b
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; c 2000-8000; ");
    // Trim: two removals in one step.
    doc->GetHistory()->BeginGroup();
    doc->RemoveRange(3000, 5000, true);
    doc->RemoveRange(0, 1000, true);
    doc->GetHistory()->EndGroup();
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-1000; c 1000-2000; ");

    doc->GetHistory()->Undo();
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; c 2000-8000; ");
    doc->GetHistory()->Undo();
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; b 2000-6000; c 6000-12000; ");
    doc->GetHistory()->Undo();
    doc->GetHistory()->Undo();
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-4000; b 4000-8000; c 8000-12000; ");
    doc->GetHistory()->Redo();
    doc->GetHistory()->Redo();
    doc->GetHistory()->Redo();
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; c 2000-8000; ");

    doc->RemoveSegmentAt(0);  // the first second
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-1000; c 1000-7000; ");
    doc->ClearSegments();
    EXPECT_TRUE(doc->Chapters().empty());
}

// A stretch of a file opened on its own (a document made for a range) gets the
// chapters of that stretch only.
TEST_F(ChapterDocument, RangesAndStretchesTakeTheirOwn) {
    Document* part = list.Create(std::string());
    part->AppendSegment(A, 5000, 4000, false);
    EXPECT_EQ(Describe(part->Chapters()), "b 0-3000; c 3000-4000; ");
    EXPECT_EQ(Describe(doc->ChaptersInRange(2000, 3000)), "a 0-2000; b 2000-3000; ");
    // Set chapters never reach past the end.
    part->SetChapters({C(0, 3000, "x"), C(3000, 9000, "y"), C(5000, 6000, "z")});
    EXPECT_EQ(Describe(part->Chapters()), "x 0-3000; y 3000-4000; ");
}

// ---------------------------------------------------------------- in files, checked with mutagen

namespace {

// Debian's own python3, which python3-mutagen serves.
const char* const kPython = "/usr/bin/python3";

bool HaveMutagen() { return testsupport::Run({kPython, "-c", "import mutagen.id3"}).exitCode == 0; }

// Gives path an ID3v2.3 tag with chapters "a" [0, 4 s), "b" [4, 8 s), "c" [8,
// 12 s) behind a top-level ordered CTOC; chapter a has a subtitle (TIT3).
bool AddChapters(const std::string& path) {
    const char* script = R"(
import sys
from mutagen.id3 import ID3, CHAP, CTOC, CTOCFlags, TIT2, TIT3, ID3NoHeaderError
try:
    tags = ID3(sys.argv[1])
except ID3NoHeaderError:
    tags = ID3()
tags.add(TIT2(encoding=3, text=["Book"]))
tags.add(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED,
              child_element_ids=["ch0", "ch1", "ch2"], sub_frames=[]))
tags.add(CHAP(element_id="ch0", start_time=0, end_time=4000, sub_frames=[TIT2(encoding=3, text=["a"]), TIT3(encoding=3, text=["sub a"])]))
tags.add(CHAP(element_id="ch1", start_time=4000, end_time=8000, sub_frames=[TIT2(encoding=3, text=["b"])]))
tags.add(CHAP(element_id="ch2", start_time=8000, end_time=12000, sub_frames=[TIT2(encoding=3, text=["c"])]))
tags.save(sys.argv[1], v2_version=3)
)";
    return testsupport::Run({kPython, "-c", script, path}).exitCode == 0;
}

// What mutagen reads: "toc:" and the top-level CTOC's flags and children, then
// "title start-end [subtitle]; " for each CHAP frame in the CTOC's order.
std::string ReadWithMutagen(const std::string& path) {
    const char* script = R"(
import sys
from mutagen.id3 import ID3, CTOCFlags
tags = ID3(sys.argv[1])
tocs = [f for f in tags.getall("CTOC") if f.flags & CTOCFlags.TOP_LEVEL]
chaps = {f.element_id: f for f in tags.getall("CHAP")}
out = "toc: none; " if not tocs else "toc: %s %d; " % ("ordered" if tocs[0].flags & CTOCFlags.ORDERED else "unordered", len(tocs[0].child_element_ids))
order = tocs[0].child_element_ids if tocs else sorted(chaps, key=lambda k: chaps[k].start_time)
for key in order:
    c = chaps[key]
    title = c.sub_frames.get("TIT2")
    sub = c.sub_frames.get("TIT3")
    out += "%s %d-%d%s; " % (title.text[0] if title else "", c.start_time, c.end_time, (" [" + sub.text[0] + "]") if sub else "")
if len(chaps) != len(order):
    out += "%d CHAP frames; " % len(chaps)
print(out, end="")
)";
    const testsupport::CommandResult r = testsupport::Run({kPython, "-c", script, path});
    return r.exitCode == 0 ? r.out : "mutagen failed: " + r.err;
}

// Whether two of those readings agree in their words and their times to within
// tolerance ms: a file that starts a join ends on a frame, which today may be
// a few ms from where its range ended.
::testing::AssertionResult SameWithin(const std::string& got, const std::string& want, int tolerance) {
    auto split = [](const std::string& text, std::vector<long>& numbers) {
        std::string words;
        for (size_t i = 0; i < text.size();) {
            if (std::isdigit(static_cast<unsigned char>(text[i]))) {
                size_t end = i;
                numbers.push_back(std::stol(text.substr(i), &end));
                i += end;
                words += '#';
            } else {
                words += text[i++];
            }
        }
        return words;
    };
    std::vector<long> a, b;
    if (split(got, a) != split(want, b) || a.size() != b.size())
        return ::testing::AssertionFailure() << got << " is not " << want;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return ::testing::AssertionFailure() << got << " is not " << want;
    return ::testing::AssertionSuccess();
}

}  // namespace

// The acceptance of chapters in files: a delete moves the later ones, a save
// writes them with a top-level ordered CTOC (and keeps what else a CHAP frame
// carries); a split gives each part only its own, shifted to its start; a
// join puts each file's after the files before it.
TEST(ChapterFiles, DeleteSaveSplitAndJoin) {
    if (!testsupport::HaveTool("lame") || !HaveMutagen()) SKIP_MISSING() << "lame or python3-mutagen missing";
    TempDir dir;
    const std::string book = dir.File("book.mp3");
    ASSERT_TRUE(testsupport::MakeMp3(book, 12.0, {"-b", "64"}));
    ASSERT_TRUE(AddChapters(book));
    ASSERT_EQ(ReadWithMutagen(book), "toc: ordered 3; a 0-4000 [sub a]; b 4000-8000; c 8000-12000; ");

    testsupport::TestEngine engine;
    Document* doc = engine.services.OpenDocument(book, nullptr);
    ASSERT_TRUE(doc && !doc->Segments().empty());
    ASSERT_EQ(Describe(doc->Chapters()), "a 0-4000; b 4000-8000; c 8000-12000; ");
    EXPECT_EQ(doc->GetInfo().title, "Book");

    // Delete 2 s of chapter a and save: b and c move 2 s earlier.
    doc->RemoveRange(1000, 2000, true);
    ASSERT_TRUE(engine.services.SaveDocument(doc, nullptr)) << engine.prompt.lastMessage;
    EXPECT_EQ(ReadWithMutagen(book), "toc: ordered 3; a 0-2000 [sub a]; b 2000-6000; c 6000-10000; ");
    // The document was reopened on the saved file: its chapters are those written.
    EXPECT_EQ(Describe(doc->Chapters()), "a 0-2000; b 2000-6000; c 6000-10000; ");

    // Split at 5 s and 9 s: each part holds the chapters of its own time.
    const std::string parts = dir.File("parts");
    ASSERT_EQ(testsupport::Run({"mkdir", parts}).exitCode, 0);
    std::vector<SplitPart> written;
    ASSERT_TRUE(SplitDocument(engine.services, engine.documents, doc, {5000, 9000}, parts, written, nullptr));
    ASSERT_EQ(WrittenParts(written).size(), 3u);
    EXPECT_EQ(ReadWithMutagen(written[0].path), "toc: ordered 2; a 0-2000 [sub a]; b 2000-5000; ");
    EXPECT_EQ(ReadWithMutagen(written[1].path), "toc: ordered 2; b 0-1000; c 1000-4000; ");
    EXPECT_EQ(ReadWithMutagen(written[2].path), "toc: ordered 1; c 0-1000; ");

    // Joined again: the chapters of the parts, one after another (the pieces of
    // b and c stay pieces: they came from different files).
    Document* first = engine.services.OpenDocument(written[0].path, nullptr);
    Document* second = engine.services.OpenDocument(written[1].path, nullptr);
    ASSERT_TRUE(first && second);
    const std::string joined = dir.File("joined.mp3");
    ASSERT_TRUE(engine.services.Join({first, second}, joined, nullptr));
    EXPECT_TRUE(SameWithin(ReadWithMutagen(joined),
                           "toc: ordered 4; a 0-2000 [sub a]; b 2000-5000; b 5000-6000; c 6000-9000; ", 27));

    // A part that holds no chapter gets none, and no CTOC.
    Document* reopened = engine.services.OpenDocument(joined, nullptr);
    ASSERT_TRUE(reopened);
    reopened->SetChapters({});
    ASSERT_TRUE(engine.services.SaveRangeAs(reopened, 0, 3000, dir.File("none.mp3"), nullptr));
    EXPECT_EQ(ReadWithMutagen(dir.File("none.mp3")), "toc: none; ");
}
