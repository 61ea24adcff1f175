#include "BoxText.h"

#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "vcl/Exception.h"

UnicodeString BoxText(const UnicodeString& text) {
  UnicodeString clean;
  clean.reserve(std::min(text.size(), BoxTextLimit + 3));
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if ((c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c < 0xA0)) c = 0xFFFD;
    if (clean.size() >= BoxTextLimit) {
      // Never end between the halves of a surrogate pair.
      if (!clean.empty() && clean.back() >= 0xD800 && clean.back() <= 0xDBFF) clean.pop_back();
      clean += u"...";
      break;
    }
    clean.push_back(c);
  }
  return clean;
}

UnicodeString BoxText(std::string_view bytes) {
  // Only the start can be shown: a long reply is not converted as a whole. Every four bytes
  // give at least one code unit, so a reply cut here is still cut (with "...") below.
  return BoxText(Utf8ToUnicode(bytes.substr(0, 4 * BoxTextLimit + 4)));
}

int ShowErrorCodeBox(const UnicodeString& text, unsigned code, unsigned flags) {
  return MessageBox(nullptr, text + u"\n" + SysErrorMessage(code), IntToStr(code), flags);
}
