#include "Units/Bz2Compress.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>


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
    WriteText(path, stream);
    EXPECT_EQ(ShellOutput("bzip2 -dc < '" + path.string() + "'"), input);
  }
}

}  // namespace
