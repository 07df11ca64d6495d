// SPDX-License-Identifier: GPL-3.0-or-later
// The public corpus through the source registry, as the program opens files.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/common/Progress.h"
#include "engine/formats/Mp3Controller.h"
#include "engine/formats/SourceRegistry.h"

namespace {

std::string CorpusMp3(const std::string& name) { return testsupport::CorpusDir() + "/mp3/" + name; }

#define REQUIRE_CORPUS() \
    if (testsupport::CorpusDir().empty()) SKIP_NO_CORPUS() << "corpus absent"

// Asks an opened source for what the program asks of it, in the ways the view
// does; none of it may fail on a file the registry accepted.
void ExerciseSource(IFormatController* source) {
    FormatInfo* info = source->GetInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_GE(info->durationMs, 0);
    const int64_t duration = info->durationMs;
    for (int64_t count : {1, 50, 700}) {
        GraphPointList points;
        source->GetGraphData(0, std::max<int64_t>(duration, 1), points, count,
                             std::max<double>(duration, 1) / static_cast<double>(count));
        EXPECT_LE(points.size(), static_cast<size_t>(count));
    }
}

}  // namespace

TEST(CorpusAcceptance, LayerTwoAndEmptyFilesAreRefused) {
    REQUIRE_CORPUS();
    for (const char* name : {"l2-test32.mp3", "emptyfile.mp3", "l3-nonstandard-small.mp3"}) {
        SCOPED_TRACE(name);
        SourceRegistry registry;
        NullProgress progress;
        EXPECT_EQ(registry.Open(CorpusMp3(name), &progress), nullptr);
        EXPECT_EQ(registry.Count(), 0u);
    }
}

TEST(CorpusAcceptance, BrokenFilesOpenOrAreRefusedWithoutHarm) {
    REQUIRE_CORPUS();
    for (const char* name : {"too-short.mp3", "l3-nonstandard-vbrtag-corrupted.mp3", "l3-nonstandard-apetag.mp3",
                             "l3-nonstandard-id3v1.mp3", "l3-nonstandard-id3v2.mp3", "l3-compl.mp3"}) {
        SCOPED_TRACE(name);
        const auto before = testsupport::ReadFileBytes(CorpusMp3(name));
        {
            SourceRegistry registry;
            NullProgress progress;
            const SourcePtr source = registry.Open(CorpusMp3(name), &progress);
            if (source) {
                auto* mpeg = dynamic_cast<Mp3Controller*>(source.get());
                ASSERT_NE(mpeg, nullptr);
                for (int64_t i = 0; i < mpeg->GetFrameCount(); ++i) {
                    EXPECT_GE(mpeg->GetFrameOffset(i), 0);
                    EXPECT_LT(mpeg->GetFrameOffset(i), static_cast<int64_t>(before.size()));
                }
                ExerciseSource(source.get());
            }
        }
        EXPECT_EQ(testsupport::ReadFileBytes(CorpusMp3(name)), before) << "opening changed the file";
    }
}

// Every well-formed file holds as many frames as an independent decoder finds,
// not counting a Xing/Info or VBRI frame, and they start where the decoder's do.
// The corpus files left out are those ffprobe reads no frame from at all (Layer
// II, empty, truncated or tag-only files); the tests above take them.
TEST(CorpusAcceptance, FrameCountsMatchAnIndependentDecoder) {
    REQUIRE_CORPUS();
    if (!testsupport::HaveTool("ffprobe")) SKIP_MISSING() << "ffprobe is needed";
    for (const char* name : {"M2L3_bitrate_22_all.mp3", "id3v22-test.mp3", "l3-compl.mp3", "l3-he_32khz.mp3",
                             "l3-he_48khz.mp3", "l3-si.mp3", "l3-si_block.mp3", "l3-sin1k0db.mp3", "no-tags.mp3",
                             "silence-44-s.mp3", "silence-44-s-mpeg2.mp3", "vbri.mp3", "xing.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = CorpusMp3(name);
        const std::vector<int64_t> expected = testsupport::ProbeFramePositions(path);
        ASSERT_FALSE(expected.empty());
        SourceRegistry registry;
        NullProgress progress;
        const SourcePtr mpegHeld = registry.Open(path, &progress);
        auto* mpeg = dynamic_cast<Mp3Controller*>(mpegHeld.get());
        ASSERT_NE(mpeg, nullptr);
        std::vector<int64_t> offsets;
        for (int64_t i = 0; i < mpeg->GetFrameCount(); ++i) offsets.push_back(mpeg->GetFrameOffset(i));
        EXPECT_EQ(offsets, expected);
        EXPECT_EQ(static_cast<int64_t>(offsets.size()), testsupport::ProbeFrameCount(path));
        ExerciseSource(mpeg);
    }
}
