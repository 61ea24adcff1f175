#include <gtest/gtest.h>

#include "Units/TransferTexts.h"

namespace {

TEST(TransferTexts, DownloadSize) {
  struct Case {
    std::uint64_t received;
    std::uint64_t expected;
    const char16_t* text;
  };
  const Case cases[] = {
      {12400000, 340000000, u"12 MB of 340 MB (3%)"},          // the worked example
      {1000000000, 1000000000, u"1000 MB of 1000 MB (100%)"},  // the last amount shown in MB
      {1000000001, 2500000000, u"1.0 GB of 2.5 GB (40%)"},     // the first shown in GB
      {0, 0, u"0 MB of 0 MB (100%)"},                          // nothing expected: no division
      {500, 0, u"0 MB of 0 MB (100%)"},
      {5000000000, 5000000000, u"5.0 GB of 5.0 GB (100%)"},  // beyond 32 bits
  };
  for (const auto& c : cases)
    EXPECT_EQ(DownloadSizeText(c.received, c.expected), c.text) << c.received << " " << c.expected;
}

TEST(TransferTexts, ManifestSize) {
  EXPECT_EQ(ManifestSizeText(1234567, 9876543), u"1.2 MB of 9.9 MB");
  EXPECT_EQ(ManifestSizeText(10, 0), u"0.0 MB of 0.0 MB");
}

TEST(TransferTexts, Speed) {
  struct Case {
    double speed;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"0 B/s"},
      {999, u"999 B/s"},
      {999.6, u"1000 B/s"},  // still below 1000: bytes, rounded by the format
      {1000, u"1 KB/s"},     // exactly 1000 bytes per second
      {999999, u"1000 KB/s"},
      {1000000, u"1.0 MB/s"},
      {12345678, u"12.3 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedText(c.speed), c.text) << c.speed;
}

TEST(TransferTexts, SpeedNeedsElapsedTime) {
  double speed = -1;
  EXPECT_TRUE(TransferSpeed(3000, 2000000000, 1000000000, speed));
  EXPECT_DOUBLE_EQ(speed, 1500);
  speed = -1;
  EXPECT_FALSE(TransferSpeed(3000, 0, 1000000000, speed));  // no time passed
  EXPECT_FALSE(TransferSpeed(3000, -5, 1000000000, speed));
  EXPECT_FALSE(TransferSpeed(3000, 5, 0, speed));
  EXPECT_EQ(speed, -1);
}

}  // namespace
