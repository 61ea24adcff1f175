/*
 * Builds repeatable test inputs and gets reference results for them from the command line tools
 * and libbz2. Each data generator seeds its own engine, so a failing case can be rerun from its
 * length and seed. Three of them append whole pieces until they reach the length and then trim,
 * while the planted one fills a buffer of the final size. The chunk splitter instead advances the
 * caller's engine, so successive calls give different sizes.
 */
#include "tests/Bz2Corpus.h"

#include "platform/CurlAndBzip2.h"

#include <stdexcept>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// The bytes that make a block's table of used bytes read `marker`: the 16-bit map of used
// groups of sixteen bytes, then one 16-bit map per used group. The first three 16-bit words
// of the table are the marker's; every other group it names gets all sixteen bytes.
std::vector<std::uint8_t> PlantedAlphabet(std::uint64_t marker) {
  // For a marker of 0x314159265359 the group word is 0x3141, which names groups 2, 3, 7, 9 and 15.
  // Group 2 takes the map 0x5926, whose first letter is byte 33, and group 3 takes 0x5359.
  const auto groups = static_cast<unsigned>(marker >> 32);
  const std::uint16_t maps[2] = {static_cast<std::uint16_t>(marker >> 16),
                                 static_cast<std::uint16_t>(marker)};
  std::vector<std::uint8_t> alphabet;
  unsigned used = 0;
  for (unsigned group = 0; group < 16; ++group) {
    if (((groups >> (15 - group)) & 1) == 0) continue;
    const unsigned map = used < 2 ? maps[used] : 0xFFFF;
    ++used;
    for (unsigned bit = 0; bit < 16; ++bit)
      if (((map >> (15 - bit)) & 1) != 0)
        alphabet.push_back(static_cast<std::uint8_t>(group * 16 + bit));
  }
  return alphabet;
}

const char* const Words[] = {"texture", "mesh", "sound", "level", "0x3f", "\n",
                             "weapon",  "npc",  "{",     "}",     "=",    "1.0"};

}  // namespace

std::string MixedData(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data;
  data.reserve(length);
  while (data.size() < length) {
    const std::size_t segment = 1000 + random() % 200000;
    switch (random() % 4) {
      case 0: {
        const std::size_t end = data.size() + segment;
        while (data.size() < end) {
          data += Words[random() % std::size(Words)];
          if (random() % 3 == 0) data += ' ';
        }
        break;
      }
      case 1:
        for (std::size_t i = 0; i < segment; ++i) data += static_cast<char>(random());
        break;
      // The run can be twenty times the segment length, so the final resize may cut off much more
      // than one segment.
      case 2: data.append(segment * (1 + random() % 20), static_cast<char>(random() % 3)); break;
      default:
        for (std::size_t i = 0; i < segment; ++i) data += static_cast<char>('a' + random() % 4);
        break;
    }
  }
  data.resize(length);
  return data;
}

std::string RunData(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data;
  // The last run starts below `length` and adds at most 99 bytes, so the spare room avoids a
  // reallocation.
  data.reserve(length + 255);
  while (data.size() < length) data.append(20 + random() % 80, static_cast<char>(random()));
  data.resize(length);
  return data;
}

std::string GameData(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data;
  data.reserve(length);
  while (data.size() < length) {
    const std::size_t end = data.size() + 65536;
    // Drawn once per segment, so all of it is of one kind: 7 in 20 words, 7 random bytes, 4
    // letters, 2 zeros.
    const unsigned kind = random() % 20;
    while (data.size() < end) {
      if (kind < 7) {
        data += Words[random() % std::size(Words)];
        data += static_cast<char>(' ' + random() % 3);
      } else if (kind < 14) {
        data += static_cast<char>(random());
      } else if (kind < 18) {
        data += static_cast<char>('a' + random() % 16);
      } else {
        data.append(end - data.size(), '\0');
      }
    }
  }
  data.resize(length);
  return data;
}

std::string PlantedData(std::size_t length, std::uint64_t marker, std::uint32_t seed) {
  const std::vector<std::uint8_t> alphabet = PlantedAlphabet(marker);
  std::mt19937 random(seed);
  // No letter twice in a row: a run of four would add its length byte to the table.
  std::string data(length, '\0');
  std::size_t previous = 0;
  for (char& byte : data) {
    // Steps 1 to size - 1 places round the alphabet, so it cannot land on the previous letter:
    // with 5 letters and previous 4, the results are 0 to 3. The alphabet needs at least two
    // letters, or the inner modulo divides by zero.
    const std::size_t letter = (previous + 1 + random() % (alphabet.size() - 1)) % alphabet.size();
    byte = static_cast<char>(alphabet[letter]);
    previous = letter;
  }
  return data;
}

std::string CompressWithTool(const std::string& command, const std::string& data) {
  TTempDir dir("bz2-corpus");
  const fs::path in = dir / "in";
  WriteText(in, data);
  return ShellOutput(command + " -c < '" + in.string() + "'");
}

TBz2Outcome DecodeWithLibbz2(const std::string& stream) {
  bz_stream state{};
  if (BZ2_bzDecompressInit(&state, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 init");
  TBz2Outcome outcome;
  std::vector<char> buffer(65536);
  state.next_in = const_cast<char*>(stream.data());
  state.avail_in = static_cast<unsigned>(stream.size());
  for (;;) {
    state.next_out = buffer.data();
    state.avail_out = static_cast<unsigned>(buffer.size());
    outcome.status = BZ2_bzDecompress(&state);
    outcome.output.append(buffer.data(), buffer.size() - state.avail_out);
    if (outcome.status != BZ_OK) break;
    // Spare output space shows that the decoder has nothing more to give, so a truncated stream
    // ends here with BZ_OK. With a full buffer, output may still be pending even though the input
    // is used up.
    if (state.avail_in == 0 && state.avail_out > 0) break;
  }
  outcome.consumed = stream.size() - state.avail_in;
  BZ2_bzDecompressEnd(&state);
  return outcome;
}

std::size_t RandomChunk(std::mt19937& random, std::size_t left) {
  std::size_t size = 0;
  switch (random() % 10) {
    case 0:
    case 1: size = 1; break;
    case 2:
    case 3:
    case 4: size = 1 + random() % 100; break;
    case 9: size = left; break;
    default: size = 1 + random() % 300000; break;
  }
  // The result is 0 only when `left` is 0, so a caller's loop always advances.
  return size < left ? size : left;
}
