#pragma once
#include <cstdint>
#include <string>
#include <vector>

// MPEG test media beyond a plain sine tone.
namespace testsupport {

// A tone that is on for one second and off for the next, over and over
// (on in [0, 1), [2, 3) ... seconds), encoded with lame and lameArgs.
bool MakeGatedMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs, int rate = 48000,
                  int channels = 2);

// A long file made fast: the first frame of source (its Info frame) followed by
// all of its audio frames, times times over.
bool RepeatFrames(const std::string& source, const std::string& target, int times);

// An ID3v2.3 tag of bodySize bytes (a padded TIT2 frame) and a 128-byte ID3v1 record.
std::vector<uint8_t> Id3v2Tag(int64_t bodySize);
std::vector<uint8_t> Id3v1Record(const std::string& title);

}  // namespace testsupport
