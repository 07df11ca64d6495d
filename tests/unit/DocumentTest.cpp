// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Document.h"
#include "document/DocumentList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "TestSupport.h"
#include "engine/formats/SourceRegistry.h"
#include "engine/formats/WavParser.h"

using testsupport::TempDir;

namespace {

// Real WAVE sources of a few seconds, opened through a registry. Names A, B,
// C and T (a temporary, pasted-like source).
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::MakeWav(dir.File("a.wav"), 10.0, 8000, 1, 8));
        ASSERT_TRUE(testsupport::MakeWav(dir.File("b.wav"), 5.0, 16000, 2, 16));
        ASSERT_TRUE(testsupport::MakeWav(dir.File("c.wav"), 3.0, 22050, 1, 24));
        A = registry.Open(dir.File("a.wav"), nullptr);
        B = registry.Open(dir.File("b.wav"), nullptr);
        C = registry.Open(dir.File("c.wav"), nullptr);
        ASSERT_TRUE(A && B && C);
        names = {{A.get(), "A"}, {B.get(), "B"}, {C.get(), "C"}};
    }

    // A temporary source (its file goes with its last holder). The caller
    // hands it on: the fixture keeps no hold of it.
    SourcePtr Temporary(const std::string& name, double seconds = 2.0) {
        std::string path = dir.File(name);
        EXPECT_TRUE(testsupport::MakeWav(path, seconds, 8000, 1, 8));
        SourcePtr t = registry.Open(path, nullptr);
        EXPECT_NE(t, nullptr);
        t->SetTemporary(true);
        names[t.get()] = name;
        return t;
    }

    std::string Describe(const std::vector<Segment>& segments) {
        std::string s;
        for (const Segment& seg : segments)
            s += names[seg.source.get()] + "(" + std::to_string(seg.start) + "," + std::to_string(seg.length) + ") ";
        return s;
    }

    // Whether a source of that file is still open (held somewhere).
    bool IsOpen(const std::string& file) {
        for (const SourcePtr& s : registry.Sources())
            if (s->GetInfo()->path == dir.File(file)) return true;
        return false;
    }

    TempDir dir;
    SourceRegistry registry;
    SourcePtr A, B, C;  // held by the fixture: open all along unless a test lets go
    std::map<const IFormatController*, std::string> names;
};

struct Seg {
    char source;
    int64_t start, length;
};

}  // namespace

class DocumentEdit : public DocumentFixture {
protected:
    SourcePtr S(char c) { return c == 'A' ? A : c == 'B' ? B : C; }
    std::vector<Segment> Make(std::initializer_list<Seg> list) {
        std::vector<Segment> v;
        for (const Seg& s : list) v.push_back({S(s.source), s.start, s.length});
        return v;
    }
    void Fill(Document& doc, std::initializer_list<Seg> list) {
        for (const Seg& s : list) doc.AppendSegment(S(s.source), s.start, s.length, false);
    }
};

TEST_F(DocumentEdit, InsertTable) {
    struct Case {
        const char* name;
        std::initializer_list<Seg> before;
        int64_t position;
        Seg added;
        std::initializer_list<Seg> after;
    };
    const Case cases[] = {
        {"boundary goes before the segment there",
         {{'A', 0, 1000}, {'B', 0, 500}},
         1000,
         {'C', 10, 20},
         {{'A', 0, 1000}, {'C', 10, 20}, {'B', 0, 500}}},
        {"at 0", {{'A', 0, 1000}}, 0, {'C', 0, 20}, {{'C', 0, 20}, {'A', 0, 1000}}},
        {"inside splits", {{'A', 100, 1000}}, 300, {'B', 0, 50}, {{'A', 100, 300}, {'B', 0, 50}, {'A', 400, 700}}},
        {"inside the second",
         {{'A', 0, 1000}, {'B', 0, 500}},
         1200,
         {'C', 0, 5},
         {{'A', 0, 1000}, {'B', 0, 200}, {'C', 0, 5}, {'B', 200, 300}}},
        {"at the duration appends", {{'A', 0, 1000}}, 1000, {'B', 0, 50}, {{'A', 0, 1000}, {'B', 0, 50}}},
        {"beyond appends", {{'A', 0, 1000}}, 99999, {'B', 0, 50}, {{'A', 0, 1000}, {'B', 0, 50}}},
        {"negative appends", {{'A', 0, 1000}}, -5, {'B', 0, 50}, {{'A', 0, 1000}, {'B', 0, 50}}},
        {"zero length at the end adds nothing", {{'A', 0, 1000}}, -1, {'B', 0, 0}, {{'A', 0, 1000}}},
    };
    for (const Case& c : cases) {
        Document doc(1);
        Fill(doc, c.before);
        doc.InsertSegment(c.position, S(c.added.source), c.added.start, c.added.length, true);
        EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make(c.after))) << c.name;
        EXPECT_EQ(doc.GetHistory()->UndoCount(), 1u) << c.name;
        int64_t total = 0;
        for (const Seg& s : c.after) total += s.length;
        EXPECT_EQ(doc.GetDuration(), total) << c.name;
        EXPECT_EQ(doc.GetInfo().durationMs, total) << c.name;
    }
}

