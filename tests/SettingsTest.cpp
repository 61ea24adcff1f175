/*
 * Checks how the launcher's settings are decoded from a resource of six counted UTF-16LE texts,
 * and what a short or absent resource leads to. Most tests build plain bytes, scramble them and
 * decode the result, so the expected values come out only if the decoder undoes the scrambling.
 * The field reader is also tried directly on unscrambled bytes, to check where it leaves its
 * cursor. The last test looks for a real resource and uses the global AppSettings, which it resets
 * first.
 */
#include "Units/Settings.h"
#include "Units/SettingsKey.h"
#include "support/TestSupport.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Plain resource content: each text as a u16 count and its UTF-16LE units.
std::vector<std::uint8_t> Plain(const std::vector<UnicodeString>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const UnicodeString& text : texts) {
    // The count is in UTF-16 units, not bytes, low byte first; a character outside the basic plane
    // counts as two. Only 16 bits are kept, so a text may have at most 65535 units.
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    for (char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  return bytes;
}

// ScrambleSettings works in place, so the parameter is taken by value and the caller's plain bytes
// stay as they were.
std::vector<std::uint8_t> Stored(std::vector<std::uint8_t> plain) {
  ScrambleSettings(plain);
  return plain;
}

// Decodes from a heap block of exactly the resource's size, so a read past it is caught by
// AddressSanitizer.
Settings Decode(const std::vector<std::uint8_t>& stored) {
  // The block is freed on return, so the Settings handed back must own its texts. An empty
  // resource still gets a valid pointer, with length 0.
  const auto exact = std::make_unique<std::uint8_t[]>(stored.size());
  std::copy(stored.begin(), stored.end(), exact.get());
  return Settings::FromResourceBytes({exact.get(), stored.size()}, 2.5);
}

}  // namespace

TEST(Settings, DecodesSixTextsInOrderAndIgnoresTrailingBytes) {
  auto plain = Plain({u"extra", u"https://h/\u00fcpd/", u"G\u00e4me \u0639\U0001F600", u"0", u"x",
                      u"bin\\game.exe"});
  // Read as a seventh field these bytes would claim 65535 units; decoding has to stop after the
  // sixth text.
  plain.insert(plain.end(), {0xFF, 0xFF, 0x01});
  const Settings s = Decode(Stored(plain));
  EXPECT_EQ(s.extraText, u"extra");
  EXPECT_EQ(s.baseUrl, u"https://h/\u00fcpd/");
  EXPECT_EQ(s.shortcutName, u"G\u00e4me \u0639\U0001F600");
  EXPECT_FALSE(s.skipShortcut);
  EXPECT_TRUE(s.spareSwitch);
  EXPECT_EQ(s.gamePath, u"bin\\game.exe");
  EXPECT_EQ(s.storedTimestamp, 2.5);
}

// The text is compared as a whole, with no trimming and no reading as a number: "00" and " 0" are
// true. Empty is true as well, which decides what a missing switch means in the next test.
TEST(Settings, SwitchIsFalseOnlyForExactlyZero) {
  const struct {
    UnicodeString text;
    bool expected;
  } cases[] = {
      {u"0", false}, {u"1", true}, {u"", true}, {u"00", true}, {u" 0", true}, {u"0 ", true},
  };
  for (const auto& c : cases) {
    // The same text goes into the fourth and fifth places, so one decode checks both switches.
    const Settings s = Decode(Stored(Plain({u"", u"", u"", c.text, c.text, u""})));
    EXPECT_EQ(s.skipShortcut, c.expected) << UnicodeToUtf8(c.text);
    EXPECT_EQ(s.spareSwitch, c.expected) << UnicodeToUtf8(c.text);
  }
}

TEST(Settings, ResourceThatEndsEarlyReadsMissingTextsAsEmpty) {
  const auto full = Plain({u"ab", u"http://h/", u"Name", u"0", u"0", u"g.exe"});
  // "http://h/" ends at byte 6 + 2 + 18 = 26.
  auto farPast = Plain({u"ab", u"x"});
  farPast.insert(farPast.end(), {0xFF, 0xFF, 'z', 0});  // text 3 claims 65535 units
  const struct {
    const char* what;
    std::vector<std::uint8_t> plain;
    UnicodeString extra, baseUrl, shortcut, gamePath;
    bool skip;
  } cases[] = {
      {"empty resource", {}, u"", u"", u"", u"", true},
      {"one byte of a count", {0x02}, u"", u"", u"", u"", true},
      {"count without its units", {0x02, 0x00, 'a', 0x00}, u"", u"", u"", u"", true},
      {"cut inside text 2", {full.begin(), full.begin() + 20}, u"ab", u"", u"", u"", true},
      {"cut after text 2", {full.begin(), full.begin() + 26}, u"ab", u"http://h/", u"", u"", true},
      {"last unit cut in half",
       {full.begin(), full.end() - 1},
       u"ab",
       u"http://h/",
       u"Name",
       u"",
       false},
      {"count far past the end", farPast, u"ab", u"x", u"", u"", true},
  };
  for (const auto& c : cases) {
    const Settings s = Decode(Stored(c.plain));
    EXPECT_EQ(s.extraText, c.extra) << c.what;
    EXPECT_EQ(s.baseUrl, c.baseUrl) << c.what;
    EXPECT_EQ(s.shortcutName, c.shortcut) << c.what;
    EXPECT_EQ(s.gamePath, c.gamePath) << c.what;
    EXPECT_EQ(s.skipShortcut, c.skip) << c.what;
  }
}

TEST(Settings, ReadFieldStopsAtTheEnd) {
  // The first field takes 2 + 2 bytes, so the cursor stops at 4. The second claims 5 units, 10
  // bytes, with 2 left: it gives an empty text and moves the cursor to the end, so the leftover
  // 'B' is never taken for a count.
  const std::vector<std::uint8_t> bytes = {0x01, 0x00, 'A', 0x00, 0x05, 0x00, 'B', 0x00};
  const std::uint8_t* cursor = bytes.data();
  const std::uint8_t* end = bytes.data() + bytes.size();
  EXPECT_EQ(ReadField(cursor, end), u"A");
  EXPECT_EQ(cursor, bytes.data() + 4);
  EXPECT_EQ(ReadField(cursor, end), u"");  // count 5, only one unit there
  EXPECT_EQ(cursor, end);
  // Reading again at the end must be harmless, since a short resource makes the decoder do so for
  // each missing text.
  EXPECT_EQ(ReadField(cursor, end), u"");
  EXPECT_EQ(cursor, end);
}

TEST(Settings, MissingResourceShowsTheBoxAndRaises) {
  // The test program carries no resource container.
  const TMessageBoxLog log;
  try {
    const Settings s(SettingsResourceId, 0.0);
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"No resource!");
  }
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"{\"caption\":\"Error\",\"text\":\"No settings. "
                                                  "Please use Packsmith.exe\",\"flags\":16}"});

  // Starting from default values, the checks below show that a failed read stores nothing in the
  // global, neither texts nor stamp.
  AppSettings = Settings();
  EXPECT_THROW(ReadSettings(), Exception);
  EXPECT_TRUE(AppSettings.baseUrl.empty());
  EXPECT_EQ(AppSettings.storedTimestamp, 0.0);
}
