#include "TextCompare.h"

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The user's locale from the environment. The plain "C" locale (no LANG at all, as on many
// servers and CI machines) knows the case of ASCII letters only, so it is replaced by
// C.UTF-8, which keeps the same code-point order and folds the case of every letter.
const std::locale& UserLocale() {
  static const std::locale locale = [] {
    const auto utf8 = [] {
      try {
        return std::locale("C.UTF-8");
      } catch (const std::runtime_error&) {
        return std::locale::classic();
      }
    };
    try {
      std::locale user("");
      if (user.name() == "C" || user.name() == "POSIX") return utf8();
      return user;
    } catch (const std::runtime_error&) {
      return utf8();
    }
  }();
  return locale;
}

// The user locale's facets, looked up once: use_facet costs a dynamic_cast per call.
struct PathFacets {
  const std::ctype<wchar_t>& ctype;
  const std::collate<wchar_t>& collate;
  // ctype.tolower of every BMP code unit, so folding a path costs no virtual call per
  // character; code points above the BMP still go through the facet.
  std::vector<wchar_t> lowerBmp;
};

const PathFacets& Facets() {
  static const PathFacets facets = [] {
    const std::locale& locale = UserLocale();
    PathFacets f{std::use_facet<std::ctype<wchar_t>>(locale),
                 std::use_facet<std::collate<wchar_t>>(locale), std::vector<wchar_t>(0x10000)};
    for (std::size_t c = 0; c < f.lowerBmp.size(); ++c) {
      f.lowerBmp[c] = f.ctype.tolower(static_cast<wchar_t>(c));
    }
    return f;
  }();
  return facets;
}

// The folded code point that starts at `i`, which moves past it.
wchar_t NextFolded(const PathFacets& facets, const UnicodeString& path, std::size_t& i) {
  char32_t cp = path[i++];
  if (cp >= 0xD800 && cp <= 0xDBFF && i < path.size() && path[i] >= 0xDC00 && path[i] <= 0xDFFF) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i++] - 0xDC00);
    return facets.ctype.tolower(static_cast<wchar_t>(cp));
  }
  return facets.lowerBmp[cp];
}

// Case-folds `path` into `out`, reusing its storage.
void Fold(const UnicodeString& path, std::wstring& out) {
  const PathFacets& facets = Facets();
  out.clear();
  for (std::size_t i = 0; i < path.size();) out.push_back(NextFolded(facets, path, i));
}

// True when the user locale collates by code point (glibc's C, POSIX and C.UTF-8). Then the
// locale's order of two folded paths is decided by their first difference, and the paths
// need not be folded beyond it.
bool CollatesByCodePoint() {
  static const bool byCodePoint = [] {
    std::string name = UserLocale().name();
    // A mixed locale is named "LC_CTYPE=...;LC_COLLATE=...;...".
    if (const std::size_t at = name.find("LC_COLLATE="); at != std::string::npos) {
      name = name.substr(at + 11, name.find(';', at) - at - 11);
    }
    return name == "C" || name == "POSIX" || name == "C.UTF-8" || name == "C.utf8";
  }();
  return byCodePoint;
}

int CompareFoldedCodePoints(const UnicodeString& a, const UnicodeString& b) {
  const PathFacets& facets = Facets();
  // Identical code units fold alike: skip them, but never start folding between the two
  // halves of a surrogate pair.
  std::size_t i = static_cast<std::size_t>(
      std::mismatch(a.begin(),
                    a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                    b.begin())
          .first -
      a.begin());
  if (i > 0 && a[i - 1] >= 0xD800 && a[i - 1] <= 0xDBFF) --i;
  std::size_t j = i;
  while (i < a.size() && j < b.size()) {
    const wchar_t ca = NextFolded(facets, a, i);
    const wchar_t cb = NextFolded(facets, b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

}  // namespace

int CompareTextIgnoreCase(const UnicodeString& a, const UnicodeString& b) {
  if (CollatesByCodePoint()) return CompareFoldedCodePoints(a, b);
  // The set compares on every insert and lookup: fold into buffers kept per thread.
  thread_local std::wstring fa;
  thread_local std::wstring fb;
  Fold(a, fa);
  Fold(b, fb);
  if (fa == fb) return 0;
  const int order =
      Facets().collate.compare(fa.data(), fa.data() + fa.size(), fb.data(), fb.data() + fb.size());
  if (order != 0) return order;
  return fa < fb ? -1 : 1;
}