TEST_F(DocumentEdit, InsertIgnoresBadArguments) {
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}});
    doc.SetModified(false);
    doc.InsertSegment(0, nullptr, 0, 10, true);
    doc.InsertSegment(0, B, -1, 10, true);
    doc.InsertSegment(0, B, 0, -10, true);
    EXPECT_EQ(doc.GetSegments().size(), 1u);
    EXPECT_FALSE(doc.GetHistory()->CanUndo());
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocumentEdit, RemoveTable) {
    struct Case {
        const char* name;
        std::initializer_list<Seg> before;
        int64_t position, length;
        std::initializer_list<Seg> after;
        bool snapshot;
    };
    const Case cases[] = {
        {"inside one segment", {{'A', 0, 1000}}, 200, 300, {{'A', 0, 200}, {'A', 500, 500}}, true},
        {"from the start", {{'A', 0, 1000}}, 0, 300, {{'A', 300, 700}}, true},
        {"to the end", {{'A', 0, 1000}}, 700, 300, {{'A', 0, 700}}, true},
        {"past the end is cut at the end", {{'A', 0, 1000}}, 700, 5000, {{'A', 0, 700}}, true},
        {"head of first, tail of last, nothing between",
         {{'A', 0, 1000}, {'B', 0, 500}, {'C', 100, 800}},
         600,
         1300,
         {{'A', 0, 600}, {'C', 500, 400}},
         true},
        {"exactly one whole segment",
         {{'A', 0, 1000}, {'B', 0, 500}, {'C', 0, 800}},
         1000,
         500,
         {{'A', 0, 1000}, {'C', 0, 800}},
         true},
        {"everything", {{'A', 0, 1000}, {'B', 0, 500}}, 0, 1500, {}, true},
        {"at the end does nothing", {{'A', 0, 1000}}, 1000, 10, {{'A', 0, 1000}}, false},
        {"after the end does nothing", {{'A', 0, 1000}}, 5000, 10, {{'A', 0, 1000}}, false},
        {"zero length does nothing", {{'A', 0, 1000}}, 10, 0, {{'A', 0, 1000}}, false},
        {"negative position does nothing", {{'A', 0, 1000}}, -1, 10, {{'A', 0, 1000}}, false},
    };
    for (const Case& c : cases) {
        Document doc(1);
        Fill(doc, c.before);
        doc.SetModified(false);
        doc.RemoveRange(c.position, c.length, true);
        EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make(c.after))) << c.name;
        EXPECT_EQ(doc.GetHistory()->CanUndo(), c.snapshot) << c.name;
        EXPECT_EQ(doc.IsModified(), c.snapshot) << c.name;
        if (c.snapshot) {
            doc.GetHistory()->Undo();
            EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make(c.before))) << c.name << " (undone)";
        }
    }
}

