#pragma once
// The bidirectional order of one line of text: the Unicode bidirectional algorithm, run by
// FriBidi on the line as one paragraph. The line's direction is that of its first strong
// character (left to right when it has none); the line splits into runs that each read in one
// direction, listed in the order they stand on screen from left to right. Canvases draw a
// line run by run, so every back end shows the same order; a renderer only shapes one run in
// the direction that the run's text states with its leading mark (RunText).
//
// Text inserted into a row, a file path or a number, goes in through IsolateLeftToRight: it
// then keeps its own left-to-right order and moves as one piece, so a right-to-left row reads
// "<path> <row>" instead of mixing the path's separators and digits into the row.

#include <cstddef>
#include <string_view>
#include <vector>

#include "UnicodeString.h"

enum class TTextDirection { LeftToRight, RightToLeft };

struct TTextRun {
  std::size_t Start = 0;  // UTF-16 units into the line
  std::size_t Length = 0;
  TTextDirection Direction = TTextDirection::LeftToRight;
};

struct TBidiLine {
  TTextDirection Direction = TTextDirection::LeftToRight;
  // Left to right on screen. Each run is a stretch of the line in logical order; a run made
  // only of explicit formatting characters (isolates, embeddings, overrides) is left out.
  std::vector<TTextRun> Runs;
};

TBidiLine LayoutBidiLine(std::u16string_view line);

// `text` between LEFT-TO-RIGHT ISOLATE and POP DIRECTIONAL ISOLATE.
UnicodeString IsolateLeftToRight(std::u16string_view text);

// What a renderer draws for `run`: its characters without the explicit formatting ones, led by
// the mark of its direction (LRM or RLM), which a renderer's own bidirectional layout takes as
// the run's direction (it mirrors brackets in a right-to-left run, for example).
UnicodeString RunText(std::u16string_view line, const TTextRun& run);
