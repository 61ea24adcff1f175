/*
 * Composites paints, lights and other pictures into a premultiplied float buffer, then exports it
 * as bytes. Masks say where and how strongly an operation acts, and paints give a straight colour
 * for a point. The drawing steps keep each colour channel between 0 and the pixel's alpha when
 * paint colours lie in [0, 1]; blending and export rely on that. Steps apply immediately, so their
 * order decides what lies on top.
 */
#include "tools/skinart/TRaster.h"

#include <algorithm>
#include <cmath>

namespace skinart {

TRgba Hex(std::uint32_t rgb, float alpha) {
  return {((rgb >> 16) & 0xFF) / 255.f, ((rgb >> 8) & 0xFF) / 255.f, (rgb & 0xFF) / 255.f, alpha};
}

TRgba Mix(TRgba a, TRgba b, float t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t,
          a.A + (b.A - a.A) * t};
}

// The target takes c's own alpha, so only the colour moves.
TRgba Lighter(TRgba c, float amount) { return Mix(c, {1.f, 1.f, 1.f, c.A}, amount); }
TRgba Darker(TRgba c, float amount) { return Mix(c, {0.f, 0.f, 0.f, c.A}, amount); }

TPaint Solid(TRgba c) {
  return [c](float, float) { return c; };
}

TPaint VerticalGradient(float y0, TRgba top, float y1, TRgba bottom) {
  return VerticalStops({{y0, top}, {y1, bottom}});
}

TPaint VerticalStops(std::vector<std::pair<float, TRgba>> stops) {
  return [stops = std::move(stops)](float, float y) {
    // At least one stop is required, since front() is read unconditionally.
    if (y <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i)
      if (y < stops[i].first) {
        // With ascending stops the span here cannot be zero: two stops at the same y make a hard
        // colour step, as the earlier comparison has already taken everything above it.
        const float t = (y - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
        return Mix(stops[i - 1].second, stops[i].second, t);
      }
    return stops.back().second;
  };
}

TRaster::TRaster(int width, int height)
    : FWidth(width),
      FHeight(height),
      FPixels(static_cast<std::size_t>(width) * height, TRgba{0.f, 0.f, 0.f, 0.f}) {}

void TRaster::Fill(const TMask& mask, const TPaint& paint, float opacity) {
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      const float cover = mask.At(x, y) * opacity;
      if (cover <= 0.f) continue;
      const TRgba c = paint(x + 0.5f, y + 0.5f);
      // The straight paint colour is multiplied by this combined alpha as it is blended, which
      // keeps the buffer premultiplied. White at 0.5 over opaque black gives colour 0.5 and alpha
      // 1.
      const float a = std::clamp(c.A * cover, 0.f, 1.f);
      TRgba& d = FPixels[Index(x, y)];
      d.R = c.R * a + d.R * (1.f - a);
      d.G = c.G * a + d.G * (1.f - a);
      d.B = c.B * a + d.B * (1.f - a);
      d.A = a + d.A * (1.f - a);
    }
}

// Alpha is never written, so a transparent pixel stays transparent however strong the light is.
void TRaster::Screen(const TMask& mask, TRgba light, float opacity) {
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      const float k = std::clamp(mask.At(x, y) * opacity * light.A, 0.f, 1.f);
      if (k <= 0.f) continue;
      TRgba& d = FPixels[Index(x, y)];
      // In premultiplied terms: d + s - d * s / a, with the light scaled into the alpha.
      const auto screen = [&](float dc, float lc) {
        const float s = lc * k * d.A;
        // On an opaque pixel of 0.5, white light at k = 0.5 gives 0.5 + 0.5 - 0.25 = 0.75. The
        // test avoids dividing by zero alpha.
        return d.A > 0.f ? dc + s - dc * s / d.A : dc;
      };
      d.R = screen(d.R, light.R);
      d.G = screen(d.G, light.G);
      d.B = screen(d.B, light.B);
    }
}

// A mask smaller than the picture erases everything beyond it, because At returns 0 there.
void TRaster::Clip(const TMask& mask) {
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      const float k = std::clamp(mask.At(x, y), 0.f, 1.f);
      TRgba& d = FPixels[Index(x, y)];
      d = {d.R * k, d.G * k, d.B * k, d.A * k};
    }
}

