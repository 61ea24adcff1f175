#include "Units/Bz2Compress.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The bzip2 tool decompresses what the function makes, for inputs up to the bound's worst
// case (incompressible bytes).
TEST(Bz2Compress, TheToolReadsItBack) {
  TTempDir dir("bz2-compress");
  std::string random(300000, '\0');
  std::uint32_t state = 7;
  for (auto& byte : random) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  for (const std::string& input : {std::string(), std::string("a\\b.txt.bz2*c.bz2"), random}) {
    const std::string stream = Bz2Compress(input.data(), input.size(), 9, 0, 0);
    ASSERT_EQ(stream.substr(0, 4), "BZh9");
    const auto path = dir.Path() / "in.bz2";
    std::ofstream(path, std::ios::binary) << stream;
    const std::string command = "bzip2 -dc < '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(output, input);
  }
}

}  // namespace
