/*
 * Writes the fixtures the audio tests play: a temporary directory deleted with its contents, sound
 * files written with libsndfile from a per-frame signal function, raw byte I/O, seeded
 * pseudo-random bytes, and tiny tracker modules built byte by byte. The XM, S3M and IT builders
 * append little-endian fields through ModuleWriter. Where a header points forward, they write
 * zeros first, remember the offset, and patch it with Put16 or Put32 once the target's position is
 * known. BuildModule picks the builder by format; for MOD it patches the first sample's volume
 * into BuildMod's output.
 */
#include "audio/fixtures.h"

#include <sndfile.h>
#include <unistd.h>
#include <algorithm>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace moxvale::playback::audio::testing {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer; on
  // success it holds the created directory's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "moxvale-audio-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteSound(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                const Signal& signal) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // With a null handle, sf_strerror reports the error of the last failed sf_open.
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  }
  // Samples are interleaved: channel c of frame i sits at i * channels + c, so the right channel
  // of stereo frame 3 is at index 7.
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<std::size_t>(i * channels + c)] = signal(i, c);
    }
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) {
    // A linear congruential step, wrapping mod 2^32 through unsigned arithmetic. The top byte is
    // kept because the low bits of such a generator repeat with short periods. The same seed
    // always gives the same bytes.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return bytes;
}

