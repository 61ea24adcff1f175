#pragma once
// Signed distance functions of the few shapes the skin is drawn from. Coordinates are pixels
// of the picture being drawn; every function is negative inside its shape.

#include "tools/skinart/TMask.h"

namespace skinart {

struct TBox {
  float Left, Top, Right, Bottom;
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  float CentreX() const { return (Left + Right) / 2.f; }
  float CentreY() const { return (Top + Bottom) / 2.f; }
  TBox Inset(float d) const { return {Left + d, Top + d, Right - d, Bottom - d}; }
};

TDistance RoundedBox(TBox box, float radius);
TDistance Circle(float cx, float cy, float radius);
TDistance Ellipse(float cx, float cy, float rx, float ry);  // approximate, fine near the outline
// A stroke from (x0, y0) to (x1, y1) with round caps, `thickness` wide.
TDistance Segment(float x0, float y0, float x1, float y1, float thickness);
// A rhombus centred on (cx, cy) with half-diagonals rx and ry.
TDistance Diamond(float cx, float cy, float rx, float ry);

}  // namespace skinart
