// The manifest set's path order against a plain reading of its rule: fold each whole path
// with the user locale's ctype facet, compare with its collate facet, tie-break by folded code
// units. ComparePaths takes shortcuts (a fold table, a shared-prefix skip, code-point
// collation); they must never change an answer.

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "Units/file_utils.h"

namespace {

// The environment's locale; plain C (ASCII case only) stands for C.UTF-8.
std::locale UserLocale() {
  const auto utf8 = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  };
  try {
    std::locale user("");
    return user.name() == "C" || user.name() == "POSIX" ? utf8() : user;
  } catch (const std::runtime_error&) {
    return utf8();
  }
}

int Sign(int value) { return (value > 0) - (value < 0); }

int ReferenceCompare(const UnicodeString& a, const UnicodeString& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  const std::locale locale = UserLocale();
  const auto fold = [&](const UnicodeString& path) {
    const std::u32string points = [&] {
      std::u32string out;
      for (std::size_t i = 0; i < path.size(); ++i) {
        char32_t cp = path[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
            path[i + 1] <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
          ++i;
        }
        out.push_back(cp);
      }
      return out;
    }();
    std::wstring folded;
    for (char32_t cp : points) {
      folded.push_back(
          std::use_facet<std::ctype<wchar_t>>(locale).tolower(static_cast<wchar_t>(cp)));
    }
    return folded;
  };
  const std::wstring fa = fold(a);
  const std::wstring fb = fold(b);
  if (fa == fb) return 0;
  const int order = std::use_facet<std::collate<wchar_t>>(locale).compare(
      fa.data(), fa.data() + fa.size(), fb.data(), fb.data() + fb.size());
  if (order != 0) return Sign(order);
  return fa < fb ? -1 : 1;
}

TEST(PathOrder, AgreesWithTheLocaleRuleOnEveryPair) {
  const std::vector<UnicodeString> paths = {
      u"",
      u"a",
      u"A",
      u"Data\\A.txt",
      u"data\\a.TXT",
      u"Data\\A.txt2",
      u"Data\\B.txt",
      u"Data\\",
      u"Data",
      u"Data\\\u00c9t\u00e9.txt",  // É
      u"data\\\u00e9T\u00c9.TXT",
      u"Data\\\u00e9t\u00e9.txs",
      u"\u0130stanbul",  // dotted capital I
      u"istanbul",
      u"\u03a3\u039f\u03a6\u0399\u0391",  // Greek capitals
      u"\u03c3\u03bf\u03c6\u03b9\u03b1",
      u"x\U0001F600y",  // a surrogate pair
      u"x\U0001F601y",  // the same high surrogate, another low one
      u"x\U00010400",   // DESERET CAPITAL LONG I, folds outside the BMP
      u"x\U00010428",   // its small letter
      u"x\xD800",       // an unpaired high surrogate at the end
      u"x\xD800y",
      u"Z",
      u"_",
      u"~",
  };
  for (const UnicodeString& a : paths) {
    for (const UnicodeString& b : paths) {
      EXPECT_EQ(Sign(ComparePaths(a, b)), ReferenceCompare(a, b))
          << UnicodeToUtf8(a) << " vs " << UnicodeToUtf8(b);
    }
  }
}

}  // namespace