TEST_F(DocumentEdit, RangeExtractionTable) {
    struct Case {
        int64_t position, length;
        std::initializer_list<Seg> expected;
    };
    const Case cases[] = {
        {0, 100, {{'A', 0, 100}}},
        {900, 300, {{'A', 900, 100}, {'B', 0, 200}}},
        {1000, 500, {{'B', 0, 500}}},
        {500, 2000, {{'A', 500, 500}, {'B', 0, 500}, {'C', 100, 800}}},
        {1400, 200, {{'B', 400, 100}, {'C', 100, 100}}},
        {2300, 1000, {}},  // at the end
        {5000, 10, {}},
        {-10, 10, {}},
    };
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}, {'B', 0, 500}, {'C', 100, 800}});
    for (const Case& c : cases) {
        std::vector<Segment> got = doc.GetSegmentsInRange(c.position, c.length);
        std::vector<Segment> want = Make(c.expected);
        EXPECT_EQ(Describe(got), Describe(want)) << c.position << "+" << c.length;
    }
}

TEST_F(DocumentEdit, SingleSegmentTakesTheSourceRecord) {
    Document doc(7);
    doc.SetPath("/x/Song.wav");
    doc.SetName("Song.wav");
    doc.InsertSegment(0, B, 0, 5000, false);
    const FormatInfo& info = doc.GetInfo();
    EXPECT_EQ(info.sampleRate, 16000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.fileSize, B->GetInfo()->fileSize);
    EXPECT_EQ(info.path, "/x/Song.wav");
    EXPECT_EQ(info.fileName, "Song.wav");
    EXPECT_FALSE(doc.IsModified());  // opening is not an edit

    doc.InsertSegment(1000, A, 0, 500, false);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetInfo().durationMs, 5500);
    // Byte size: 1000 ms of B, 500 ms of A, 4000 ms of B.
    EXPECT_EQ(doc.GetInfo().fileSize, 1000 * 64 + 500 * 8 + 4000 * 64);

    doc.SetModified(false);
    doc.RemoveRange(1000, 500, false);  // two segments of B remain
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetInfo().fileSize, 5000 * 64);
}

TEST_F(DocumentEdit, SegmentByteSizeTable) {
    // B: 16000 Hz stereo 16-bit, 4 bytes a frame, 64 bytes a millisecond.
    const int64_t d = B->GetInfo()->dataOffset, size = B->GetInfo()->fileSize;
    struct Case {
        int64_t start, length, bytes;
    };
    const Case cases[] = {
        {0, 1000, 64000},
        {1, 1, 64},
        {4000, 2000, size - (4000 * 64 + d)},  // runs past the end: up to the file's end
        {10000, 10, 0},                        // starts past the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(Document::SegmentByteSize({B, c.start, c.length}), c.bytes) << c.start << "+" << c.length;
    EXPECT_EQ(Document::SegmentByteSize({nullptr, 0, 100}), 0);
}

TEST_F(DocumentEdit, CommonFormatOfWaveDocuments) {
    Document doc(1);
    FormatInfo out;
    EXPECT_FALSE(doc.GetCommonFormat(out));  // nothing to save
    Fill(doc, {{'A', 0, 100}});
    ASSERT_TRUE(doc.GetCommonFormat(out));
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.sampleRate, 8000);
    EXPECT_EQ(out.bitsPerSample, 8);
    Fill(doc, {{'B', 0, 100}, {'C', 0, 100}});
    ASSERT_TRUE(doc.GetCommonFormat(out));
    EXPECT_EQ(out.channels, 2);        // B
    EXPECT_EQ(out.sampleRate, 22050);  // C
    EXPECT_EQ(out.bitsPerSample, 24);  // C
    EXPECT_TRUE(doc.SameFormatKind());
}

TEST_F(DocumentEdit, GraphOverThreeSegmentsGivesExactlyTheCount) {
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}, {'B', 200, 700}, {'C', 0, 1500}});
    for (int64_t count : {3, 10, 97, 640}) {
        GraphPointList points;
        EXPECT_TRUE(doc.GetGraph(300, 2900, points, count, 1.0));
        EXPECT_EQ(int64_t(points.size()), count) << count;
    }
    GraphPointList points;
    EXPECT_FALSE(doc.GetGraph(500, 500, points, 10, 1.0));
    EXPECT_FALSE(doc.GetGraph(-1, 500, points, 10, 1.0));
    EXPECT_FALSE(doc.GetGraph(0, 0, points, 10, 1.0));
    EXPECT_TRUE(points.empty());
}

