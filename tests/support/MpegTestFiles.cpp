// SPDX-License-Identifier: GPL-3.0-or-later
#include "MpegTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "engine/editing/MpegJunctions.h"
#include "engine/formats/MP3Info.h"

namespace testsupport {

namespace {

// Encodes the WAVE file with lame and removes it; false (with a test failure) when lame fails.
bool EncodeAndRemove(const std::string& wav, const std::string& path, const std::vector<std::string>& lameArgs) {
    std::vector<std::string> argv = LameCommand();
    argv.insert(argv.end(), lameArgs.begin(), lameArgs.end());
    argv.push_back(wav);
    argv.push_back(path);
    const auto r = Run(argv);
    // Removed before the exit code is looked at, so a failed run leaves no WAVE file behind
    // either.
    std::remove(wav.c_str());
    if (r.exitCode != 0) {
        ADD_FAILURE() << "lame failed: " << r.err;
        return false;
    }
    return true;
}

}  // namespace

// sox writes a WAVE file next to the target and lame encodes it. A missing or failing tool records
// a test failure as well as returning false.
bool MakeGatedMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs, int rate,
                  int channels) {
    if (!HaveTool("sox") || !HaveTool("lame")) {
        ADD_FAILURE() << "sox or lame is not installed";
        return false;
    }
    const std::string wav = path + ".src.wav";
    // The second synth multiplies the sine by a 0.5 Hz square wave, whose period of 2 s gives one
    // second on and one off. -D turns dither off, which would otherwise put noise into the silent
    // seconds.
    auto r = Run({"sox",
                  "-D",
                  "-n",
                  "-r",
                  std::to_string(rate),
                  "-c",
                  std::to_string(channels),
                  "-b",
                  "16",
                  wav,
                  "synth",
                  std::to_string(seconds),
                  "sine",
                  "440",
                  "synth",
                  std::to_string(seconds),
                  "square",
                  "amod",
                  "0.5",
                  "0",
                  "vol",
                  "0.9"});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "sox failed: " << r.err;
        return false;
    }
    return EncodeAndRemove(wav, path, lameArgs);
}

// Two inner sox commands generate the sine and the noise, and the outer one mixes them. The sine
// is set half a decibel under gainDb, so the default -3.4 becomes gain -3.9. The 3.33 Hz gate has
// a period of 0.3 s, with noise in about half of it.
bool MakeBusyMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs, int rate,
                 int channels, double gainDb) {
    if (!HaveTool("sox") || !HaveTool("lame")) {
        ADD_FAILURE() << "sox or lame is not installed";
        return false;
    }
    const std::string wav = path + ".src.wav";
    const std::string len = std::to_string(seconds);
    // Pink noise gated by a 3.33 Hz square, mixed with the sine.
    auto r = Run({"sox", "-D", "-m", "-v", "1",
                  "|sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -p synth " +
                      len + " sine 330 gain " + std::to_string(gainDb - 0.5),
                  "-v", "1",
                  "|sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -p synth " +
                      len + " pinknoise synth " + len + " square amod 3.33 0 gain -12",
                  "-b", "16", wav});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "sox failed: " << r.err;
        return false;
    }
    return EncodeAndRemove(wav, path, lameArgs);
}

// Mixes three generated inputs: the chord at full weight, the noise and the sawtooth at 0.8 each.
// The noise is gated 8 times a second, while the sawtooth swells and fades over about 3.3 s.
bool MakeDenseMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs) {
    if (!HaveTool("sox") || !HaveTool("lame")) {
        ADD_FAILURE() << "sox or lame is not installed";
        return false;
    }
    const std::string wav = path + ".src.wav";
    const std::string len = std::to_string(seconds);
    // All three inputs share this start, because sox mixes only inputs of the same sample rate.
    const std::string head = "|sox -D -n -r 44100 -c 2 -b 16 -p synth " + len;
    auto r = Run({"sox", "-D", "-m", "-v", "1", head + " pluck C3 pluck E3 pluck G3 pluck C4 pluck E4", "-v", "0.8",
                  head + " whitenoise synth " + len + " square amod 8 0 gain -6", "-v", "0.8",
                  head + " sawtooth 110 synth " + len + " sine amod 0.3 0 gain -8", "-b", "16", wav});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "sox failed: " << r.err;
        return false;
    }
    return EncodeAndRemove(wav, path, lameArgs);
}