std::vector<unsigned char> Head(const std::vector<unsigned char>& bytes, std::size_t size) {
  // min clamps the end, so a size past the end returns a copy of every byte, and size 0 returns an
  // empty vector.
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

std::vector<unsigned char> BuildMod(int rows) {
  constexpr int kSampleWords = 16;
  std::vector<unsigned char> mod(20, 0);  // title
  auto put16 = [&mod](int value) {
    mod.push_back(static_cast<unsigned char>(value >> 8));
    mod.push_back(static_cast<unsigned char>(value & 0xFF));
  };
  // Each of the 31 sample headers is 30 bytes; only the first is used, and unused ones keep a loop
  // length of 1.
  for (int s = 0; s < 31; ++s) {
    mod.insert(mod.end(), 22, 0);  // name
    const bool used = s == 0;
    put16(used ? kSampleWords : 0);  // length in words
    mod.push_back(0);                // finetune
    mod.push_back(used ? 64 : 0);    // volume
    put16(0);                        // loop start
    put16(used ? kSampleWords : 1);  // loop length: the whole sample
  }
  mod.push_back(1);    // one order
  mod.push_back(127);  // restart byte
  // The 128-byte order table is all zeros, so order 0 plays pattern 0.
  mod.insert(mod.end(), 128, 0);
  for (char c : std::string("M.K.")) {
    mod.push_back(static_cast<unsigned char>(c));
  }
  // One pattern is 64 rows of 4 channels of 4 bytes, 1,024 bytes in all.
  std::vector<unsigned char> pattern(64 * 4 * 4, 0);
  // Returns the start of a 4-byte cell; row 2, channel 1 begins at (2 * 4 + 1) * 4 = 36.
  auto cell = [&pattern](int row, int channel) { return pattern.begin() + (row * 4 + channel) * 4; };
  // Row 0: sample 1 at period 428 on channel 0, speed 1 on channel 1.
  auto note = cell(0, 0);
  note[0] = 0x01;  // period high nibble 1 (428 = 0x1AC)
  note[1] = 0xAC;
  note[2] = 0x10;  // sample 1
  auto speed = cell(0, 1);
  speed[2] = 0x0F;
  speed[3] = 0x01;
  // Pattern break on the last row: with one order, the song ends there.
  auto brk = cell(rows - 1, 1);
  brk[2] = 0x0D;
  mod.insert(mod.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < kSampleWords * 2; ++i) {
    // 32 bytes, 16 words: 16 bytes of 0x60, then 16 of 0xA0, which is -96 as signed.
    mod.push_back(i < kSampleWords ? 0x60 : 0xA0);  // square wave, signed 8-bit
  }
  return mod;
}

namespace {

// Little-endian fields appended to a module under construction.
struct ModuleWriter {
  std::vector<unsigned char> bytes;
  void U8(int value) { bytes.push_back(static_cast<unsigned char>(value)); }
  void U16(int value) {
    U8(value & 0xFF);
    U8((value >> 8) & 0xFF);
  }
  void U32(std::uint32_t value) {
    U16(static_cast<int>(value & 0xFFFF));
    U16(static_cast<int>(value >> 16));
  }
  void Text(const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      U8(i < text.size() ? text[i] : 0);
    }
  }
  void Zeros(std::size_t size) { bytes.insert(bytes.end(), size, 0); }
  // Zero bytes up to the next multiple: at size 37 with multiple 16, (16 - 5) % 16 = 11 zeros
  // reach 48; at 48, nothing is added.
  void PadTo(std::size_t multiple) { Zeros((multiple - bytes.size() % multiple) % multiple); }
  // Overwrites two bytes that already exist, so at + 1 must be below bytes.size().
  void Put16(std::size_t at, std::size_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  }
  void Put32(std::size_t at, std::size_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
  }
};

// A square wave in signed 8-bit samples, a period of 32.
signed char Square(int i) {
  // The first 16 samples of every 32 are 0x60, the other 16 are -0x60.
  return i % 32 < 16 ? 0x60 : -0x60;
}

std::vector<unsigned char> BuildXm(int rows, int sampleBytes, int volume) {
  ModuleWriter m;
  m.Text("Extended Module: ", 17);
  m.Text("square", 20);
  m.U8(0x1A);
  m.Text("moxvale2 tests", 20);
  m.U16(0x0104);
  // The header size counts from this field: 20 bytes of fields plus the 256-byte order table.
  m.U32(20 + 256);  // header size from here
  m.U16(1);         // song length
  m.U16(0);         // restart
  m.U16(4);         // channels
  m.U16(1);         // patterns
  m.U16(1);         // instruments
  m.U16(1);         // linear frequencies
  m.U16(1);         // speed
  m.U16(125);       // tempo
  m.Zeros(256);     // order 0 plays pattern 0
  // The pattern: a note with instrument 1 on row 0, a pattern break on the last row.
  ModuleWriter data;
  for (int row = 0; row < rows; ++row) {
    for (int channel = 0; channel < 4; ++channel) {
      if (row == 0 && channel == 0) {
        // An unpacked five-byte cell: note 49, instrument 1, then no volume, effect or parameter.
        for (int b : {49, 1, 0, 0, 0}) {
          data.U8(b);
        }
      } else if (row == rows - 1 && channel == 1) {
        // Flag 0x80 marks a packed cell, and 0x08 and 0x10 say an effect type and a parameter
        // follow; effect 0x0D with parameter 0 breaks to row 0.
        data.U8(0x80 | 0x08 | 0x10);  // effect and parameter follow
        data.U8(0x0D);
        data.U8(0);
      } else {
        // An empty packed cell takes one byte.
        data.U8(0x80);
      }
    }
  }
  // The pattern header: its length of 9, packing type 0, the row count, then the packed data size.
  m.U32(9);
  m.U8(0);
  m.U16(rows);
  m.U16(static_cast<int>(data.bytes.size()));
  m.bytes.insert(m.bytes.end(), data.bytes.begin(), data.bytes.end());
  // The instrument: one sample, no envelopes.
  m.U32(263);
  m.Text("square", 22);
  m.U8(0);
  m.U16(1);
  m.U32(40);
  // Fills the rest of the 263-byte instrument header; 4 + 22 + 1 + 2 + 4 = 33 bytes of it are
  // written above.
  m.Zeros(263 - 33);
  m.U32(static_cast<std::uint32_t>(sampleBytes));
  m.U32(0);
  m.U32(static_cast<std::uint32_t>(sampleBytes));  // looped whole
  m.U8(volume);
  m.U8(0);
  m.U8(1);  // forward loop, 8-bit
  m.U8(0x80);
  m.U8(0);
  m.U8(0);
  m.Text("square", 22);
  // Sample data is stored as differences.
  signed char previous = 0;
  for (int i = 0; i < sampleBytes; ++i) {
    // Delta encoding wraps mod 256: at i = 16, -0x60 - 0x60 = -0xC0, stored as 0x40.
    m.U8(static_cast<unsigned char>(Square(i) - previous));
    previous = Square(i);
  }
  return m.bytes;
}

std::vector<unsigned char> BuildS3m(int rows, int sampleBytes, int volume) {
  ModuleWriter m;
  m.Text("square", 28);
  m.U8(0x1A);
  m.U8(16);  // module
  m.Zeros(2);
  m.U16(2);  // orders
  m.U16(1);  // instruments
  m.U16(1);  // patterns
  m.U16(0);
  m.U16(0x1320);
  m.U16(2);  // unsigned samples
  m.Text("SCRM", 4);
  for (int b : {64, 1, 125, 0xB0, 0, 0}) {  // volumes, speed 1, tempo 125, stereo
    m.U8(b);
  }
  m.Zeros(10);
  for (int channel = 0; channel < 32; ++channel) {
    // Channels 0 to 3 are enabled, with settings 0, 8, 0, 8; the other 28 are 0xFF, disabled.
    m.U8(channel < 4 ? (channel % 2) * 8 : 0xFF);
  }
  m.U8(0);     // order 0: pattern 0
  m.U8(0xFF);  // end of song
  // Two parapointers, for the instrument and for the pattern, are patched at the end.
  const std::size_t pointers = m.bytes.size();
  m.Zeros(4);
  // S3M parapointers count 16-byte paragraphs, so every target starts on a multiple of 16.
  m.PadTo(16);
  const std::size_t instrument = m.bytes.size();
  m.U8(1);  // sampled instrument
  m.Text("square", 12);
  // Three bytes: one high byte, then a 16-bit low word, both patched at the end.
  m.Zeros(3);  // data pointer, set below
  m.U32(static_cast<std::uint32_t>(sampleBytes));
  m.U32(0);
  m.U32(static_cast<std::uint32_t>(sampleBytes));
  m.U8(volume);
  m.U8(0);
  m.U8(0);
  m.U8(1);  // looped
  m.U32(8363);
  m.Zeros(12);
  m.Text("square", 28);
  m.Text("SCRS", 4);
  m.PadTo(16);
  const std::size_t pattern = m.bytes.size();
  m.U16(0);  // length, set below
  for (int row = 0; row < 64; ++row) {
    if (row == 0) {
      for (int b : {0x20, 0x40, 1}) {  // channel 0: note C-4, instrument 1
        m.U8(b);
      }
    }
    if (row == rows - 1) {
      for (int b : {0x81, 3, 0}) {  // channel 1: pattern break
        m.U8(b);
      }
    }
    // A zero byte ends each row, so all 64 rows are written whatever rows is.
    m.U8(0);
  }
  // The S3M pattern length includes its own two length bytes.
  m.Put16(pattern, m.bytes.size() - pattern);
  m.PadTo(16);
  const std::size_t sample = m.bytes.size();
  for (int i = 0; i < sampleBytes; ++i) {
    // Adding 128 makes the square wave unsigned: 0x60 becomes 224, -0x60 becomes 32.
    m.U8(Square(i) + 128);
  }
  m.Put16(pointers, instrument / 16);
  m.Put16(pointers + 2, pattern / 16);
  // A sample at byte 1,024 is paragraph 64: high byte 0, low word 64.
  m.bytes[instrument + 13] = static_cast<unsigned char>(sample / 16 >> 16);
  m.Put16(instrument + 14, sample / 16 & 0xFFFF);
  return m.bytes;
}

std::vector<unsigned char> BuildIt(int rows, int sampleBytes, int volume) {
  ModuleWriter m;
  m.Text("IMPM", 4);
  m.Text("square", 26);
  m.U16(0x1004);
  m.U16(2);  // orders
  m.U16(0);  // instruments
  m.U16(1);  // samples
  m.U16(1);  // patterns
  m.U16(0x0214);
  m.U16(0x0200);
  m.U16(1);  // stereo, sample mode
  m.U16(0);
  for (int b : {128, 48, 1, 125, 128, 0}) {  // volumes, speed 1, tempo 125
    m.U8(b);
  }
  m.U16(0);
  m.U32(0);
  m.U32(0);
  for (int channel = 0; channel < 64; ++channel) {
    // Pan 32 is centre; 0xA0 adds the 128 flag that disables the channel.
    m.U8(channel < 4 ? 32 : 0xA0);
  }
  for (int channel = 0; channel < 64; ++channel) {
    m.U8(64);
  }
  m.U8(0);
  m.U8(0xFF);
  // IT offsets are absolute bytes: one for the sample header, one for the pattern.
  const std::size_t offsets = m.bytes.size();
  m.Zeros(8);
  const std::size_t header = m.bytes.size();
  m.Text("IMPS", 4);
  m.Text("square", 12);
  m.U8(0);
  m.U8(64);
  m.U8(1 | 16);  // data, looped
  m.U8(volume);
  m.Text("square", 26);
  m.U8(1);  // signed
  m.U8(0);
  m.U32(static_cast<std::uint32_t>(sampleBytes));
  m.U32(0);
  m.U32(static_cast<std::uint32_t>(sampleBytes));
  m.U32(8363);
  m.U32(0);
  m.U32(0);
  m.U32(0);  // data pointer, set below
  m.U32(0);
  const std::size_t pattern = m.bytes.size();
  m.U16(0);  // length, set below
  m.U16(64);
  m.Zeros(4);
  for (int row = 0; row < 64; ++row) {
    if (row == 0) {
      for (int b : {0x81, 0x03, 60, 1}) {  // channel 1: note C-5, sample 1
        m.U8(b);
      }
    }
    if (row == rows - 1) {
      for (int b : {0x82, 0x08, 3, 0}) {  // channel 2: pattern break
        m.U8(b);
      }
    }
    m.U8(0);
  }
  // The stored length leaves out the pattern's 8-byte header of length, row count and 4 reserved
  // bytes.
  m.Put16(pattern, m.bytes.size() - pattern - 8);
  const std::size_t sample = m.bytes.size();
  for (int i = 0; i < sampleBytes; ++i) {
    m.U8(static_cast<unsigned char>(Square(i)));
  }
  m.Put32(offsets, header);
  m.Put32(offsets + 4, pattern);
  // The data pointer is at offset 0x48 = 72 in the sample header: 4 + 12 + 4 + 26 + 2 bytes of
  // fields, then six 4-byte fields before it.
  m.Put32(header + 0x48, sample);
  return m.bytes;
}

}  // namespace

std::vector<unsigned char> BuildModule(ModuleFormat format, int rows, int sampleBytes, int volume) {
  switch (format) {
    case ModuleFormat::Mod: {
      std::vector<unsigned char> mod = BuildMod(rows);
      // Offset 45 is the first sample's volume byte: 20 of title, 22 of name, 2 of length, 1 of
      // finetune.
      mod[20 + 25] = static_cast<unsigned char>(volume);
      return mod;
    }
    case ModuleFormat::Xm:
      return BuildXm(rows, sampleBytes, volume);
    case ModuleFormat::S3m:
      return BuildS3m(rows, sampleBytes, volume);
    case ModuleFormat::It:
      return BuildIt(rows, sampleBytes, volume);
  }
  // Reached only for a value outside the enum, which gives an empty module.
  return {};
}

}  // namespace moxvale::playback::audio::testing