TEST_F(DocumentEdit, GroupIsUndoneAndRedoneInOneStep) {
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}});
    UndoHistory& h = *doc.GetHistory();
    h.BeginGroup();  // a trim: both ends removed
    doc.RemoveRange(800, 200, true);
    doc.RemoveRange(0, 100, true);
    h.EndGroup();
    doc.RemoveRange(0, 50, true);
    EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make({{'A', 150, 650}})));
    EXPECT_EQ(h.Undo(), 50);
    EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make({{'A', 100, 700}})));
    h.Undo();
    EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make({{'A', 0, 1000}})));
    EXPECT_FALSE(h.CanUndo());
    EXPECT_EQ(h.Undo(), -1);
    h.Redo();
    EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make({{'A', 100, 700}})));
    EXPECT_EQ(h.RedoCount(), 1u);
    h.Redo();
    EXPECT_EQ(Describe(doc.GetSegments()), Describe(Make({{'A', 150, 650}})));
    EXPECT_FALSE(h.CanRedo());
    EXPECT_EQ(h.Redo(), -1);
}

TEST(UndoHistory, ChangePositionTable) {
    // Stand-ins that are never used, only told apart.
    const auto standIn = [](uintptr_t at) {
        return SourcePtr(reinterpret_cast<IFormatController*>(at), [](IFormatController*) {});
    };
    const SourcePtr a = standIn(0x10), b = standIn(0x20);
    struct Case {
        const char* name;
        std::vector<Segment> current, restored;
        int64_t position;
    };
    const Case cases[] = {
        // Undo of a delete of [200, 500): the restored document differs up to 500.
        {"undo delete", {{a, 0, 200}, {a, 500, 500}}, {{a, 0, 1000}}, 500},
        // Undo of a paste of 50 ms of b at 300: differs up to 300 in the restored list.
        {"undo paste", {{a, 0, 300}, {b, 0, 50}, {a, 300, 700}}, {{a, 0, 1000}}, 300},
        {"same lists", {{a, 0, 1000}}, {{a, 0, 1000}}, 0},
        {"different tails", {{a, 0, 1000}}, {{b, 0, 400}}, 400},
        {"empty restored", {{a, 0, 10}}, {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(UndoHistory::ChangePosition(c.current, c.restored), c.position) << c.name;
}

TEST_F(DocumentEdit, TwentyOneEditsKeepTwentyAndReleaseWhatOnlyTheOldestUsed) {
    Document doc(1);
    Fill(doc, {{'A', 0, 10000}});
    doc.InsertSegment(5000, Temporary("pasted.wav"), 0, 2000, true);  // edit 1: paste
    doc.RemoveRange(5000, 2000, true);                                // edit 2: the pasted stretch goes again
    for (int i = 0; i < 19; ++i) doc.RemoveRange(0, 10, true);        // edits 3..21
    EXPECT_EQ(doc.GetHistory()->UndoCount(), 20u);
    EXPECT_TRUE(IsOpen("pasted.wav"));  // the snapshot before edit 2 still has it
    doc.RemoveRange(0, 10, true);       // edit 22 drops that snapshot
    EXPECT_EQ(doc.GetHistory()->UndoCount(), 20u);
    EXPECT_FALSE(IsOpen("pasted.wav"));
    EXPECT_FALSE(testsupport::FileExists(dir.File("pasted.wav")));
    EXPECT_TRUE(IsOpen("a.wav"));
    int undone = 0;
    while (doc.GetHistory()->Undo() >= 0) ++undone;
    EXPECT_EQ(undone, 20);
}

TEST_F(DocumentEdit, NewEditAfterUndoReleasesRedoOnlySources) {
    Document doc(1);
    Fill(doc, {{'A', 0, 10000}});
    doc.InsertSegment(1000, Temporary("pasted.wav"), 0, 2000, true);
    EXPECT_EQ(doc.GetHistory()->Undo(), 1000);
    EXPECT_TRUE(IsOpen("pasted.wav"));  // the redo snapshot refers to it
    doc.RemoveRange(0, 100, true);
    EXPECT_FALSE(doc.GetHistory()->CanRedo());
    EXPECT_FALSE(IsOpen("pasted.wav"));
    EXPECT_FALSE(testsupport::FileExists(dir.File("pasted.wav")));
}

TEST_F(DocumentEdit, RemovalWithoutUndoKeepsSourcesTheHistoryNeeds) {
    // A caller that pushes its own snapshot and then removes without undo
    // (fades, normalize) must still be able to undo: the source stays open.
    Document doc(1);
    SourcePtr held = Temporary("t.wav");
    const std::weak_ptr<IFormatController> t = held;
    Fill(doc, {{'A', 0, 1000}});
    doc.InsertSegment(500, std::move(held), 0, 2000, false);
    doc.PushUndo("Remove");
    doc.RemoveRange(500, 2000, false);
    EXPECT_TRUE(IsOpen("t.wav"));
    doc.GetHistory()->Undo();
    EXPECT_EQ(Describe(doc.GetSegments()), Describe({{A, 0, 500}, {t.lock(), 0, 2000}, {A, 500, 500}}));
    // Without any snapshot the source goes at once.
    doc.GetHistory()->ClearRedo();
    doc.RemoveRange(500, 2000, false);
    EXPECT_FALSE(IsOpen("t.wav"));
    EXPECT_FALSE(testsupport::FileExists(dir.File("t.wav")));
}

TEST_F(DocumentEdit, RemoveSegmentAtAndClear) {
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}});
    doc.AppendSegment(Temporary("t.wav"), 0, 500, false);
    doc.SetModified(false);
    doc.RemoveSegmentAt(5);
    doc.RemoveSegmentAt(-1);
    EXPECT_FALSE(doc.IsModified());
    doc.RemoveSegmentAt(1);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(IsOpen("t.wav"));
    EXPECT_FALSE(testsupport::FileExists(dir.File("t.wav")));
    doc.SetModified(false);
    A.reset();  // from here the document is a.wav's only holder
    EXPECT_TRUE(IsOpen("a.wav"));
    doc.ClearSegments();
    EXPECT_FALSE(IsOpen("a.wav"));
    EXPECT_TRUE(testsupport::FileExists(dir.File("a.wav")));  // not temporary: only closed
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetDuration(), 0);
}