void TRaster::Grain(const TMask& mask, float amount, std::uint32_t seed) {
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x) {
      const float k = mask.At(x, y);
      if (k <= 0.f) continue;
      // The noise is a hash of seed and position alone, with no generator state, so visiting order
      // does not matter. Unsigned arithmetic makes the overflow well defined.
      std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                        (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      // Maps the low 16 bits to [-1, 1] before scaling: an amount of 0.010 under full coverage
      // shifts a channel by at most about 2.5 of 255 levels. All three channels get the same
      // shift.
      const float n = ((h & 0xFFFF) / 65535.f - 0.5f) * 2.f * amount * k;
      TRgba& d = FPixels[Index(x, y)];
      // Scaling by alpha and clamping to it keeps the pixel validly premultiplied.
      d.R = std::clamp(d.R + n * d.A, 0.f, d.A);
      d.G = std::clamp(d.G + n * d.A, 0.f, d.A);
      d.B = std::clamp(d.B + n * d.A, 0.f, d.A);
    }
}

void TRaster::Draw(const TRaster& picture, int left, int top, int width) {
  const int columns = width < 0 ? picture.FWidth : std::min(width, picture.FWidth);
  for (int y = 0; y < picture.FHeight; ++y)
    for (int x = 0; x < columns; ++x) {
      const int dx = left + x, dy = top + y;
      // Pixels landing outside this picture are skipped, so left and top may be negative.
      if (dx < 0 || dy < 0 || dx >= FWidth || dy >= FHeight) continue;
      const TRgba& s = picture.FPixels[picture.Index(x, y)];
      TRgba& d = FPixels[Index(dx, dy)];
      // The source is already premultiplied, so its colour is added without another multiplication
      // by alpha.
      d = {s.R + d.R * (1.f - s.A), s.G + d.G * (1.f - s.A), s.B + d.B * (1.f - s.A),
           s.A + d.A * (1.f - s.A)};
    }
}

// Coordinates are not checked and must lie inside the picture.
TRgba TRaster::StraightAt(int x, int y) const {
  const TRgba& p = FPixels[Index(x, y)];
  if (p.A <= 0.f) return {0.f, 0.f, 0.f, 0.f};
  return {p.R / p.A, p.G / p.A, p.B / p.A, p.A};
}

namespace {

std::uint8_t Byte(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
}

// Works on rounded bytes, because a channel of 0.999 also becomes 255. A near-white such as 255,
// 255, 254 is left alone.
void AvoidWhite(std::uint8_t* rgb) {
  if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) rgb[0] = rgb[1] = rgb[2] = 254;
}

}  // namespace

std::vector<std::uint8_t> TRaster::ToRgba8() const {
  std::vector<std::uint8_t> out(FPixels.size() * 4);
  for (std::size_t i = 0; i < FPixels.size(); ++i) {
    const TRgba& p = FPixels[i];
    std::uint8_t* o = &out[i * 4];
    // Alpha is rounded first: a nonzero byte proves p.A is above 0, so the divisions below are
    // sound.
    o[3] = Byte(p.A);
    if (o[3] == 0) continue;  // colour of invisible pixels stays 0, so strips XOR cleanly
    o[0] = Byte(p.R / p.A);
    o[1] = Byte(p.G / p.A);
    o[2] = Byte(p.B / p.A);
    AvoidWhite(o);
  }
  return out;
}

std::vector<std::uint8_t> TRaster::ToRgb8() const {
  std::vector<std::uint8_t> out(FPixels.size() * 3);
  for (std::size_t i = 0; i < FPixels.size(); ++i) {
    // Opaque pictures are composed over black, which is what a premultiplied pixel is.
    const TRgba& p = FPixels[i];
    // No division by alpha here: a half-transparent white pixel is stored as mid grey, 128.
    std::uint8_t* o = &out[i * 3];
    o[0] = Byte(p.R);
    o[1] = Byte(p.G);
    o[2] = Byte(p.B);
    AvoidWhite(o);
  }
  return out;
}

}  // namespace skinart
