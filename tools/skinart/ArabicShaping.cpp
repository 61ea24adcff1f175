#include "tools/skinart/ArabicShaping.h"

#include <algorithm>
#include <vector>

namespace skinart {
namespace {

// Letters U+0621 to U+064A with the first of their presentation forms (isolated, then final,
// initial, medial) and how many forms they have: 1 does not join, 2 joins only to the letter
// before it, 4 joins on both sides.
struct TLetter {
  char32_t Code;
  char32_t Isolated;
  int Forms;
};

constexpr TLetter Letters[] = {
    {0x0621, 0xFE80, 1}, {0x0622, 0xFE81, 2}, {0x0623, 0xFE83, 2}, {0x0624, 0xFE85, 2},
    {0x0625, 0xFE87, 2}, {0x0626, 0xFE89, 4}, {0x0627, 0xFE8D, 2}, {0x0628, 0xFE8F, 4},
    {0x0629, 0xFE93, 2}, {0x062A, 0xFE95, 4}, {0x062B, 0xFE99, 4}, {0x062C, 0xFE9D, 4},
    {0x062D, 0xFEA1, 4}, {0x062E, 0xFEA5, 4}, {0x062F, 0xFEA9, 2}, {0x0630, 0xFEAB, 2},
    {0x0631, 0xFEAD, 2}, {0x0632, 0xFEAF, 2}, {0x0633, 0xFEB1, 4}, {0x0634, 0xFEB5, 4},
    {0x0635, 0xFEB9, 4}, {0x0636, 0xFEBD, 4}, {0x0637, 0xFEC1, 4}, {0x0638, 0xFEC5, 4},
    {0x0639, 0xFEC9, 4}, {0x063A, 0xFECD, 4}, {0x0641, 0xFED1, 4}, {0x0642, 0xFED5, 4},
    {0x0643, 0xFED9, 4}, {0x0644, 0xFEDD, 4}, {0x0645, 0xFEE1, 4}, {0x0646, 0xFEE5, 4},
    {0x0647, 0xFEE9, 4}, {0x0648, 0xFEED, 2}, {0x0649, 0xFEEF, 2}, {0x064A, 0xFEF1, 4},
};

const TLetter* Find(char32_t c) {
  for (const TLetter& l : Letters)
    if (l.Code == c) return &l;
  return nullptr;
}

// Lam-alef ligatures (isolated form; the final form follows it) by the alef they absorb.
char32_t LamAlef(char32_t alef) {
  switch (alef) {
    case 0x0622: return 0xFEF5;
    case 0x0623: return 0xFEF7;
    case 0x0625: return 0xFEF9;
    case 0x0627: return 0xFEFB;
    default: return 0;
  }
}

}  // namespace

std::u32string ShapeArabic(const std::u32string& logical) {
  std::u32string shaped;
  for (std::size_t i = 0; i < logical.size(); ++i) {
    const TLetter* letter = Find(logical[i]);
    if (!letter) {
      shaped += logical[i];
      continue;
    }
    const TLetter* before = i > 0 ? Find(logical[i - 1]) : nullptr;
    const bool joinsBefore = letter->Forms >= 2 && before && before->Forms == 4;
    if (letter->Code == 0x0644 && i + 1 < logical.size() && LamAlef(logical[i + 1])) {
      shaped += static_cast<char32_t>(LamAlef(logical[i + 1]) + (joinsBefore ? 1 : 0));
      ++i;  // the alef is part of the ligature
      continue;
    }
    const TLetter* after = i + 1 < logical.size() ? Find(logical[i + 1]) : nullptr;
    const bool joinsAfter = letter->Forms == 4 && after && after->Forms >= 2;
    int form = 0;
    if (joinsBefore && joinsAfter)
      form = 3;
    else if (joinsBefore)
      form = 1;
    else if (joinsAfter)
      form = 2;
    shaped += static_cast<char32_t>(letter->Isolated + form);
  }
  std::reverse(shaped.begin(), shaped.end());
  return shaped;
}

}  // namespace skinart
