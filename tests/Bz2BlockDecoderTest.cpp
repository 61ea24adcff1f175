#include "platform/CurlAndBzip2.h"
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Units/Bz2BlockDecoder.h"
#include "Units/Bz2SequentialDecoder.h"
#include "Units/Bz2StreamCompressor.h"
#include "tests/Bz2Corpus.h"

namespace {

// A stream that follows the one under test in the same input, as in a batch reply.
const std::string NextStream = CompressWithTool("bzip2 -9", "the next file");

TBz2DecoderOptions SmallPool() { return TBz2DecoderOptions{4, 6}; }

// Feeds `stream` to a block decoder in random chunks until it ends, then says the input
// is over; what it gave, how it ended, and how many bytes it said the stream used.
TBz2Outcome DecodeInChunks(const std::string& stream, std::uint32_t seed,
                           const TBz2DecoderOptions& options = SmallPool()) {
  std::mt19937 random(seed);
  TBz2BlockDecoder decoder(options);
  TBz2Outcome outcome;
  const Bz2Sink sink = [&outcome](std::span<const char> bytes) {
    outcome.output.append(bytes.data(), bytes.size());
    return true;
  };
  const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t at = 0;
  TBz2Step step;
  while (at < stream.size()) {
    const std::size_t chunk = RandomChunk(random, stream.size() - at);
    step = decoder.Decode(data + at, chunk, sink);
    outcome.consumed += step.consumed;
    at += chunk;
    if (step.status != BZ_OK) break;
    EXPECT_EQ(step.consumed, chunk);
  }
  if (step.status == BZ_OK) step = decoder.Finish(sink);
  outcome.status = step.status;
  EXPECT_EQ(decoder.TotalOut(), outcome.output.size());
  return outcome;
}

// The block decoder's outcome is libbz2's: the same bytes, the same end, and at the stream
// end the same count of bytes used.
void ExpectParity(const std::string& stream, std::uint32_t seed, const std::string& what) {
  const TBz2Outcome expected = DecodeWithLibbz2(stream);
  const TBz2Outcome actual = DecodeInChunks(stream, seed);
  ASSERT_EQ(actual.status, expected.status) << what;
  ASSERT_EQ(actual.output.size(), expected.output.size()) << what;
  ASSERT_TRUE(actual.output == expected.output) << what;
  if (expected.status == BZ_STREAM_END) {
    EXPECT_EQ(actual.consumed, expected.consumed) << what;
  }
}

struct TCorpusCase {
  const char* what;
  const char* tool;  // empty: the stream compressor
  std::size_t length;
  int kind;  // 0 mixed, 1 planted block magic, 2 planted stream-end marker
};

// Streams of the two tools, at every block size, from empty to many blocks, with and without
// false matches in every block; each decoded whole and followed by another stream.
const TCorpusCase CorpusCases[] = {
    {"empty", "bzip2 -9", 0, 0},
    {"one byte", "bzip2 -9", 1, 0},
    {"tiny", "lbzip2 -9", 100, 0},
    {"one block", "bzip2 -9", 500000, 0},
    {"size 1, many blocks", "bzip2 -1", 1500000, 0},
    {"size 2", "bzip2 -2", 700000, 0},
    {"size 3", "lbzip2 -n 3 -3", 1000000, 0},
    {"size 4", "bzip2 -4", 900000, 0},
    {"size 5", "lbzip2 -n 2 -5", 1200000, 0},
    {"size 6", "bzip2 -6", 1300000, 0},
    {"size 7", "lbzip2 -n 4 -7", 1500000, 0},
    {"size 8", "bzip2 -8", 1700000, 0},
    {"size 9, runs and text", "lbzip2 -n 4 -9", 6000000, 0},
    {"size 9, the stream compressor", "", 4000000, 0},
    {"block magic planted in every block", "bzip2 -1", 450000, 1},
    {"stream end planted in every block", "lbzip2 -n 2 -1", 450000, 2},
};

class Bz2CorpusTest : public testing::TestWithParam<TCorpusCase> {};

TEST_P(Bz2CorpusTest, DecodesAsLibbz2Does) {
  const TCorpusCase& row = GetParam();
  const std::string data =
      row.kind == 0
          ? MixedData(row.length, 11)
          : PlantedData(row.length, row.kind == 1 ? Bz2BlockMagic : Bz2StreamEndMagic, 12);
  std::string stream;
  if (*row.tool != '\0') {
    stream = CompressWithTool(row.tool, data);
  } else {
    TBz2StreamCompressor compressor(
        [&stream](std::span<const char> bytes) { stream.append(bytes.data(), bytes.size()); });
    compressor.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    compressor.Finish();
  }
  ASSERT_EQ(DecodeWithLibbz2(stream).output, data);
  for (std::uint32_t seed = 0; seed < 3; ++seed) ExpectParity(stream + NextStream, seed, row.what);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Bz2CorpusTest, testing::ValuesIn(CorpusCases));

// A stream of several small blocks whose last blocks carry false matches: the first blocks
// are decoded in parallel, the rest through libbz2 from the middle of the stream.
TEST(Bz2BlockDecoder, FalseMatchLateInTheStream) {
  const std::string data =
      MixedData(600000, 5) + PlantedData(250000, Bz2BlockMagic, 6) + MixedData(300000, 7);
  ExpectParity(CompressWithTool("bzip2 -1", data) + NextStream, 1, "late false match");
}

// Damaged streams fail where libbz2 fails, with the same bytes before: cut short anywhere,
// and single bits flipped in the header, block headers, data, CRCs and the stream end.
TEST(Bz2BlockDecoder, DamagedStreamsFailAsLibbz2Does) {
  const std::string data = MixedData(1200000, 21);
  const std::string stream = CompressWithTool("bzip2 -1", data);
  std::mt19937 random(22);
  std::vector<std::size_t> cuts = {
      1, 3, 4, 5, 9, 10, 14, stream.size() - 10, stream.size() - 4, stream.size() - 1};
  for (int i = 0; i < 12; ++i) cuts.push_back(random() % stream.size());
  for (std::size_t cut : cuts)
    ExpectParity(stream.substr(0, cut), cut, "cut at " + std::to_string(cut));

  std::vector<std::uint64_t> flips = {3, 24, 31, 33, 50, 85, 100, 130};
  const std::uint64_t bits = stream.size() * 8;
  for (std::uint64_t tail = 1; tail <= 90; tail += 11) flips.push_back(bits - tail);
  for (int i = 0; i < 30; ++i) flips.push_back(random() % bits);
  for (std::uint64_t bit : flips) {
    std::string damaged = stream;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
    ExpectParity(damaged + NextStream, static_cast<std::uint32_t>(bit),
                 "bit " + std::to_string(bit) + " flipped");
  }
}

// Blocks that decode to many times their size hold more than their own share of output
// while the head block is written out; what they may hold together is bounded, from a single
// byte (every block waits for the caller) to more than they need, and damage in a later
// block still fails where libbz2 fails.
TEST(Bz2BlockDecoder, BlocksOfLongRunsShareTheirOutputBudget) {
  const std::string stream = CompressWithTool("bzip2 -1", RunData(24000000, 51));
  std::string damaged = stream;
  damaged[damaged.size() * 3 / 4] = static_cast<char>(damaged[damaged.size() * 3 / 4] ^ 0x10);
  for (const std::size_t budget : {std::size_t{1}, std::size_t{300000}, std::size_t{64} << 20}) {
    const TBz2DecoderOptions options{4, 8, budget};
    for (const auto& [what, input] : {std::pair{"whole", stream}, std::pair{"damaged", damaged}}) {
      const TBz2Outcome expected = DecodeWithLibbz2(input);
      const TBz2Outcome actual = DecodeInChunks(input, static_cast<std::uint32_t>(budget), options);
      EXPECT_EQ(actual.status, expected.status) << what << ", budget " << budget;
      EXPECT_TRUE(actual.output == expected.output) << what << ", budget " << budget;
    }
  }
}

// Not a bzip2 stream at all (a server's text page): refused at once, as libbz2 refuses it.
TEST(Bz2BlockDecoder, TextIsRefusedAtItsFirstByte) {
  TBz2BlockDecoder decoder(SmallPool());
  const std::string page = "<html>Not found</html>";
  const TBz2Step step = decoder.Decode(reinterpret_cast<const std::uint8_t*>(page.data()),
                                       page.size(), [](std::span<const char>) { return true; });
  EXPECT_EQ(step.status, BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(step.consumed, DecodeWithLibbz2(page).consumed);
}

// Each block handed over is recorded, and a decoder started at any record's end, given the
// bytes from there on, decodes the rest of the stream; so does libbz2 through the bridge.
TEST(Bz2BlockDecoder, ResumesAfterAnyRecordedBlock) {
  const std::string data = MixedData(1100000, 31);
  const std::string stream = CompressWithTool("bzip2 -2", data);
  std::vector<TBz2BlockRecord> records;
  {
    TBz2BlockDecoder decoder(SmallPool());
    decoder.OnBlock([&records](const TBz2BlockRecord& record) { records.push_back(record); });
    std::string output;
    const TBz2Step step = decoder.Decode(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                         stream.size(), [&output](std::span<const char> bytes) {
                                           output.append(bytes.data(), bytes.size());
                                           return true;
                                         });
    ASSERT_EQ(step.status, BZ_STREAM_END);
    ASSERT_EQ(output, data);
    EXPECT_EQ(decoder.BlockSize100k(), 2);
    EXPECT_EQ(decoder.TotalIn(), stream.size());
  }
  ASSERT_GE(records.size(), 4u);
  std::uint64_t decoded = 0;
  for (const TBz2BlockRecord& record : records) {
    decoded += record.decodedLength;
    const TBz2ResumePoint resume{record.endBitOffset, 2, record.combinedCrc};
    const std::string rest = stream.substr(record.endBitOffset / 8) + NextStream;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    std::string parallel;
    std::string sequential;
    TBz2BlockDecoder blockDecoder(resume, SmallPool());
    TBz2SequentialDecoder libbz2(resume, decoded, 0);
    const TBz2Step a =
        blockDecoder.Decode(bytes, rest.size(), [&parallel](std::span<const char> b) {
          parallel.append(b.data(), b.size());
          return true;
        });
    const TBz2Step b = libbz2.Decode(bytes, rest.size(), [&sequential](std::span<const char> s) {
      sequential.append(s.data(), s.size());
      return true;
    });
    EXPECT_EQ(a.status, BZ_STREAM_END);
    EXPECT_EQ(b.status, BZ_STREAM_END);
    EXPECT_EQ(a.consumed, stream.size() - record.endBitOffset / 8);
    EXPECT_EQ(b.consumed, a.consumed);
    EXPECT_TRUE(parallel == data.substr(decoded));
    EXPECT_TRUE(sequential == data.substr(decoded));

    // A wrong combined CRC so far is caught at the stream end, after the same bytes.
    TBz2BlockDecoder wrong(TBz2ResumePoint{record.endBitOffset, 2, record.combinedCrc ^ 1},
                           SmallPool());
    std::string wrongOutput;
    const TBz2Step c = wrong.Decode(bytes, rest.size(), [&wrongOutput](std::span<const char> w) {
      wrongOutput.append(w.data(), w.size());
      return true;
    });
    EXPECT_EQ(c.status, BZ_DATA_ERROR);
    EXPECT_TRUE(wrongOutput == parallel);
  }
  EXPECT_EQ(decoded, data.size());
}

// A sink that refuses data stops the stream; nothing more is taken.
TEST(Bz2BlockDecoder, SinkStopsTheStream) {
  const std::string stream = CompressWithTool("bzip2 -1", MixedData(800000, 41));
  TBz2BlockDecoder decoder(SmallPool());
  std::size_t calls = 0;
  const Bz2Sink sink = [&calls](std::span<const char>) { return ++calls < 3; };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  TBz2Step step = decoder.Decode(bytes, stream.size(), sink);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(calls, 3u);
  step = decoder.Decode(bytes, stream.size(), sink);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(step.consumed, 0u);
  EXPECT_EQ(calls, 3u);
}

}  // namespace
