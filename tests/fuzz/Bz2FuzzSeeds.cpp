// Writes the fuzzer's first inputs into the folder given: two split bytes and a bzip2 stream
// of small data, at several block sizes, made with libbz2.

#include "platform/CurlAndBzip2.h"

#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  int written = 0;
  for (int size100k = 1; size100k <= 9; size100k += 4) {
    // Up to several blocks that still compress into a few kilobytes: long runs, some noise.
    for (unsigned length : {0u, 1u, 50u, 3000u, 210000u}) {
      std::string data(length, '\0');
      std::uint32_t state = length + size100k;
      for (std::size_t i = 0; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<char>(i % 20000 < 20 ? state >> 24 : 'a' + (i / 7000) % 3);
      }
      std::vector<char> stream(length + length / 100 + 600);
      unsigned streamLength = static_cast<unsigned>(stream.size());
      if (BZ2_bzBuffToBuffCompress(stream.data(), &streamLength, data.data(), length, size100k, 0,
                                   0) != BZ_OK)
        return 1;
      std::ofstream out(folder + "/seed" + std::to_string(written++), std::ios::binary);
      out.put(static_cast<char>(written));
      out.put(static_cast<char>(size100k));
      out.write(stream.data(), streamLength);
    }
  }
  return 0;
}
