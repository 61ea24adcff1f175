#include "BidiLine.h"

#include <fribidi.h>

#include <algorithm>

namespace {

constexpr char16_t LeftToRightMark = 0x200E;
constexpr char16_t RightToLeftMark = 0x200F;
constexpr char16_t LeftToRightIsolate = 0x2066;
constexpr char16_t PopDirectionalIsolate = 0x2069;

// Embeddings, overrides and isolates: they steer the order and draw nothing.
bool IsExplicitFormatting(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// No character below the Hebrew block is strong right to left or an explicit formatting
// character, so such a line is one left-to-right run.
bool PlainLeftToRight(std::u16string_view line) {
  return std::all_of(line.begin(), line.end(), [](char16_t c) { return c < 0x0590; });
}

bool HighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One run per stretch of equal level, in logical order.
struct TLevelRun {
  std::size_t Start;
  std::size_t End;
  FriBidiLevel Level;
};

}  // namespace

TBidiLine LayoutBidiLine(std::u16string_view line) {
  TBidiLine result;
  if (line.empty()) return result;
  if (PlainLeftToRight(line)) {
    result.Runs.push_back({0, line.size(), TTextDirection::LeftToRight});
    return result;
  }

  // Code points, each with the UTF-16 offset it starts at; an unpaired surrogate stays one
  // code point of its own, which FriBidi types as a neutral.
  std::vector<FriBidiChar> points;
  std::vector<std::size_t> offsets;
  points.reserve(line.size());
  offsets.reserve(line.size() + 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    offsets.push_back(i);
    const char16_t c = line[i];
    if (HighSurrogate(c) && i + 1 < line.size() && LowSurrogate(line[i + 1])) {
      points.push_back(0x10000 + ((static_cast<FriBidiChar>(c) - 0xD800) << 10) +
                       (static_cast<FriBidiChar>(line[i + 1]) - 0xDC00));
      ++i;
    } else {
      points.push_back(c);
    }
  }
  offsets.push_back(line.size());
  const auto count = static_cast<FriBidiStrIndex>(points.size());

  std::vector<FriBidiCharType> types(points.size());
  std::vector<FriBidiBracketType> brackets(points.size());
  std::vector<FriBidiLevel> levels(points.size());
  fribidi_get_bidi_types(points.data(), count, types.data());
  fribidi_get_bracket_types(points.data(), count, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction,
                                          levels.data()) == 0 ||
      // Resets trailing white space to the line's level; the order itself is worked out below,
      // by runs.
      fribidi_reorder_line(0, types.data(), count, 0, direction, levels.data(), nullptr, nullptr) ==
          0) {
    // Only memory exhaustion fails here: the line is drawn as it is stored.
    result.Runs.push_back({0, line.size(), TTextDirection::LeftToRight});
    return result;
  }
  result.Direction =
      FRIBIDI_IS_RTL(direction) ? TTextDirection::RightToLeft : TTextDirection::LeftToRight;

  std::vector<TLevelRun> runs;
  int highest = 0;
  int lowestOdd = FRIBIDI_BIDI_MAX_EXPLICIT_LEVEL + 2;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FriBidiLevel level = levels[i];
    if (runs.empty() || runs.back().Level != level) {
      runs.push_back({offsets[i], offsets[i + 1], level});
    } else {
      runs.back().End = offsets[i + 1];
    }
    highest = std::max<int>(highest, level);
    if ((level & 1) != 0) lowestOdd = std::min<int>(lowestOdd, level);
  }
  // From the highest level down to the lowest odd one, every stretch of runs at that level or
  // above turns round.
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].Level < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < runs.size() && runs[end].Level >= level) ++end;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }

  for (const TLevelRun& run : runs) {
    const std::u16string_view text = line.substr(run.Start, run.End - run.Start);
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return IsExplicitFormatting(c); }))
      continue;
    result.Runs.push_back(
        {run.Start, run.End - run.Start,
         (run.Level & 1) != 0 ? TTextDirection::RightToLeft : TTextDirection::LeftToRight});
  }
  return result;
}

UnicodeString IsolateLeftToRight(std::u16string_view text) {
  UnicodeString isolated;
  isolated.reserve(text.size() + 2);
  isolated += LeftToRightIsolate;
  isolated += text;
  isolated += PopDirectionalIsolate;
  return isolated;
}

UnicodeString RunText(std::u16string_view line, const TTextRun& run) {
  const std::u16string_view text = line.substr(std::min(run.Start, line.size()), run.Length);
  UnicodeString drawn;
  drawn.reserve(text.size() + 1);
  drawn += run.Direction == TTextDirection::RightToLeft ? RightToLeftMark : LeftToRightMark;
  for (const char16_t c : text) {
    if (!IsExplicitFormatting(c)) drawn += c;
  }
  return drawn;
}
