// SPDX-License-Identifier: GPL-3.0-or-later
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

// A signal that keeps the bit reservoir busy, encoded with lame and lameArgs:
// a sine at gain dB (below full scale) under bursts of pink noise that start
// and stop every 0.3 s, so that quiet frames save bytes for loud ones.
bool MakeBusyMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs, int rate = 44100,
                 int channels = 2, double gainDb = -3.4);

// Dense music-like sound (a chord of plucked strings, bursts of white noise, a
// slow sawtooth) encoded with lame and lameArgs: at 320 kbit/s it fills its
// frames and keeps the bit reservoir full, as music does.
bool MakeDenseMp3(const std::string& path, double seconds, const std::vector<std::string>& lameArgs);

// A file decoded by mpg123 with its frames kept whole (--no-gapless): signed
// 16-bit samples, interleaved; args choose the channels ({"-0"}: the left
// channel only). Frame n of the stream gives the samples from n times its
// samples per frame on. Empty when mpg123 fails.
std::vector<int16_t> DecodeWithMpg123(const std::string& path, const std::vector<std::string>& args = {});

// A file as a gapless player plays it: signed 16-bit samples, interleaved,
// channels as in the file, decoded by mpg123 (which leaves out what a LAME tag
// says is delay and padding) or by ffmpeg (which does the same). Empty when
// the decoder fails.
enum class Decoder { kMpg123, kFfmpeg };
std::vector<int16_t> DecodeGapless(const std::string& path, Decoder decoder, int channels);

// Turns the Xing frame of a file that lame wrote into one without a LAME tag:
// its counts and table stay, its quality field and tag are gone. False when
// the file does not start with such a frame.
bool StripLameTag(const std::string& path);

// The largest absolute sample of a file as mpg123 decodes it in floating
// point, every channel (1.0 = full scale); -1 when mpg123 fails.
double DecodedPeak(const std::string& path);

// A long file made fast: the first frame of source (its Info frame) followed by
// all of its audio frames, times times over.
bool RepeatFrames(const std::string& source, const std::string& target, int times);

// The audio of a written file without the silent frame in front that carries
// the bit reservoir of its first frame, when it starts with one (a file that
// starts mid-stream: a trimmed head, a split part).
std::vector<uint8_t> WithoutCarrier(std::vector<uint8_t> audio);

// An ID3v2.3 tag of bodySize bytes (a padded TIT2 frame) and a 128-byte ID3v1 record.
std::vector<uint8_t> Id3v2Tag(int64_t bodySize);
std::vector<uint8_t> Id3v1Record(const std::string& title);

}  // namespace testsupport
