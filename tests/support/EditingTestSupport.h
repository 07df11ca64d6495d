// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Helpers of the editing tests (gain, clipboard, split, join). The MPEG
// side-information reader here is written apart from the engine's on
// purpose: it walks the fields one after another as the standard lays them
// out, so that a wrong bit position in the engine cannot hide in its own check.
namespace testsupport {

// Points $TMPDIR at a fresh folder for its lifetime, so that a test can see
// every temporary file the engine makes; the old value comes back afterwards.
class ScopedTempFolder {
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
    const std::string& Path() const { return path_; }
    // Names of the files in the folder now, sorted.
    std::vector<std::string> Files() const;

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};

// One Layer III frame as the tests read it.
struct MpegSideInfo {
    bool valid = false;
    bool lsf = false;  // MPEG-2 or 2.5: one granule
    int channels = 0;
    bool crc = false;   // protection bit 0
    int sideStart = 0;  // byte offset of the side information in the frame
    int sideSize = 0;
    // global_gain per granule and channel, granule-major, and the bit offset
    // (from the first bit of the side information) where each one starts.
    std::vector<int> gains;
    std::vector<int> gainBits;
};

// Parses the header and the side information of the frame at data[0..size).
MpegSideInfo ParseSideInfo(const uint8_t* data, size_t size);
// Writes an 8-bit value at a bit offset of a byte array, most significant bit first.
void PutBits8(uint8_t* data, int bit, int value);
// The MPEG audio CRC-16 of a protected frame, computed bit by bit
// (polynomial 0x8005, initial 0xFFFF) over header bytes 2, 3 and the side information.
uint16_t FrameCrc(const uint8_t* frame, const MpegSideInfo& info);
// The CRC stored in bytes 4 and 5.
uint16_t StoredCrc(const uint8_t* frame);

// The steps a gain change must make, from the definition: 20 log10(factor) dB
// in 1.5 dB steps, rounded to nearest, halves upward.
int ExpectedSteps(double factor);
// An MPEG file as a gain change with factors a to b must leave it, worked
// out with the parser above: every non-zero global_gain of frame n (at
// offsets[n]) moved by the steps of a + (b - a) * n / P and limited to 0..255,
// the CRC of a changed protected frame recomputed.
std::vector<uint8_t> ExpectedGainFile(std::vector<uint8_t> bytes, const std::vector<int64_t>& offsets, double a,
                                      double b);

// ffmpeg's volumedetect of a file: mean and max volume in dB. False when ffmpeg fails.
bool VolumeDetect(const std::string& path, double& meanDb, double& maxDb);

// The audio frames of an MPEG file as bytes: from the first audio packet
// ffprobe reads (after any ID3v2 tag and Xing/Info frame) to the end, less a
// trailing 128-byte ID3v1 record. Empty when ffprobe finds no packet.
std::vector<uint8_t> MpegAudioBytes(const std::string& path);
// A tag of the file as ffprobe reads it ("title", "artist", ...); empty when absent.
std::string ProbeTag(const std::string& path, const std::string& key);

// The "data" chunk of a RIFF/WAVE file: offset and size, found by walking the chunks.
bool FindWaveData(const std::vector<uint8_t>& file, size_t& offset, size_t& size);
// The 16-bit samples of a WAVE file's data chunk; empty when it has none.
std::vector<int16_t> WaveSamples16(const std::string& path);

}  // namespace testsupport
