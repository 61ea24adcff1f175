#pragma once
// Test fixture: PNG files written straight with libpng in any colour type and bit depth, so
// readers are checked against bytes the code under test did not produce.

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/TPngImage.h"

struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = 2;  // PNG colour type
  int bitDepth = 8;
  // Samples row by row in the file's own order (R, G, B[, A] / grey[, A] / palette index),
  // one value per sample whatever the depth; packed or split into bytes by the writer.
  std::vector<unsigned> samples;
  std::vector<std::uint8_t> palette;       // R, G, B per entry
  std::vector<std::uint8_t> paletteAlpha;  // tRNS for palette pictures
  bool interlaced = false;                 // Adam7
};

std::vector<std::uint8_t> WritePng(const PngSpec& picture);

// A truecolour picture from 0xAARRGGBB values (alpha ignored for COLOR_RGB).
TPngImage MakePng(int width, int height, const std::vector<std::uint32_t>& argb, bool alpha);
// A picture of one colour.
TPngImage SolidPng(int width, int height, std::uint32_t argb, bool alpha);
// Decodes bytes with the class under test.
TPngImage ReadPng(const std::vector<std::uint8_t>& bytes);
