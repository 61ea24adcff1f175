#include <gtest/gtest.h>

#include <random>

#include "Units/Bz2StreamCompressor.h"
#include "tests/Bz2Corpus.h"
#include "tests/support/TestSupport.h"

namespace {

std::string CompressInChunks(const std::string& data, const TBz2CompressorOptions& options,
                             std::uint32_t seed) {
  std::string stream;
  TBz2StreamCompressor compressor(
      [&stream](std::span<const char> bytes) { stream.append(bytes.data(), bytes.size()); },
      options);
  std::mt19937 random(seed);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t chunk = RandomChunk(random, data.size() - at);
    compressor.Write(bytes + at, chunk);
    at += chunk;
  }
  compressor.Finish();
  return stream;
}

// Inputs whose block ends fall on every kind of byte libbz2 distinguishes: no runs, runs of
// one byte of every length, runs of 255 and more, runs cut by the end of a block.
std::string RunsData(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data;
  while (data.size() < length) data.append(1 + random() % 300, static_cast<char>(random() % 5));
  data.resize(length);
  return data;
}

struct TCompressCase {
  const char* what;
  int blockSize100k;
  std::string (*make)(std::size_t, std::uint32_t);
  std::size_t length;
};

const TCompressCase CompressCases[] = {
    {"empty", 9, MixedData, 0},
    {"one byte", 9, MixedData, 1},
    {"one block", 9, MixedData, 300000},
    {"many blocks of size 1", 1, MixedData, 2500000},
    {"runs across block ends, size 1", 1, RunsData, 3000000},
    {"runs across block ends, size 9", 9, RunsData, 20000000},
    {"mixed, size 9", 9, MixedData, 4000000},
    {"size 5", 5, MixedData, 1500000},
};

class Bz2StreamCompressorTest : public testing::TestWithParam<TCompressCase> {};

// The stream is byte for byte the bzip2 tool's at the same block size, whatever the split
// and the number of workers; `bzip2 -t` accepts it and `bzip2 -dc` gives the input back.
TEST_P(Bz2StreamCompressorTest, MakesTheToolsStream) {
  const TCompressCase& row = GetParam();
  const std::string data = row.make(row.length, 7);
  const std::string expected =
      CompressWithTool("bzip2 -" + std::to_string(row.blockSize100k), data);
  for (unsigned workers : {1u, 3u, 8u}) {
    const std::string stream =
        CompressInChunks(data, TBz2CompressorOptions{row.blockSize100k, 0, workers, 0}, workers);
    ASSERT_EQ(stream.size(), expected.size()) << row.what << ", " << workers << " workers";
    ASSERT_TRUE(stream == expected) << row.what << ", " << workers << " workers";
  }
  TTempDir dir("bz2-compressor");
  WriteText(dir / "stream.bz2", expected);
  EXPECT_EQ(ShellOutput("bzip2 -t '" + (dir / "stream.bz2").string() + "' 2>&1 && echo ok"),
            "ok\n");
  EXPECT_TRUE(ShellOutput("bzip2 -dc '" + (dir / "stream.bz2").string() + "'") == data);
}

INSTANTIATE_TEST_SUITE_P(Cases, Bz2StreamCompressorTest, testing::ValuesIn(CompressCases));

}  // namespace
