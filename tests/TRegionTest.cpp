#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "vcl/TRegion.h"

namespace {

// The oracle: a plain set of pixels on a small grid.
using Pixels = std::set<std::pair<int, int>>;
constexpr int Grid = 12;

Pixels PixelsOf(const TRegion& region) {
  Pixels pixels;
  for (int y = -2; y < Grid + 2; ++y) {
    for (int x = -2; x < Grid + 2; ++x) {
      if (region.Contains(x, y)) pixels.insert({x, y});
    }
  }
  return pixels;
}

Pixels PixelsOf(const TRect& rect) {
  Pixels pixels;
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) pixels.insert({x, y});
  }
  return pixels;
}

Pixels Apply(const Pixels& a, const Pixels& b, TRegionOp op) {
  Pixels out;
  for (int y = -2; y < Grid + 2; ++y) {
    for (int x = -2; x < Grid + 2; ++x) {
      const bool inA = a.count({x, y}) != 0;
      const bool inB = b.count({x, y}) != 0;
      bool in = false;
      switch (op) {
        case TRegionOp::And: in = inA && inB; break;
        case TRegionOp::Or: in = inA || inB; break;
        case TRegionOp::Xor: in = inA != inB; break;
        case TRegionOp::Diff: in = inA && !inB; break;
      }
      if (in) out.insert({x, y});
    }
  }
  return out;
}

// The rectangles must cover exactly the region's pixels, y-x banded and without overlap.
void ExpectBandedCover(const TRegion& region) {
  Pixels covered;
  const std::vector<TRect> rects = region.Rects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (const auto& p : PixelsOf(rects[i])) EXPECT_TRUE(covered.insert(p).second) << "overlap";
    if (i > 0) {
      const TRect& prev = rects[i - 1];
      const bool sameBand = prev.Top == rects[i].Top && prev.Bottom == rects[i].Bottom;
      EXPECT_TRUE(sameBand ? prev.Right < rects[i].Left : prev.Bottom <= rects[i].Top);
    }
  }
  EXPECT_EQ(covered, PixelsOf(region));
}

TEST(Region, EveryOperationGivesExactlyThePixelsOfTheSetOperation) {
  // Operand pairs that overlap, touch, nest, lie apart and share only edges.
  const std::pair<TRegion, TRegion> operands[] = {
      {TRegion({1, 1, 6, 5}), TRegion({3, 2, 9, 8})},
      {TRegion({1, 1, 4, 4}), TRegion({4, 1, 8, 4})},    // side by side: union is one rectangle
      {TRegion({0, 0, 10, 10}), TRegion({3, 3, 5, 5})},  // a hole
      {TRegion({0, 0, 2, 2}), TRegion({7, 7, 9, 11})},
      {TRegion({2, 0, 5, 10}).Combine(TRegion({0, 4, 10, 6}), TRegionOp::Or),
       TRegion({1, 1, 9, 9})},
      {TRegion(), TRegion({2, 2, 3, 3})},
  };
  for (const auto& [a, b] : operands) {
    for (TRegionOp op : {TRegionOp::And, TRegionOp::Or, TRegionOp::Xor, TRegionOp::Diff}) {
      const TRegion result = a.Combine(b, op);
      EXPECT_EQ(PixelsOf(result), Apply(PixelsOf(a), PixelsOf(b), op)) << static_cast<int>(op);
      ExpectBandedCover(result);
    }
  }
}

TEST(Region, OnePixelTogglesStayExactAndTheRepresentationCanonical) {
  // The window's recipe: rectangles joined, then single transparent pixels toggled.
  std::mt19937 random(7);
  TRegion region({1, 1, 11, 11});
  Pixels oracle = PixelsOf(TRect{1, 1, 11, 11});
  for (int i = 0; i < 300; ++i) {
    const int x = static_cast<int>(random() % Grid);
    const int y = static_cast<int>(random() % Grid);
    region = region.Combine(TRegion({x, y, x + 1, y + 1}), TRegionOp::Xor);
    oracle = Apply(oracle, PixelsOf(TRect{x, y, x + 1, y + 1}), TRegionOp::Xor);
  }
  EXPECT_EQ(PixelsOf(region), oracle);
  ExpectBandedCover(region);
  // The same set built row by row compares equal: one representation per set.
  TRegion rows;
  for (int y = 0; y < Grid; ++y) {
    std::vector<TRegion::Span> spans;
    for (int x = 0; x < Grid; ++x) {
      if (oracle.count({x, y}) != 0) spans.push_back({x, x + 1});
    }
    rows.AppendRow(y, spans);
  }
  EXPECT_EQ(rows, region);
  // Toggling every pixel back out leaves the empty region.
  for (const auto& [x, y] : oracle)
    region = region.Combine(TRegion({x, y, x + 1, y + 1}), TRegionOp::Xor);
  EXPECT_TRUE(region.IsEmpty());
}

TEST(Region, GraphicsCallsReportTheKindOfResultAndRefuseBadArguments) {
  HRGN a = CreateRectRgn(6, 5, 1, 1);  // corners swapped
  HRGN b = CreateRectRgn(3, 2, 9, 8);
  HRGN dest = CreateRectRgn(0, 0, 0, 0);
  EXPECT_TRUE(dest->IsEmpty());
  EXPECT_EQ(a->BoundsRect(), (TRect{1, 1, 6, 5}));
  EXPECT_EQ(CombineRgn(dest, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(dest->BoundsRect(), (TRect{1, 1, 9, 8}));
  EXPECT_EQ(CombineRgn(dest, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(dest->BoundsRect(), (TRect{3, 2, 6, 5}));
  EXPECT_EQ(CombineRgn(dest, a, a, RGN_DIFF), NULLREGION);
  // The destination may be a source.
  EXPECT_EQ(CombineRgn(a, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_TRUE(a->Contains(1, 1) && !a->Contains(4, 3) && a->Contains(8, 7));
  EXPECT_EQ(CombineRgn(dest, b, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_EQ(*dest, *b);
  EXPECT_EQ(CombineRgn(dest, a, b, 99), RGN_ERROR);
  EXPECT_EQ(CombineRgn(dest, a, nullptr, RGN_OR), RGN_ERROR);
  EXPECT_EQ(*dest, *b);  // unchanged by the refused calls
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_TRUE(DeleteObject(a) && DeleteObject(b) && DeleteObject(dest));
}

}  // namespace
