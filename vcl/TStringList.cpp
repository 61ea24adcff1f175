/*
 * Keeps texts in a vector, checks indexes before each access, and converts between the list and
 * one text with line breaks.
 */
#include "TStringList.h"

#include "Exception.h"

namespace {

[[noreturn]] void OutOfBounds(int index) {
  throw Exception(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Insert(int index, UnicodeString text) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) OutOfBounds(index);
  FItems.insert(FItems.begin() + index, std::move(text));
}

int TStringList::IndexOf(const UnicodeString& text) const {
  for (int i = 0; i < Count(); ++i) {
    if (FItems[static_cast<std::size_t>(i)] == text) return i;
  }
  // Duplicates resolve to the first match; -1 means none.
  return -1;
}

const UnicodeString& TStringList::operator[](int index) const {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  return FItems[static_cast<std::size_t>(index)];
}

UnicodeString& TStringList::operator[](int index) {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  return FItems[static_cast<std::size_t>(index)];
}

UnicodeString TStringList::Text() const {
  UnicodeString out;
  for (const auto& item : FItems) out += item + u"\r\n";
  return out;
}

void TStringList::SetText(const UnicodeString& text) {
  FItems.clear();
  UnicodeString line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      FItems.push_back(std::move(line));
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // Keeps an unterminated last line, while a final break adds nothing: "a\r\nb" and "a\r\nb\r\n"
  // both give two items.
  if (!line.empty()) FItems.push_back(std::move(line));
}
