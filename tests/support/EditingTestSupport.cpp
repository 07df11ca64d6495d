// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

// Works out with its own arithmetic what an edit must leave in a file, and reads back what a file
// holds. ParseSideInfo finds each global_gain and its bit position; ExpectedGainFile feeds these
// to PutBits8 and FrameCrc to build the expected bytes. The other readers run ffmpeg or ffprobe,
// or walk WAVE chunks, and report a failed tool or missing data as false or an empty result.
// ScopedTempFolder changes TMPDIR for the whole process, so nested instances must end in reverse
// order of their making.
ScopedTempFolder::ScopedTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvella-tmp-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    // The old value is copied at once, because the setenv below may invalidate the pointer getenv
    // returned. hadOld_ tells an unset variable from one set to an empty string.
    if (const char* old = std::getenv("TMPDIR")) {
        hadOld_ = true;
        old_ = old;
    }
    setenv("TMPDIR", path_.c_str(), 1);
}

ScopedTempFolder::~ScopedTempFolder() {
    if (hadOld_)
        setenv("TMPDIR", old_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Looks at the top level only, and a subfolder is listed by its name like a file. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> ScopedTempFolder::Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads fields most significant bit first and throws at the first bit past the end, which
// ParseSideInfo turns into valid = false.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
    int Read(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bits_) throw std::out_of_range("side information runs past the frame");
            // Bit 0 is the top bit of byte 0: position 9 is in byte 1, shifted down by 6.
            v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    size_t Position() const { return pos_; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

}  // namespace

// An early return leaves valid false although some fields may already be filled, so callers must
// check valid before they use the rest.
MpegSideInfo ParseSideInfo(const uint8_t* data, size_t size) {
    MpegSideInfo info;
    // A frame starts with eleven set bits: all of byte 0 and the top three of byte 1.
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return info;
    const int versionBits = (data[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layerBits = (data[1] >> 1) & 3;    // 1: Layer III
    if (versionBits == 1 || layerBits != 1) return info;
    info.lsf = versionBits != 3;
    info.crc = (data[1] & 1) == 0;
    info.channels = ((data[3] >> 6) & 3) == 3 ? 1 : 2;
    // The side information follows the four header bytes, or the two CRC bytes after them when the
    // frame is protected.
    info.sideStart = info.crc ? 6 : 4;
    info.sideSize = info.lsf ? (info.channels == 1 ? 9 : 17) : (info.channels == 1 ? 17 : 32);
    if (size < static_cast<size_t>(info.sideStart + info.sideSize)) return info;
    try {
        BitReader r(data + info.sideStart, static_cast<size_t>(info.sideSize));
        const int ch = info.channels;
        r.Read(info.lsf ? 8 : 9);                                  // main_data_begin
        r.Read(info.lsf ? (ch == 1 ? 1 : 2) : (ch == 1 ? 5 : 3));  // private bits
        if (!info.lsf) r.Read(4 * ch);                             // scfsi
        const int granules = info.lsf ? 1 : 2;
        for (int gr = 0; gr < granules; ++gr) {
            for (int c = 0; c < ch; ++c) {
                r.Read(12);  // part2_3_length
                r.Read(9);   // big_values
                // Taken before the read, so it marks the first bit of the gain. In MPEG-1 stereo
                // the first one is at 9 + 3 + 8 + 12 + 9 = 41, and the next ones follow every 59
                // bits: 100, 159, 218.
                info.gainBits.push_back(static_cast<int>(r.Position()));
                info.gains.push_back(r.Read(8));
                r.Read(info.lsf ? 9 : 4);  // scalefac_compress
                // Both branches must use 22 bits, or every later field would be read from the
                // wrong place.
                if (r.Read(1)) {           // window switching: block type, mixed flag, 2 tables, 3 subblock gains
                    r.Read(2);
                    r.Read(1);
                    r.Read(5);
                    r.Read(5);
                    r.Read(3);
                    r.Read(3);
                    r.Read(3);
                } else {  // 3 tables, region0 and region1 counts
                    r.Read(5);
                    r.Read(5);
                    r.Read(5);
                    r.Read(4);
                    r.Read(3);
                }
                if (!info.lsf) r.Read(1);  // preflag
                r.Read(1);                 // scalefac_scale
                r.Read(1);                 // count1table_select
            }
        }
        // The fields fill the side information exactly: MPEG-1 stereo takes 20 + 4 * 59 = 256
        // bits, which is 32 bytes.
        info.valid = r.Position() <= static_cast<size_t>(info.sideSize) * 8;
    } catch (const std::out_of_range&) {
        info.valid = false;
    }
    return info;
}

// The value may straddle two bytes: at bit 41 its upper seven bits go into byte 5 and the last
// into the top of byte 6. Neighbouring bits keep their values. The caller must make sure that all
// eight bits lie inside the array.
void PutBits8(uint8_t* data, int bit, int value) {
    for (int i = 0; i < 8; ++i) {
        const int at = bit + i;
        const int b = (value >> (7 - i)) & 1;
        uint8_t& byte = data[at / 8];
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
        byte = static_cast<uint8_t>(b ? (byte | mask) : (byte & ~mask));
    }
}

uint16_t FrameCrc(const uint8_t* frame, const MpegSideInfo& info) {
    // Bytes 4 and 5 hold the CRC itself and are left out, so the result does not depend on what is
    // stored there.
    std::vector<uint8_t> covered = {frame[2], frame[3]};
    covered.insert(covered.end(), frame + info.sideStart, frame + info.sideStart + info.sideSize);
    unsigned crc = 0xFFFF;
    for (uint8_t byte : covered) {
        for (int i = 7; i >= 0; --i) {
            const unsigned top = (crc >> 15) & 1;
            const unsigned in = (byte >> i) & 1;
            crc = (crc << 1) & 0xFFFF;
            if (top ^ in) crc ^= 0x8005;
        }
    }
    return static_cast<uint16_t>(crc);
}

uint16_t StoredCrc(const uint8_t* frame) { return static_cast<uint16_t>((frame[4] << 8) | frame[5]); }

// Factor 2 is 6.02 dB or 4.01 steps, giving 4; factor 0.5 gives floor(-4.01 + 0.5) = -4.
int ExpectedSteps(double factor) { return static_cast<int>(std::floor(20.0 * std::log10(factor) / 1.5 + 0.5)); }

std::vector<uint8_t> ExpectedGainFile(std::vector<uint8_t> bytes, const std::vector<int64_t>& offsets, double a,
                                      double b) {
    const size_t P = offsets.size();
    for (size_t n = 0; n < P; ++n) {
        const size_t offset = static_cast<size_t>(offsets[n]);
        // A frame reaches to the next offset, the last one to the end of the data, so offsets must
        // be in ascending order.
        const size_t end = n + 1 < P ? static_cast<size_t>(offsets[n + 1]) : bytes.size();
        uint8_t* frame = bytes.data() + offset;
        MpegSideInfo info = ParseSideInfo(frame, end - offset);
        if (!info.valid) continue;
        // The ramp divides by P, not P - 1, so the last frame stops short of b: from 1 to 2 over
        // four frames the factors are 1, 1.25, 1.5 and 1.75.
        const int steps = ExpectedSteps(a + (b - a) * double(n) / double(P));
        bool changed = false;
        for (size_t k = 0; k < info.gains.size(); ++k) {
            if (info.gains[k] == 0) continue;
            const int moved = std::clamp(info.gains[k] + steps, 0, 255);
            // A gain already at its limit does not count as a change, so a frame where nothing
            // moves keeps its stored CRC, even a wrong one.
            if (moved == info.gains[k]) continue;
            PutBits8(frame + info.sideStart, info.gainBits[k], moved);
            changed = true;
        }
        // Must come after the loop, since the CRC covers all the gains just written.
        if (changed && info.crc) {
            const uint16_t crc = FrameCrc(frame, info);
            frame[4] = static_cast<uint8_t>(crc >> 8);
            frame[5] = static_cast<uint8_t>(crc & 0xFF);
        }
    }
    return bytes;
}

bool VolumeDetect(const std::string& path, double& meanDb, double& maxDb) {
    auto r = Run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "volumedetect", "-f", "null", "-"});
    if (r.exitCode != 0) return false;
    auto value = [&](const std::string& key, double& out) {
        // volumedetect reports through ffmpeg's log on stderr, not stdout. strtod skips the blanks
        // after the key and stops before the unit.
        std::string::size_type at = r.err.find(key);
        if (at == std::string::npos) return false;
        out = std::strtod(r.err.c_str() + at + key.size(), nullptr);
        return true;
    };
    return value("mean_volume:", meanDb) && value("max_volume:", maxDb);
}

std::vector<uint8_t> MpegAudioBytes(const std::string& path) {
    const std::vector<int64_t> positions = ProbeFramePositions(path);
    if (positions.empty()) return {};
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t end = bytes.size();
    // The ID3v1 record is cut off before the start is checked, so that begin is compared with the
    // end of the audio.
    if (end >= 128 && std::memcmp(bytes.data() + end - 128, "TAG", 3) == 0) end -= 128;
    const size_t begin = static_cast<size_t>(positions.front());
    if (begin > end) return {};
    return std::vector<uint8_t>(bytes.begin() + begin, bytes.begin() + end);
}

std::string ProbeTag(const std::string& path, const std::string& key) {
    // These output options leave the bare value without section lines or key, so only the line end
    // has to be removed.
    auto r = Run({"ffprobe", "-v", "error", "-show_entries", "format_tags=" + key, "-of", "default=nw=1:nk=1", path});
    if (r.exitCode != 0) return std::string();
    std::string value = r.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

bool FindWaveData(const std::vector<uint8_t>& file, size_t& offset, size_t& size) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t p = 12;
    while (p + 8 <= file.size()) {
        // Sizes are little-endian. The top byte is widened to unsigned first, because shifting an
        // int into its sign bit must be avoided.
        const uint32_t chunk = file[p + 4] | (file[p + 5] << 8) | (file[p + 6] << 16) | (uint32_t(file[p + 7]) << 24);
        if (std::memcmp(file.data() + p, "data", 4) == 0) {
            offset = p + 8;
            // A header may claim more than the file holds, so the size is limited to the bytes
            // present.
            size = std::min<size_t>(chunk, file.size() - offset);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves p by 8 + 5 + 1 = 14.
        p += 8 + chunk + (chunk & 1);
    }
    return false;
}

std::vector<int16_t> WaveSamples16(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t offset = 0, size = 0;
    std::vector<int16_t> samples;
    if (!FindWaveData(bytes, offset, size)) return samples;
    // Samples stay interleaved as stored, and an odd last byte is dropped.
    for (size_t i = offset; i + 1 < offset + size; i += 2) samples.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

}  // namespace testsupport