TEST_F(DocumentEdit, UndoKeepsEditedTags) {
    Document doc(1);
    Fill(doc, {{'A', 0, 1000}});
    doc.GetInfo().title = "My title";
    doc.RemoveRange(0, 100, true);
    doc.GetHistory()->Undo();  // back to one segment: the source's record, but not its tags
    EXPECT_EQ(doc.GetInfo().title, "My title");
    EXPECT_EQ(doc.GetInfo().sampleRate, 8000);
}

TEST_F(DocumentEdit, UndoBackToOnePartialSegmentGivesItsDuration) {
    Document doc(1);
    Fill(doc, {{'A', 0, 10000}});
    EXPECT_EQ(doc.GetInfo().durationMs, 10000);
    doc.GetHistory()->BeginGroup();  // trim to [1000, 4000)
    doc.RemoveRange(4000, 6000, true);
    doc.RemoveRange(0, 1000, true);
    doc.GetHistory()->EndGroup();
    doc.RemoveRange(0, 500, true);
    doc.GetHistory()->Undo();
    EXPECT_EQ(Describe(doc.GetSegments()), Describe({{A, 1000, 3000}}));
    EXPECT_EQ(doc.GetInfo().durationMs, 3000);
    EXPECT_EQ(doc.GetInfo().fileSize, 3000 * 8);
}

