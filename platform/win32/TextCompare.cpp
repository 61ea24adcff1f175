/*
 * Orders two texts by the user's locale, ignoring case, and compares their lower-cased code units
 * when the locale gives no order.
 */
#include "platform/TextCompare.h"

#include <windows.h>

#include "WideText.h"

namespace {

std::wstring LowerCase(const std::wstring& text) {
  // LCMapStringEx fails on a length of 0, so empty text returns early.
  if (text.empty()) return text;
  const int length = static_cast<int>(text.size());
  std::wstring folded(text.size(), L'\0');
  const int written = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, text.c_str(),
                                      length, folded.data(), length, nullptr, nullptr, 0);
  folded.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return folded;
}

}  // namespace

int CompareTextIgnoreCase(const UnicodeString& a, const UnicodeString& b) {
  const std::wstring wa = WideText(a);
  const std::wstring wb = WideText(b);
  const int order = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, wa.c_str(),
                                      static_cast<int>(wa.size()), wb.c_str(),
                                      static_cast<int>(wb.size()), nullptr, nullptr, 0);
  if (order == CSTR_LESS_THAN) return -1;
  if (order == CSTR_GREATER_THAN) return 1;
  // Reached on CSTR_EQUAL and on failure (0). The locale can rate different texts equal, so the
  // result is 0 only when the lower-cased forms match too.
  const std::wstring fa = LowerCase(wa);
  const std::wstring fb = LowerCase(wb);
  return fa == fb ? 0 : (fa < fb ? -1 : 1);
}
