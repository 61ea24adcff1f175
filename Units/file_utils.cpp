#include "file_utils.h"

#include "platform/MessageBox.h"
#include "vcl/Exception.h"

#include <locale>

namespace {

int Nibble(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void WarnTooLong(const UnicodeString& text) {
  MessageBox(nullptr, u"Too long: \"" + text + u"\"", u"Warning", MB_ICONWARNING);
}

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

std::wstring Folded(const UnicodeString& path) {
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(UserLocale());
  std::wstring out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char32_t cp = path[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
        path[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(ctype.tolower(static_cast<wchar_t>(cp)));
  }
  return out;
}

}  // namespace

File::File(bool critical, bool once, UnicodeString path, const UnicodeString& hashText,
           std::int64_t size, double timestamp)
    : critical(critical), once(once), path(std::move(path)), size(size), timestamp(timestamp) {
  for (std::size_t k = 0; k < hash.size() && 2 * k + 1 < hashText.size(); ++k) {
    const int high = Nibble(hashText[2 * k]);
    const int low = Nibble(hashText[2 * k + 1]);
    hash[k] = static_cast<std::uint8_t>(((high & 0xF) << 4) | (low & 0xF));
  }
}

void File::HashFromText(const UnicodeString& text) {
  if (!IsHashText(text)) throw Exception(u"Invalid hash: " + text);
  for (std::size_t k = 0; k < hash.size(); ++k) {
    hash[k] = static_cast<std::uint8_t>((Nibble(text[2 * k]) << 4) | Nibble(text[2 * k + 1]));
  }
}

bool IsHashText(const UnicodeString& text) {
  if (text.size() != 32) return false;
  for (char16_t c : text) {
    if (Nibble(c) < 0) return false;
  }
  return true;
}

int ComparePaths(const UnicodeString& a, const UnicodeString& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  const std::wstring fa = Folded(a);
  const std::wstring fb = Folded(b);
  if (fa == fb) return 0;
  const auto& collate = std::use_facet<std::collate<wchar_t>>(UserLocale());
  return collate.compare(fa.data(), fa.data() + fa.size(), fb.data(), fb.data() + fb.size());
}

bool PathLess::operator()(const File& a, const File& b) const {
  return ComparePaths(a.path, b.path) < 0;
}

UnicodeString Utf8ToPath(std::string_view utf8) {
  UnicodeString text = Utf8ToUnicode(utf8);
  if (text.size() <= MaxPathUnits) return text;
  std::size_t cut = MaxPathUnits;
  // Do not split a surrogate pair.
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  WarnTooLong(text);
  text.resize(cut);
  return text;
}

std::string PathToUtf8(const UnicodeString& path) {
  std::string bytes = UnicodeToUtf8(path);
  if (bytes.size() <= MaxPathBytes) return bytes;
  std::size_t cut = MaxPathBytes;
  // Back up to the first byte of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  WarnTooLong(path);
  bytes.resize(cut);
  return bytes;
}