// An edit holds its source before anything it does can let go of it. Insert
// a stretch of a source that only a redo step holds: the insert's own undo
// push clears that step, and the source must not go with it. Insert a stretch
// of a source named by the document's own list, which the insert rebuilds.
TEST_F(DocumentEdit, AnEditHoldsItsSourceBeforeItsUndoPushLetsGo) {
    Document doc(1);
    Fill(doc, {{'A', 0, 3000}});
    SourcePtr held = Temporary("v.wav");
    const std::weak_ptr<IFormatController> v = held;
    doc.InsertSegment(1000, std::move(held), 0, 2000, true);
    doc.GetHistory()->Undo();
    ASSERT_TRUE(doc.GetHistory()->CanRedo());
    ASSERT_FALSE(v.expired()) << "the redo step holds it";
    doc.InsertSegment(0, v.lock(), 0, 1000, true);
    EXPECT_FALSE(doc.GetHistory()->CanRedo());
    ASSERT_FALSE(v.expired());
    EXPECT_EQ(Describe(doc.GetSegments()), Describe({{v.lock(), 0, 1000}, {A, 0, 3000}}));
    EXPECT_EQ(doc.GetInfo().durationMs, 4000);
    EXPECT_EQ(doc.GetInfo().fileSize, 1000 * 8 + 3000 * 8);  // read from the source, which is alive

    for (int i = 0; i < 30; ++i)  // the list grows and moves while the inserted stretch is named from it
        doc.InsertSegment(5 + i, doc.Segments()[0].source, i, 1, i % 2 == 0);
    EXPECT_EQ(doc.GetDuration(), 4030);
    EXPECT_EQ(doc.Segments()[0].source, v.lock());

    doc.GetHistory()->ClearUndo();
    doc.ClearSegments();
    EXPECT_TRUE(v.expired());
    EXPECT_FALSE(testsupport::FileExists(dir.File("v.wav")));
}

