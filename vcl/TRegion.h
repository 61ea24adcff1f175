#pragma once
// A window region: a set of whole pixels, kept exact under every combination.
//
// The set is stored as bands: runs of rows [Top, Bottom) that share one list of spans
// [Left, Right), sorted and neither overlapping nor touching. Bands are sorted top to bottom,
// never empty, and two bands that touch always differ in their spans, so every set has exactly
// one representation and two regions are equal exactly when their pixel sets are. A rectangle
// of any height is one band; a combination splits bands only where the operands differ.
//
// The graphics calls of the system take regions by handle (`HRGN`, a pointer to a TRegion made
// by `CreateRectRgn`); a region handed to a window with `SetWindowRgn` belongs to the window.

#include <vector>

#include "TRect.h"

enum class TRegionOp { And, Or, Xor, Diff };

class TRegion {
 public:
  struct Span {
    int Left;
    int Right;
    bool operator==(const Span&) const = default;
  };
  struct Band {
    int Top;
    int Bottom;
    std::vector<Span> Spans;
    bool operator==(const Band&) const = default;
  };

  TRegion() = default;
  // An empty rectangle gives the empty region.
  explicit TRegion(const TRect& rect);

  bool IsEmpty() const { return FBands.empty(); }
  bool Contains(int x, int y) const;
  // The smallest rectangle holding every pixel; empty for the empty region.
  TRect BoundsRect() const;
  // The pixels as rectangles, top to bottom and within a band left to right (y-x banded).
  std::vector<TRect> Rects() const;
  const std::vector<Band>& Bands() const { return FBands; }

  TRegion Combine(const TRegion& other, TRegionOp op) const;

  // Builds a region row by row from top to bottom: each call adds the spans of one row, in
  // any order, overlapping or not; rows must come in increasing order.
  void AppendRow(int y, std::vector<Span> spans);

  bool operator==(const TRegion&) const = default;

 private:
  std::vector<Band> FBands;
};

// The graphics-call shape of regions.
using HRGN = TRegion*;

enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };

// A new region of the rectangle's pixels (right and bottom excluded; swapped corners are put
// in order). The caller owns it until DeleteObject or SetWindowRgn.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// dest = src1 op src2 (src2 is unused for RGN_COPY); dest may be one of the sources. Returns
// the kind of the result, RGN_ERROR for a null handle or an unknown mode (dest unchanged).
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// Frees a region made by CreateRectRgn; false for a null handle.
bool DeleteObject(HRGN region);
