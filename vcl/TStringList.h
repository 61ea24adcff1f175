#pragma once
// An ordered, growable list of texts (no sorting, duplicates allowed), as the language
// rows and other line lists need.

#include "UnicodeString.h"

#include <vector>

class TStringList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  void Add(UnicodeString text) { FItems.push_back(std::move(text)); }
  void Clear() { FItems.clear(); }
  void Delete(int index);
  void Insert(int index, UnicodeString text);
  int IndexOf(const UnicodeString& text) const;

  // Index checked: raises "List index out of bounds (n)" outside 0..Count()-1.
  const UnicodeString& operator[](int index) const;
  UnicodeString& operator[](int index);

  // Lines joined with CR LF after each, and split at CR LF, LF or CR.
  UnicodeString Text() const;
  void SetText(const UnicodeString& text);

 private:
  std::vector<UnicodeString> FItems;
};
