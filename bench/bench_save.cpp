// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a 60-minute MP3 document made of 10 segments, against cp of the same
// number of bytes in the same run.
//
// The save writes a temporary file beside the target, fsyncs it and renames it
// into place; cp does not fsync, so a second reference, cp followed by sync of
// the copy, is printed beside it. The reopen after "save over the document's
// own file" scans the new file; it is timed on its own line (its waveform
// pre-decoding is a full decode and is not part of saving).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "document/Document.h"
#include "document/DocumentList.h"
#include "engine/common/UserPrompt.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/Engine.h"
#include "engine/formats/SourceRegistry.h"

namespace {

long long FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Ten segments over the hour: nine short deletes spread over the file.
void MakeTenSegments(Document& doc) {
    const int64_t d = doc.GetDuration();
    for (int i = 9; i >= 1; --i) doc.RemoveRange(d * i / 10, 1500, true);
}

void Run(const char* label, const std::string& source) {
    FixedPrompt prompt(true);
    Engine engine(prompt);
    Document* doc = engine.services.OpenDocument(source, nullptr);
    if (!doc || doc->Segments().empty()) {
        std::fprintf(stderr, "cannot open %s\n", source.c_str());
        std::exit(1);
    }
    MakeTenSegments(*doc);
    const std::string out = bench::CacheDir() + "/saved.mp3";
    const std::string copy = bench::CacheDir() + "/copied.mp3";

    double save = bench::TimeFunction([&] {
        if (!engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr)) {
            std::fprintf(stderr, "save failed: %s\n", prompt.lastMessage.c_str());
            std::exit(1);
        }
    });
    // The same save with the junctions left as they are: what mending them costs.
    engine.saver.SetJunctionRepair(false);
    double unmended = bench::TimeFunction([&] {
        if (!engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr)) bench::Fail("save failed");
    });
    engine.saver.SetJunctionRepair(true);
    if (!engine.services.SaveRangeAs(doc, 0, doc->GetDuration(), out, nullptr)) bench::Fail("save failed");
    const long long bytes = FileSize(out);
    // The reference copies a file of exactly the saved size.
    const std::string same = bench::CacheDir() + "/same-size.bin";
    std::string makeSame = "head -c " + std::to_string(bytes) + " '" + source + "' > '" + same + "'";
    if (std::system(makeSame.c_str()) != 0) std::exit(1);
    double cp = bench::TimeCommand("cp '" + same + "' '" + copy + "'");
    double cpSync = bench::TimeCommand("cp '" + same + "' '" + copy + "' && sync '" + copy + "'");

    // Saving over the document's own file: write, rename, reopen (scan + pre-decode).
    const std::string own = bench::CacheDir() + "/own.mp3";
    std::string makeOwn = "cp '" + source + "' '" + own + "'";
    if (std::system(makeOwn.c_str()) != 0) std::exit(1);
    Document* ownDoc = engine.services.OpenDocument(own, nullptr);
    if (!ownDoc) bench::Fail("cannot open " + own);
    MakeTenSegments(*ownDoc);
    double replace = bench::TimeFunction(
        [&] {
            if (!engine.services.SaveDocument(ownDoc, nullptr)) bench::Fail("save failed: " + prompt.lastMessage);
        },
        1);

    std::printf("%s: %lld bytes in %zu segments\n", label, bytes, doc->Segments().size());
    std::printf("  save        %8.3f s\n", save);
    std::printf("  save without mending the junctions %8.3f s   ratio with/without %5.2f\n", unmended, save / unmended);
    std::printf("  cp          %8.3f s   ratio save/cp        %5.2f  (target <= 1.5)\n", cp, save / cp);
    std::printf("  cp + sync   %8.3f s   ratio save/(cp+sync) %5.2f\n", cpSync, save / cpSync);
    std::printf("  save over own file with reopen (scan and waveform decode): %.3f s\n", replace);
    std::remove(out.c_str());
    std::remove(copy.c_str());
    std::remove(same.c_str());
    std::remove(own.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bench::Init(argc, argv);
    Run("60-minute CBR 128 kbit/s", bench::SixtyMinuteCbr());
    Run("60-minute VBR (Xing frame written)", bench::SixtyMinuteVbr());
    return 0;
}
