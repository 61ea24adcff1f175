// The bzip2 block codec beside its peers, in one run, interleaved round by round:
//   decoding: a 200 MiB file of mixed game-like data, and one of long runs (blocks that decode
//             to tens of times their size), each as a single stream read in 16 KiB chunks
//             (as libcurl hands them over) through the block decoder and written to a file,
//             beside `bzip2 -dc` and `lbzip2 -dc -n 8` writing the same file;
//   publish:  the real `publish` of a game folder holding that file, beside single-core
//             `bzip2 -9`; the published stream is checked with `bzip2 -t`.
//
//   build/bench/bz2_bench [workers]     workers of the decoder (default 8, as lbzip2 -n 8)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Units/Bz2BlockDecoder.h"
#include "Units/Bz2StreamCompressor.h"
#include "bench/BenchTiming.h"
#include "tests/Bz2Corpus.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr std::size_t FileBytes = 200u << 20;
constexpr int Rounds = 3;

// The block decoder as the stream writer will drive it: chunks in, decoded bytes written out.
void DecodeFile(const fs::path& from, const fs::path& to, unsigned workers) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::exit(1);
  TBz2BlockDecoder decoder(TBz2DecoderOptions{workers, 0});
  const Bz2Sink sink = [out](std::span<const char> bytes) {
    return ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  std::vector<std::uint8_t> chunk(16384);
  TBz2Step step;
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n <= 0) break;
    step = decoder.Decode(chunk.data(), static_cast<std::size_t>(n), sink);
    if (step.status != 0) break;
  }
  ::close(in);
  ::close(out);
  if (step.status != 4) {
    std::fprintf(stderr, "bz2_bench: the decoder ended with %d\n", step.status);
    std::exit(1);
  }
}

std::string Q(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const unsigned workers = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 8;
  TTempDir temp("bz2-bench");
  const fs::path game = temp / "game";
  fs::create_directories(game);
  const fs::path plain = game / "data.pak";
  const fs::path packed = temp / "data.pak.bz2";
  const fs::path out = temp / "out";
  for (const bool runs : {false, true}) {
    const char* const what = runs ? "200 MiB of long runs" : "200 MiB mixed file";
    {
      const std::string data = runs ? RunData(FileBytes, 2025) : GameData(FileBytes, 2024);
      WriteText(runs ? temp / "runs" : plain, data);
      std::string stream;
      TBz2StreamCompressor compressor(
          [&stream](std::span<const char> bytes) { stream.append(bytes.data(), bytes.size()); });
      compressor.Write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      compressor.Finish();
      WriteText(packed, stream);
      std::printf("%s: %.1f MB as one bzip2 stream (block size 9)\n", what,
                  static_cast<double>(stream.size()) / 1e6);
    }
    const std::string expectedMd5 =
        ShellOutput("md5sum < " + Q(runs ? temp / "runs" : plain)).substr(0, 32);
    std::vector<double> ours, bzip2, lbzip2;
    for (int round = 0; round < Rounds; ++round) {
      ours.push_back(Seconds([&] { DecodeFile(packed, out, workers); }));
      if (ShellOutput("md5sum < " + Q(out)).substr(0, 32) != expectedMd5) return 1;
      bzip2.push_back(Seconds([&] { Shell("bzip2 -dc " + Q(packed) + " > " + Q(out)); }));
      lbzip2.push_back(Seconds([&] { Shell("lbzip2 -dc -n 8 " + Q(packed) + " > " + Q(out)); }));
    }
    std::printf(
        "decode %s: block decoder (%u workers) %.2f s, bzip2 -dc %.2f s, lbzip2 -dc -n 8 %.2f s\n",
        what, workers, Median(ours), Median(bzip2), Median(lbzip2));
    std::printf("decode %s: %.2fx bzip2 -dc (target 6), %.2fx lbzip2 -n 8 (target 0.8)\n", what,
                Median(bzip2) / Median(ours), Median(lbzip2) / Median(ours));
  }
  fs::remove(temp / "runs");

  const fs::path publish = PUBLISH_PATH;
  const fs::path tree = temp / "tree";
  std::vector<double> published, single;
  for (int round = 0; round < 2; ++round) {
    published.push_back(Seconds([&] {
      Shell(Q(publish) + " --force --quiet " + Q(game) + " " + Q(tree) + " > /dev/null");
    }));
    single.push_back(Seconds([&] { Shell("bzip2 -9 -c " + Q(plain) + " > " + Q(out)); }));
  }
  Shell("bzip2 -t " + Q(tree / "data.pak.bz2"));
  std::printf("publish: %.2f s, bzip2 -9 %.2f s: %.2fx (target 5); bzip2 -t accepts the stream\n",
              Median(published), Median(single), Median(single) / Median(published));
  return 0;
}
