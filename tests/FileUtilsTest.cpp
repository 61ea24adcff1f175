/*
 * Checks the File record and its hash parsing, the ordering and lookup of ManifestSet, and the
 * length limits of the conversions between UTF-8 and paths. The set tests build their records with
 * the same File constructor that the record tests check. The conversion tests also count the
 * message boxes, because a cut must warn and a fitting text must stay silent.
 */
#include "Units/file_utils.h"
#include "Units/ManifestSet.h"
#include "support/TestSupport.h"
#include "vcl/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The same eight bytes stand here twice because the hash text spells them once in upper case and
// once in lower case.
const std::array<std::uint8_t, 16> MixedCaseBytes = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

}  // namespace

TEST(File, DefaultRecordIsTheEndMarker) {
  const File f;
  EXPECT_FALSE(f.critical);
  EXPECT_FALSE(f.once);
  EXPECT_TRUE(f.path.empty());
  EXPECT_EQ(f.hash, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(f.timestamp, 0.0);
}

TEST(File, ParsedValuesKeepEveryFieldAndDecodeTheHash) {
  const File f(true, false, u"Data\\A.txt", u"0123456789ABCDEF0123456789abcdef", -5, 1.5);
  EXPECT_TRUE(f.critical);
  EXPECT_FALSE(f.once);
  EXPECT_EQ(f.path, u"Data\\A.txt");
  EXPECT_EQ(f.hash, MixedCaseBytes);
  // The constructor does not check the size: a negative one is kept as given.
  EXPECT_EQ(f.size, -5);
  EXPECT_EQ(f.timestamp, 1.5);
  // Only the first 32 characters are read.
  EXPECT_EQ(File(false, true, u"x", u"0123456789ABCDEF0123456789abcdefZZ", 1, 0).hash,
            MixedCaseBytes);
}

TEST(File, HashFromTextAcceptsBothCasesAndRefusesEverythingElse) {
  File f;
  f.HashFromText(u"0123456789ABCDEF0123456789abcdef");
  EXPECT_EQ(f.hash, MixedCaseBytes);
  // md5sum of the empty input.
  f.HashFromText(u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(f.hash, (std::array<std::uint8_t, 16>{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                                  0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}));

  const UnicodeString bad[] = {
      u"0123456789abcdef0123456789abcde",    // 31 characters
      u"0123456789abcdef0123456789abcdef0",  // 33 characters
      u"g123456789abcdef0123456789abcdef",   // "g" first in a pair
      u"0123456789abcdef0123456789abcdeg",   // "g" second in a pair
      u"0123456789abcdef 123456789abcdef",   // a space
      u"",
  };
  for (const UnicodeString& text : bad) {
    File g;
    // A known digest goes in first so that a partial decode shows. With "g" as the last character,
    // a parser writing straight into the record would already have turned the first byte from 0xd4
    // into 0x01.
    g.HashFromText(u"d41d8cd98f00b204e9800998ecf8427e");
    try {
      g.HashFromText(text);
      ADD_FAILURE() << UnicodeToUtf8(text) << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid hash: " + text);
    }
    EXPECT_EQ(g.hash[0], 0xd4) << "a refused text must leave the hash alone";
  }
}

TEST(ManifestSet, CaseInsensitiveKeysKeepTheFirstAndEmptyPathSortsFirst) {
  ManifestSet set;
  // The size serves as a label that tells which record survived. The constructor takes an empty
  // hash text, which HashFromText refuses.
  EXPECT_TRUE(set.insert(File(false, false, u"Data\\A.txt", u"", 1, 0)).second);
  // A later record with the same path in another case is dropped, not merged, so the entry keeps
  // size 1.
  EXPECT_FALSE(set.insert(File(false, false, u"data\\a.TXT", u"", 2, 0)).second);
  set.insert(File(false, false, u"b.txt", u"", 3, 0));
  set.insert(File(false, false, u"", u"", 4, 0));
  set.insert(File(false, false, u"B.dat", u"", 5, 0));
  set.insert(File(false, false, u"\u00c9t\u00e9.txt", u"", 6, 0));
  set.insert(File(false, false, u"\u00e9T\u00c9.TXT", u"", 7, 0));  // the same, other case

  std::vector<std::int64_t> order;
  for (const File& f : set) order.push_back(f.size);
  // Seven inserts less the two duplicates, 2 and 7, leave five records.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), 4) << "the empty path sorts first";
  // Only the path takes part in the lookup; the size of 0 in the key does not matter.
  EXPECT_EQ(set.find(File(false, false, u"DATA\\a.txt", u"", 0, 0))->size, 1);
  EXPECT_EQ(set.find(File(false, false, u"\u00c9T\u00c9.txt", u"", 0, 0))->size, 6);
  // "b.dat" before "b.txt" whatever the case of the "b".
  const auto bdat = std::find(order.begin(), order.end(), 5);
  const auto btxt = std::find(order.begin(), order.end(), 3);
  EXPECT_LT(bdat, btxt);
}

TEST(PathConversion, LimitsCutAtCharacterBoundariesAndWarn) {
  // The log has to exist before the first conversion, as it collects the boxes that the counts
  // below rely on.
  const TMessageBoxLog log;
  const std::string warningStart = "{\"caption\":\"Warning\",\"text\":\"Too long: \\\"";

  // 8191 code units pass unchanged and silently.
  EXPECT_EQ(Utf8ToPath(std::string(8191, 'a')), UnicodeString(8191, u'a'));
  EXPECT_TRUE(log.Lines().empty());

  // One more is cut to 8191 and warned about with the whole text.
  EXPECT_EQ(Utf8ToPath(std::string(8192, 'a')), UnicodeString(8191, u'a'));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], warningStart + std::string(8192, 'a') + "\\\"\",\"flags\":48}");

  // A surrogate pair that would straddle the limit goes whole: 8190 units remain.
  const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600, two code units
  // 8190 + 2 is one unit over the limit, and a cut at 8191 would leave half of the pair behind.
  EXPECT_EQ(Utf8ToPath(std::string(8190, 'a') + emoji), UnicodeString(8190, u'a'));
  // 8189 + 2 is exactly 8191, so the pair stays and no warning is added.
  EXPECT_EQ(Utf8ToPath(std::string(8189, 'a') + emoji), UnicodeString(8189, u'a') + u"\U0001F600");

  // 4095 bytes pass; 4096 are cut to 4095; a character that would straddle goes whole.
  EXPECT_EQ(PathToUtf8(UnicodeString(4095, u'b')), std::string(4095, 'b'));
  // Two warnings so far: the 8192 letters and the pair that did not fit.
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(PathToUtf8(UnicodeString(4096, u'b')), std::string(4095, 'b'));
  EXPECT_EQ(log.Lines().size(), 3u);
  // The limit counts UTF-8 bytes here, not code units: this character takes three, and 4093 + 3 is
  // 4096, one too many. With 4092 letters it fits exactly.
  EXPECT_EQ(PathToUtf8(UnicodeString(4093, u'b') + u"\u4e2d"), std::string(4093, 'b'));
  EXPECT_EQ(PathToUtf8(UnicodeString(4092, u'b') + u"\u4e2d"),
            std::string(4092, 'b') + "\xe4\xb8\xad");
  EXPECT_EQ(PathToUtf8(UnicodeString(4094, u'b') + u"\u00e9"), std::string(4094, 'b'));
  // The cuts at 4093 + 3 and 4094 + 2 bytes added one warning each, while the exact fit added
  // none.
  EXPECT_EQ(log.Lines().size(), 5u);
}
