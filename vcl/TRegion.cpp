/*
 * Combines pixel sets with two nested sweeps: one down the band edges of both operands, which
 * finds the span list each has in every slab of rows, and one across those spans, which applies
 * the operation piece by piece. Pieces are appended in increasing order through two helpers that
 * join equal or touching neighbours, and this keeps the stored form unique. The handle functions
 * at the end put the same class behind raw pointers.
 */
#include "TRegion.h"

#include <algorithm>
#include <utility>

namespace {

using Span = TRegion::Span;
using Spans = std::vector<Span>;

// Every operation gives false when both inputs are false, so a gap outside both operands is never
// filled.
bool Apply(TRegionOp op, bool a, bool b) {
  switch (op) {
    case TRegionOp::And: return a && b;
    case TRegionOp::Or: return a || b;
    case TRegionOp::Xor: return a != b;
    case TRegionOp::Diff: return a && !b;
  }
  return false;
}

// Appends [left, right) to sorted spans, joining it to the last span when they touch.
void Push(Spans& out, int left, int right) {
  if (left >= right) return;
  // Compares with the last span only, so spans must arrive ordered by left edge. The maximum
  // matters when the new span lies inside the last one: [0, 10) followed by [2, 5) stays [0, 10).
  if (!out.empty() && out.back().Right >= left) {
    out.back().Right = std::max(out.back().Right, right);
  } else {
    out.push_back({left, right});
  }
}

// Sweeps the edges of both span lists; between two edges each operand is inside or not.
Spans CombineSpans(const Spans& a, const Spans& b, TRegionOp op) {
  // For a = [0, 10) and b = [5, 15) the edges are 0, 5, 10, 15. Xor keeps [0, 5) and [10, 15); Or
  // keeps all three pieces, which Push joins into [0, 15).
  std::vector<int> edges;
  edges.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) edges.insert(edges.end(), {s.Left, s.Right});
  for (const Span& s : b) edges.insert(edges.end(), {s.Left, s.Right});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  Spans out;
  std::size_t ia = 0;
  std::size_t ib = 0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const int x = edges[i];
    while (ia < a.size() && a[ia].Right <= x) ++ia;
    while (ib < b.size() && b[ib].Right <= x) ++ib;
    // No edge lies between x and the next one, so membership at x holds for the whole piece.
    const bool inA = ia < a.size() && a[ia].Left <= x;
    const bool inB = ib < b.size() && b[ib].Left <= x;
    if (Apply(op, inA, inB)) Push(out, x, edges[i + 1]);
  }
  return out;
}

// Appends a band, merging it into the last one when they touch and share their spans.
void PushBand(std::vector<TRegion::Band>& bands, int top, int bottom, Spans spans) {
  if (top >= bottom || spans.empty()) return;
  // Equal spans alone are not enough: with a gap of rows between them the bands stay separate.
  if (!bands.empty() && bands.back().Bottom == top && bands.back().Spans == spans) {
    bands.back().Bottom = bottom;
    return;
  }
  bands.push_back({top, bottom, std::move(spans)});
}

}  // namespace

TRegion::TRegion(const TRect& rect) {
  if (!rect.IsEmpty()) FBands.push_back({rect.Top, rect.Bottom, {{rect.Left, rect.Right}}});
}

bool TRegion::Contains(int x, int y) const {
  // Finds the first band ending below y; it may also start below y, when y falls in a gap.
  const auto band = std::upper_bound(FBands.begin(), FBands.end(), y,
                                     [](int value, const Band& b) { return value < b.Bottom; });
  if (band == FBands.end() || band->Top > y) return false;
  const auto span = std::upper_bound(band->Spans.begin(), band->Spans.end(), x,
                                     [](int value, const Span& s) { return value < s.Right; });
  return span != band->Spans.end() && span->Left <= x;
}

TRect TRegion::BoundsRect() const {
  if (FBands.empty()) return {};
  // The order of the bands fixes top and bottom at once, but left and right can come from any
  // band.
  TRect bounds{FBands.front().Spans.front().Left, FBands.front().Top,
               FBands.front().Spans.back().Right, FBands.back().Bottom};
  for (const Band& band : FBands) {
    bounds.Left = std::min(bounds.Left, band.Spans.front().Left);
    bounds.Right = std::max(bounds.Right, band.Spans.back().Right);
  }
  return bounds;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> rects;
  for (const Band& band : FBands) {
    for (const Span& span : band.Spans) {
      rects.push_back({span.Left, band.Top, span.Right, band.Bottom});
    }
  }
  return rects;
}

TRegion TRegion::Combine(const TRegion& other, TRegionOp op) const {
  const std::vector<Band>& a = FBands;
  const std::vector<Band>& b = other.FBands;
  std::vector<int> edges;
  edges.reserve(2 * (a.size() + b.size()));
  for (const Band& band : a) edges.insert(edges.end(), {band.Top, band.Bottom});
  for (const Band& band : b) edges.insert(edges.end(), {band.Top, band.Bottom});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // Used for an operand without a band at this height; it must outlive the references taken in the
  // loop.
  const Spans none;
  // Built apart from both operands, so the caller may assign the result over either of them.
  TRegion result;
  std::size_t ia = 0;
  std::size_t ib = 0;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const int y = edges[i];
    while (ia < a.size() && a[ia].Bottom <= y) ++ia;
    while (ib < b.size() && b[ib].Bottom <= y) ++ib;
    const Spans& sa = ia < a.size() && a[ia].Top <= y ? a[ia].Spans : none;
    const Spans& sb = ib < b.size() && b[ib].Top <= y ? b[ib].Spans : none;
    // Or of rows [0, 10) and [5, 15) with the same columns yields three slabs, which merge here
    // into one band [0, 15).
    PushBand(result.FBands, y, edges[i + 1], CombineSpans(sa, sb, op));
  }
  return result;
}

void TRegion::AppendRow(int y, std::vector<Span> spans) {
  // Push needs this order to join overlapping spans.
  std::sort(spans.begin(), spans.end(),
            [](const Span& l, const Span& r) { return l.Left < r.Left; });
  Spans merged;
  for (const Span& span : spans) Push(merged, span.Left, span.Right);
  if (!FBands.empty() && FBands.back().Bottom > y) {
    // Out of order: fall back to a union, which keeps the set exact.
    TRegion row;
    row.FBands.push_back({y, y + 1, std::move(merged)});
    if (!row.FBands.back().Spans.empty()) *this = Combine(row, TRegionOp::Or);
    return;
  }
  // A row without pixels adds no band and leaves a gap.
  PushBand(FBands, y, y + 1, std::move(merged));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // Without the swaps, reversed corners would count as an empty rectangle.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return new TRegion(TRect{left, top, right, bottom});
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  if (dest == nullptr || src1 == nullptr) return RGN_ERROR;
  if (mode == RGN_COPY) {
    *dest = *src1;
  } else {
    if (src2 == nullptr) return RGN_ERROR;
    TRegionOp op;
    switch (mode) {
      case RGN_AND: op = TRegionOp::And; break;
      case RGN_OR: op = TRegionOp::Or; break;
      case RGN_XOR: op = TRegionOp::Xor; break;
      case RGN_DIFF: op = TRegionOp::Diff; break;
      default: return RGN_ERROR;
    }
    *dest = src1->Combine(*src2, op);
  }
  // The kind is read from the stored result; one band with one span is exactly a rectangle.
  if (dest->IsEmpty()) return NULLREGION;
  const auto& bands = dest->Bands();
  return bands.size() == 1 && bands.front().Spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool DeleteObject(HRGN region) {
  if (region == nullptr) return false;
  delete region;
  return true;
}