// The limit of 20 counts steps, and a trim is one step of two snapshots: the
// oldest steps go whole, never half a trim.
TEST_F(DocumentEdit, TheUndoLimitKeepsWholeSteps) {
    const auto trim = [](Document& doc) {
        doc.GetHistory()->BeginGroup();
        doc.RemoveRange(0, 1000, true);
        doc.RemoveRange(5000, doc.GetDuration() - 5000, true);
        doc.GetHistory()->EndGroup();
    };
    const auto deletes = [](Document& doc, int n) {
        for (int i = 0; i < n; ++i) doc.RemoveRange(i * 10, 10, true);
    };
    struct Case {
        const char* name;
        std::function<void(Document&)> edit;
        int steps;            // what Undo can take back
        bool backToTheStart;  // whether undoing all of them gives the opened list again
    };
    const Case cases[] = {
        {"a trim, then 19 deletes", [&](Document& d) { trim(d), deletes(d, 19); }, 20, true},
        {"19 deletes, then a trim", [&](Document& d) { deletes(d, 19), trim(d); }, 20, true},
        {"a trim, then 20 deletes: the trim goes whole", [&](Document& d) { trim(d), deletes(d, 20); }, 20, false},
        {"two trims and 19 deletes", [&](Document& d) { trim(d), trim(d), deletes(d, 19); }, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(1);
        Fill(doc, {{'A', 0, 10000}});
        const std::vector<Segment> opened = doc.GetSegments();
        c.edit(doc);
        EXPECT_EQ(doc.GetHistory()->UndoSteps(), static_cast<size_t>(c.steps));
        std::vector<std::vector<Segment>> seen;  // every list the user saw, oldest last
        int undone = 0;
        while (doc.GetHistory()->Undo() >= 0) {
            ++undone;
            seen.push_back(doc.GetSegments());
        }
        EXPECT_EQ(undone, c.steps);
        EXPECT_EQ(doc.GetSegments() == opened, c.backToTheStart) << Describe(doc.GetSegments());
        // No state halfway through a trim: the oldest list left is whole at both ends, or
        // trimmed at both ends (never trimmed at one end only).
        const std::vector<Segment>& oldest = seen.back();
        const bool headCut = oldest.front().start >= 1000;
        const bool tailCut = oldest.back().start + oldest.back().length <= 6000;
        EXPECT_EQ(headCut, tailCut) << Describe(oldest);
        int redone = 0;
        while (doc.GetHistory()->Redo() >= 0) ++redone;
        EXPECT_EQ(redone, c.steps);
    }
}

TEST_F(DocumentEdit, ThousandEditsStayConsistent) {
    // Many small deletes, then undo and redo to the limit: the list and the
    // summary always agree with a plain recount.
    Document doc(1);
    Fill(doc, {{'A', 0, 10000}});
    for (int i = 0; i < 1000; ++i) doc.RemoveRange((i * 37) % (doc.GetDuration() - 5), 3, true);
    EXPECT_EQ(doc.GetDuration(), 7000);
    while (doc.GetHistory()->Undo() >= 0) {}
    EXPECT_EQ(doc.GetDuration(), 7000 + 20 * 3);
    while (doc.GetHistory()->Redo() >= 0) {}
    EXPECT_EQ(doc.GetDuration(), 7000);
    int64_t total = 0;
    for (const Segment& s : doc.GetSegments()) {
        total += s.length;
        EXPECT_GT(s.length, 0);
    }
    EXPECT_EQ(total, doc.GetDuration());
}

// ---- the document list ----

TEST(DocumentListNames, SameTextIgnoringCaseTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/Music/Song.MP3", "/music/song.mp3", true},
        {"/a/b.mp3", "/a/b.mp3 ", false},
        {"\xC3\x84rger.mp3", "\xC3\xA4RGER.MP3", true},  // Ä / ä
        {"\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F", "\xD0\xBF\xD0\x95\xD0\xA1\xD0\x9D\xD0\xAF",
         true},  // Песня / пЕСНЯ
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x82\xC3\x93"
         "D\xC5\xB9",
         true},  // Łódź / łÓDŹ
        {"\xC3\x84", "A", false},
        {"abc\xFF", "ABC\xFF", true},  // a stray byte compares as itself
        {"", "", true},
        {"a", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(DocumentList::SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(DocumentListTest, OpenFindCloseAndNumbering) {
    DocumentList list;
    Document* a = list.Open("/tmp/Song.wav");
    EXPECT_EQ(list.Open("/TMP/song.WAV"), a);  // letter case ignored
    EXPECT_EQ(a->GetName(), "Untitled 1");
    Document* b = list.Open("");
    Document* c = list.Open("");
    EXPECT_NE(b, c);  // an empty path never matches
    EXPECT_EQ(b->GetName(), "Untitled 2");
    EXPECT_EQ(c->GetName(), "Untitled 3");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FindByName("untitled 3"), c);
    EXPECT_EQ(list.FindByPath(""), nullptr);
    EXPECT_EQ(list.FindById(b->GetId()), b);
    EXPECT_EQ(list.IndexOf(c), 2);
    EXPECT_EQ(list.At(3), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);

    int closedId = b->GetId();
    list.Close(b);  // numbers 1 and 3 left open: the next is 2 again
    Document* d = list.Open("");
    EXPECT_EQ(d->GetName(), "Untitled 2");
    EXPECT_NE(d->GetId(), closedId);  // ids are never reused
    EXPECT_GT(d->GetId(), c->GetId());
    EXPECT_EQ(list.FindById(closedId), nullptr);

    Document* fresh = list.Create("/tmp/song.wav");  // always a new document
    EXPECT_NE(fresh, a);
    EXPECT_EQ(list.Count(), 4);
}

TEST(DocumentListTest, ViewStatesAreMadeAndDeletedWithTheirDocuments) {
    struct State : DocumentViewState {
        explicit State(int* counter) : alive(counter) { ++*alive; }
        ~State() override { --*alive; }
        int* alive;
    };
    int alive = 0;
    {
        DocumentList list;
        list.SetViewStateFactory([&](Document&) { return std::make_unique<State>(&alive); });
        Document* a = list.Open("x");
        list.Open("y");
        EXPECT_NE(a->GetViewState(), nullptr);
        EXPECT_EQ(alive, 2);
        list.Close(a);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(DocumentEdit, CloseReleasesOnlyWhatNoOtherDocumentUses) {
    DocumentList list;
    SourcePtr t = Temporary("shared.wav");
    Document* one = list.Open(dir.File("one"));
    Document* two = list.Open(dir.File("two"));
    one->AppendSegment(A, 0, 100, false);
    one->AppendSegment(t, 0, 100, false);
    two->AppendSegment(std::move(t), 0, 100, false);
    one->RemoveRange(0, 50, true);  // its history holds the sources too
    A.reset();
    list.Close(one);
    EXPECT_FALSE(IsOpen("a.wav"));
    EXPECT_TRUE(IsOpen("shared.wav"));  // the other document still plays it
    list.Close(two);
    EXPECT_FALSE(IsOpen("shared.wav"));
    EXPECT_FALSE(testsupport::FileExists(dir.File("shared.wav")));
}