// A missing mpg123 is a test failure, but a failed decode only gives an empty result, so the
// caller has to check for that.
std::vector<int16_t> DecodeWithMpg123(const std::string& path, const std::vector<std::string>& args) {
    std::vector<int16_t> samples;
    if (!HaveTool("mpg123")) {
        ADD_FAILURE() << "mpg123 is not installed";
        return samples;
    }
    // -s sends raw samples to stdout, where Run collects them. The caller's args come after these
    // options and before the file name.
    std::vector<std::string> argv = {"mpg123", "-q", "--no-gapless", "-s"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    auto r = Run(argv);
    if (r.exitCode != 0) return samples;
    samples.resize(r.out.size() / 2);
    // Low byte first. The casts to uint8_t keep a negative char from spreading its sign bits over
    // the high byte.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(r.out[2 * i]) | (static_cast<uint8_t>(r.out[2 * i + 1]) << 8));
    return samples;
}

// Only the ffmpeg command uses channels; mpg123 is not told a count. Pass the file's own count, or
// ffmpeg mixes to another layout and the two decoders can no longer be compared.
std::vector<int16_t> DecodeGapless(const std::string& path, Decoder decoder, int channels) {
    std::vector<int16_t> samples;
    const char* tool = decoder == Decoder::kMpg123 ? "mpg123" : "ffmpeg";
    if (!HaveTool(tool)) {
        ADD_FAILURE() << tool << " is not installed";
        return samples;
    }
    // mpg123 runs without --no-gapless here, unlike in DecodeWithMpg123, so it trims delay and
    // padding.
    const CommandResult r =
        decoder == Decoder::kMpg123
            ? Run({"mpg123", "-q", "-s", path})
            : Run({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", std::to_string(channels), "-"});
    if (r.exitCode != 0) return samples;
    samples.resize(r.out.size() / 2);
    // Copies the bytes as they are, which needs a little-endian host for ffmpeg's s16le output.
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
}

// Rewrites the file in place, and only when every check passes; on false it is untouched. The
// frame must start at byte 0, so a file with an ID3v2 tag in front does not qualify.
bool StripLameTag(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 4) return false;
    const uint32_t h = CMP3Info::HeaderValue(bytes.data());
    const size_t at = static_cast<size_t>(CMP3Info::XingTagOffset(h));
    const size_t length = static_cast<size_t>(CMP3Info::FrameLengthOf(h));
    // 116 bytes are the Xing header up to its table: 4 for the name, 4 for the flags, 4 each for
    // the frame and byte counts, and 100 for the table.
    if (length < at + 116 || bytes.size() < length || CMP3Info::LameTagAt(bytes.data(), length) < 0) return false;
    // Low byte of the big-endian flags: 1 + 2 + 4 keeps the three fields named here and clears the
    // quality bit, 8.
    bytes[at + 7] = 7;  // frames, bytes and table
    // The bytes are zeroed, not removed, so the frame keeps its length and the offsets of later
    // frames still hold.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 116),
              bytes.begin() + static_cast<std::ptrdiff_t>(length), 0);
    WriteFileBytes(path, bytes);
    return true;
}

double DecodedPeak(const std::string& path) {
    if (!HaveTool("mpg123")) {
        ADD_FAILURE() << "mpg123 is not installed";
        return -1.0;
    }
    // Float output keeps peaks above full scale, which 16-bit samples would clip to 1.0.
    auto r = Run({"mpg123", "-q", "-e", "f32", "-s", path});
    // Output without a single whole sample gives -1, so that it is not mistaken for silence, whose
    // peak is 0.
    if (r.exitCode != 0 || r.out.size() < sizeof(float)) return -1.0;
    float peak = 0.0f;
    for (size_t i = 0; i + sizeof(float) <= r.out.size(); i += sizeof(float)) {
        float v;
        // Copied through memcpy because the bytes of a string need not be aligned for a float.
        std::memcpy(&v, r.out.data() + i, sizeof v);
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// Everything before the first indexed frame is copied once and unchanged, so counts in an Info
// frame there still describe source and not the longer target.
bool RepeatFrames(const std::string& source, const std::string& target, int times) {
    CMP3Info info;
    if (!info.Scan(source, 0, nullptr) || info.GetFrameCount() < 2) {
        ADD_FAILURE() << "cannot index " << source;
        return false;
    }
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    const int64_t first = info.GetFirstFrameOffset();
    // The end is the last frame's start plus the length from its header, so a tag behind the audio
    // is not repeated.
    const int64_t end = info.GetLastFrameOffset() +
                        CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(bytes.data() + info.GetLastFrameOffset()));
    // A cut last frame would put the start of the next copy inside it, and a decoder would lose
    // its place at every seam.
    if (end > static_cast<int64_t>(bytes.size())) {
        ADD_FAILURE() << "last frame of " << source << " is cut";
        return false;
    }
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + first);
    // With first at 400, end at 10400 and three times, the target has 400 + 3 * 10000 = 30400
    // bytes. Zero times leaves only the part before the first frame.
    for (int t = 0; t < times; ++t) out.insert(out.end(), bytes.begin() + first, bytes.begin() + end);
    WriteFileBytes(target, out);
    return true;
}

// bodySize leaves out the 10-byte tag header and must be at least 17: a 10-byte frame header, the
// encoding byte and the six letters of the title.
std::vector<uint8_t> Id3v2Tag(int64_t bodySize) {
    const std::string title = "Tagged";
    const uint32_t frameSize = static_cast<uint32_t>(1 + title.size());
    std::vector<uint8_t> tag(static_cast<size_t>(10 + bodySize), 0);  // zeros after the frame: padding
    // The tag size is stored in four groups of seven bits, so 300 becomes 0, 0, 2, 44. The frame
    // size uses plain big-endian bytes, as version 2.3 has it.
    const uint8_t head[20] = {'I',
                              'D',
                              '3',
                              3,
                              0,
                              0,
                              static_cast<uint8_t>((bodySize >> 21) & 0x7F),
                              static_cast<uint8_t>((bodySize >> 14) & 0x7F),
                              static_cast<uint8_t>((bodySize >> 7) & 0x7F),
                              static_cast<uint8_t>(bodySize & 0x7F),
                              'T',
                              'I',
                              'T',
                              '2',
                              static_cast<uint8_t>(frameSize >> 24),
                              static_cast<uint8_t>(frameSize >> 16),
                              static_cast<uint8_t>(frameSize >> 8),
                              static_cast<uint8_t>(frameSize),
                              0,
                              0};
    std::copy(head, head + 20, tag.begin());
    tag[20] = 0;  // ISO-8859-1
    std::copy(title.begin(), title.end(), tag.begin() + 21);
    return tag;
}

std::vector<uint8_t> Id3v1Record(const std::string& title) {
    std::vector<uint8_t> r(128, 0);
    r[0] = 'T';
    r[1] = 'A';
    r[2] = 'G';
    // The title field has 30 bytes from offset 3: a longer title is cut, a shorter one is followed
    // by zeros.
    for (size_t i = 0; i < title.size() && i < 30; ++i) r[3 + i] = static_cast<uint8_t>(title[i]);
    r[127] = 255;
    return r;
}

// audio must start at a frame header, as the result of MpegAudioBytes does. At most one frame is
// taken off.
std::vector<uint8_t> WithoutCarrier(std::vector<uint8_t> audio) {
    if (audio.size() < 4) return audio;
    const int64_t length = CMP3Info::FrameLengthOf(CMP3Info::HeaderValue(audio.data()));
    // The length tests come first, because IsReservoirCarrier is also given the data after the
    // first frame. A lone frame has none and is therefore kept.
    if (length > 0 && static_cast<size_t>(length) < audio.size() &&
        IsReservoirCarrier(audio.data(), length, audio.data() + length, static_cast<int64_t>(audio.size()) - length))
        audio.erase(audio.begin(), audio.begin() + length);
    return audio;
}

}  // namespace testsupport
