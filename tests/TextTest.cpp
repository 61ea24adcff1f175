/*
 * Checks conversion between UTF-16 and UTF-8 with characters of one, two, three and four bytes,
 * then with malformed input, for which both directions must give U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

TEST(Text, RoundTripsEveryPlane) {
  const UnicodeString text = u"A\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(UnicodeToUtf8(text), "A\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8ToUnicode(UnicodeToUtf8(text)), text);
}

TEST(Text, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    UnicodeString expected;
  };
  const Case cases[] = {
      {"\xff", u"\ufffd"},
      {"a\xc3", u"a\ufffd"},                    // cut inside a character
      {"\xe4\xb8", u"\ufffd"},                  // one maximal invalid subpart
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
      {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUnicode(c.utf8), c.expected) << c.utf8;
  // A high surrogate without its partner is no character, so U+FFFD is encoded instead.
  EXPECT_EQ(UnicodeToUtf8(UnicodeString(1, char16_t(0xD800))), "\xef\xbf\xbd");
}
