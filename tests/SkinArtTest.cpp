// The shipped skin art and string tables: the generated pictures have the sizes and colour
// types the window expects, the skin's alpha is soft at the border and solid in the body, the
// Start strips decode by the image button's XOR rule into a living 48-frame loop, and the
// string rows are complete in both languages and name fonts that are really embedded.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/skinart/ArabicShaping.h"
#include "tools/skinart/StripEncoder.h"
#include "tools/skinart/TFontFace.h"

namespace {

const std::string ArtDir = LAUNCHER_ART_DIR;
const std::string ResourcesDir = LAUNCHER_RESOURCES_DIR;

struct TPicture {
  int Width = 0, Height = 0;
  int ColourType = -1, BitDepth = 0;
  int Channels = 0;
  std::vector<std::uint8_t> Pixels;  // rows as stored, Channels bytes a pixel

  const std::uint8_t* At(int x, int y) const {
    return &Pixels[(static_cast<std::size_t>(y) * Width + x) * Channels];
  }
  int Alpha(int x, int y) const { return Channels == 4 ? At(x, y)[3] : 255; }
};

// Reads a PNG as stored, without conversions, so the test sees the file's real colour type.
TPicture LoadPng(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("missing " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  TPicture p;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("unreadable " + path);
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  p.Width = static_cast<int>(png_get_image_width(png, info));
  p.Height = static_cast<int>(png_get_image_height(png, info));
  p.ColourType = png_get_color_type(png, info);
  p.BitDepth = png_get_bit_depth(png, info);
  p.Channels = png_get_channels(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  p.Pixels.resize(stride * p.Height);
  for (int y = 0; y < p.Height; ++y) png_read_row(png, p.Pixels.data() + stride * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

// Decodes a strip the way the image button does: band 0 as it is, every later frame the
// previous one with its colour bytes XORed by the band, the alpha of band 0 throughout.
std::vector<std::vector<std::uint8_t>> DecodeStrip(const TPicture& strip, int frameHeight) {
  std::vector<std::vector<std::uint8_t>> frames;
  const std::size_t frameBytes = static_cast<std::size_t>(strip.Width) * frameHeight * 4;
  for (int k = 0; k * frameHeight < strip.Height; ++k) {
    const std::uint8_t* band = strip.Pixels.data() + frameBytes * k;
    std::vector<std::uint8_t> frame =
        k == 0 ? std::vector<std::uint8_t>(band, band + frameBytes) : frames.back();
    if (k > 0)
      for (std::size_t i = 0; i < frameBytes; i += 4)
        for (int c = 0; c < 3; ++c) frame[i + c] ^= band[i + c];
    frames.push_back(std::move(frame));
  }
  return frames;
}

double MeanBrightness(const std::vector<std::uint8_t>& frame) {
  double sum = 0;
  for (std::size_t i = 0; i < frame.size(); i += 4)
    sum += (frame[i] + frame[i + 1] + frame[i + 2]) * frame[i + 3] / 255.0;
  return sum / static_cast<double>(frame.size() / 4);
}

int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// Lines of a tab-separated list in resources/, comments and blank lines skipped.
std::vector<std::vector<std::string>> LoadList(const std::string& name) {
  std::ifstream in(ResourcesDir + "/" + name);
  if (!in) throw std::runtime_error("missing resources/" + name);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

void ExpectTruecolour(const TPicture& p, int colourType) {
  EXPECT_EQ(p.ColourType, colourType);
  EXPECT_EQ(p.BitDepth, 8);
}

// White is the interactive window's transparent colour: a white pixel in a control's picture
// would show as a hole.
int WhitePixels(const std::uint8_t* pixels, std::size_t count, int channels) {
  int white = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* px = pixels + i * channels;
    if (px[0] == 255 && px[1] == 255 && px[2] == 255 && (channels == 3 || px[3] > 0)) ++white;
  }
  return white;
}

TEST(SkinArt, FormPicturesFitTheirControls) {
  // Sizes from the form's control table.
  const std::map<std::string, std::pair<int, int>> controls = {
      {"file_progress", {661, 18}}, {"total_progress", {661, 18}}, {"CloseBtn", {9, 9}},
      {"MinBtn", {9, 9}},           {"ForumBtn", {18, 18}},        {"WebsiteBtn", {19, 18}},
      {"AccountBtn", {15, 16}},     {"DiscordBtn", {18, 18}},      {"engBtn", {19, 12}},
      {"secondlangBtn", {19, 12}}};
  std::map<std::string, int> picturesPerControl;
  for (const auto& row : LoadList("form.txt")) {
    ASSERT_EQ(row.size(), 3u);
    const std::string &control = row[0], &property = row[1], &file = row[2];
    SCOPED_TRACE(control + "." + property + " = " + file);
    ASSERT_TRUE(controls.count(control));
    ++picturesPerControl[control];
    const TPicture p = LoadPng(ArtDir + "/" + file);
    EXPECT_EQ(WhitePixels(p.Pixels.data(), p.Pixels.size() / p.Channels, p.Channels), 0);
    if (property == "Peak") {  // rides on the bar's edge: at most the bar's height
      EXPECT_LE(p.Height, 18);
      ExpectTruecolour(p, PNG_COLOR_TYPE_RGBA);
      continue;
    }
    EXPECT_EQ(p.Width, controls.at(control).first);
    EXPECT_EQ(p.Height, controls.at(control).second);
    // The bar's background and bar are copied into it without blending: opaque.
    ExpectTruecolour(p, property == "Background" || property == "Bar" ? PNG_COLOR_TYPE_RGB
                                                                      : PNG_COLOR_TYPE_RGBA);
  }
  for (const auto& [control, size] : controls) {
    const bool bar = control.ends_with("_progress");
    EXPECT_EQ(picturesPerControl[control], bar ? 3 : 4) << control;
  }
}

TEST(SkinArt, PackHoldsTheSkinAndTheLocalizedButtonsOfBothLanguages) {
  std::map<int, std::string> numbers;
  for (const auto& row : LoadList("pack.txt")) {
    ASSERT_EQ(row.size(), 2u);
    ASSERT_TRUE(numbers.emplace(std::stoi(row[0]), row[1]).second) << "twice: " << row[0];
  }
  struct TNumberCase {
    int Number;
    int Width, Height;
    const char* What;
  };
  std::vector<TNumberCase> cases = {{-1, 849, 645, "skin"}};
  for (int base : {0, 100}) {
    cases.push_back({base + 50, 121, 16, "Full check disabled"});
    cases.push_back({base + 51, 121, 16, "Full check up and down"});
    cases.push_back({base + 52, 121, 16, "Full check over"});
    cases.push_back({base + 53, 158, 36, "Start disabled, a still"});
    cases.push_back({base + 54, 158, 48 * 36, "Start up and down, 48 frames"});
    cases.push_back({base + 55, 158, 48 * 36, "Start over, 48 frames"});
  }
  for (const TNumberCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Number) + " " + c.What);
    ASSERT_TRUE(numbers.count(c.Number));
    const TPicture p = LoadPng(ArtDir + "/" + numbers[c.Number]);
    if (p.Height != 48 * 36) {  // strips are checked frame by frame below
      EXPECT_EQ(WhitePixels(p.Pixels.data(), p.Pixels.size() / p.Channels, p.Channels), 0);
    }
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, c.Height);
    ExpectTruecolour(p, PNG_COLOR_TYPE_RGBA);
  }
  EXPECT_NE(numbers[54], numbers[154]) << "each language has its own Start pictures";
}

TEST(SkinArt, SkinFadesToNothingAtItsBorderAndIsSolidInItsBody) {
  const TPicture skin = LoadPng(ArtDir + "/skin.png");
  ASSERT_EQ(skin.Channels, 4);
  for (int x = 0; x < skin.Width; ++x) {
    ASSERT_EQ(skin.Alpha(x, 0), 0) << x;
    ASSERT_EQ(skin.Alpha(x, skin.Height - 1), 0) << x;
  }
  for (int y = 0; y < skin.Height; ++y) {
    ASSERT_EQ(skin.Alpha(0, y), 0) << y;
    ASSERT_EQ(skin.Alpha(skin.Width - 1, y), 0) << y;
  }
  // Under every control of the window the skin is opaque.
  const struct {
    int X, Y;
  } body[] = {{424, 320}, {94, 468},  {754, 517}, {346, 549},
              {503, 584}, {778, 150}, {755, 533}, {60, 600}};
  for (auto [x, y] : body) EXPECT_EQ(skin.Alpha(x, y), 255) << x << "," << y;
  // Below the panel the shadow falls off without a step: translucent, and smooth.
  int previous = skin.Alpha(424, 614);
  for (int y = 615; y < skin.Height; ++y) {
    const int a = skin.Alpha(424, y);
    EXPECT_LE(a, previous) << y;
    EXPECT_LE(previous - a, 24) << y;
    previous = a;
  }
  EXPECT_GT(skin.Alpha(424, 618), 0);
  EXPECT_LT(skin.Alpha(424, 618), 255);
}

TEST(SkinArt, LanguageFlagsSitOnOpaqueSkinAndTheBrowserPlaceholderOnNoHalfTones) {
  const TPicture skin = LoadPng(ArtDir + "/skin.png");
  ASSERT_EQ(skin.Channels, 4);
  // Rectangles from the form's control table. The flags' soft corners blend over the skin
  // beneath, so it must be solid there; the hidden browser placeholder is part of the
  // interactive window's region, which shows the skin there blended over white, so a pixel
  // that is neither clear nor solid would show as a pale patch above the flag tab.
  const struct {
    const char* What;
    int Left, Top, Width, Height;
    bool Solid;  // every pixel opaque; otherwise every pixel clear or opaque
  } areas[] = {{"secondlangBtn", 772, 35, 19, 12, true},
               {"engBtn", 772, 53, 19, 12, true},
               {"Panel1 within the window", 772, 8, 849 - 772, 21, false}};
  for (const auto& area : areas) {
    int wrong = 0;
    for (int y = area.Top; y < area.Top + area.Height; ++y)
      for (int x = area.Left; x < area.Left + area.Width; ++x) {
        const int a = skin.Alpha(x, y);
        wrong += area.Solid ? a != 255 : a != 0 && a != 255;
      }
    EXPECT_EQ(wrong, 0) << area.What;
  }
}

TEST(SkinArt, StartStripsDecodeIntoASeamlessPulseOfFortyEightFrames) {
  for (const char* file : {"start-strip-en.png", "start-strip-en-over.png", "start-strip-ar.png",
                           "start-strip-ar-over.png"}) {
    SCOPED_TRACE(file);
    const TPicture strip = LoadPng(ArtDir + "/" + file);
    ASSERT_EQ(strip.Channels, 4);
    const auto frames = DecodeStrip(strip, 36);
    ASSERT_EQ(frames.size(), 48u);
    for (std::size_t k = 1; k < frames.size(); ++k)
      EXPECT_GT(MaxDifference(frames[k], frames[k - 1]), 0) << "frame " << k << " repeats";
    for (const auto& frame : frames) EXPECT_EQ(WhitePixels(frame.data(), frame.size() / 4, 4), 0);
    // The glow swells towards the middle of the loop and comes back to where it began, so
    // the jump from the last frame to the first is as small as any other step.
    EXPECT_GT(MeanBrightness(frames[24]), MeanBrightness(frames[0]) + 2.0);
    EXPECT_LE(MaxDifference(frames[47], frames[0]), MaxDifference(frames[24], frames[0]) / 4);
    // A button's corners are cut out of the window's region; the face is solid.
    EXPECT_EQ(frames[0][3], 0);
    EXPECT_EQ(frames[0][(18 * 158 + 79) * 4 + 3], 255);
  }
}

TEST(StripEncoder, RefusesFramesWhoseAlphaTheButtonWouldNotShow) {
  const skinart::TRgbaFrame a = {10, 20, 30, 255, 0, 0, 0, 0};
  const skinart::TRgbaFrame b = {11, 20, 30, 255, 5, 5, 5, 128};
  EXPECT_THROW(skinart::EncodeStrip({a, b}, 2, 1), std::invalid_argument);
  EXPECT_THROW(skinart::EncodeStrip({a, {1, 2, 3}}, 2, 1), std::invalid_argument);
  EXPECT_THROW(skinart::EncodeStrip({}, 2, 1), std::invalid_argument);
}

// strings.txt as the resource step reads it: id<TAB>text, escapes \t \n \\, '#' comments.
std::map<int, std::u32string> LoadStrings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing " + path);
  std::map<int, std::u32string> rows;
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    const std::string where = path + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#') continue;
    if (line.back() == '\r') throw std::runtime_error(where + ": CR line end");
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || line.find_first_not_of("0123456789") != tab)
      throw std::runtime_error(where + ": expected id<TAB>text");
    std::string text;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '\\') {
        text += line[i];
        continue;
      }
      if (++i == line.size()) throw std::runtime_error(where + ": lone backslash");
      switch (line[i]) {
        case 't': text += '\t'; break;
        case 'n': text += '\n'; break;
        case '\\': text += '\\'; break;
        default: throw std::runtime_error(where + ": unknown escape");
      }
    }
    std::u32string wide;  // UTF-8 decoded, refusing malformed sequences
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char c = text[i];
      const int extra = c < 0x80         ? 0
                        : (c >> 5) == 6  ? 1
                        : (c >> 4) == 14 ? 2
                        : (c >> 3) == 30 ? 3
                                         : -1;
      if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0))
        throw std::runtime_error(where + ": bad UTF-8");
      char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
          throw std::runtime_error(where + ": bad UTF-8");
        cp = (cp << 6) | (text[i + k] & 0x3F);
      }
      wide += cp;
      i += extra + 1;
    }
    if (!rows.emplace(std::stoi(line.substr(0, tab)), wide).second)
      throw std::runtime_error(where + ": id listed twice");
  }
  return rows;
}

std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(Strings, BothLanguagesHaveRowsZeroToTwentyThreeAndNothingBeyond) {
  const auto rows = LoadStrings(ResourcesDir + "/strings.txt");
  for (int base : {0, 100})
    for (int r = 0; r <= 23; ++r) {
      ASSERT_TRUE(rows.count(base + r)) << "row " << base + r;
      EXPECT_FALSE(rows.at(base + r).empty()) << "row " << base + r;
    }
  // A block ends at its first empty row, and the languages end at the first missing base.
  EXPECT_FALSE(rows.count(24));
  EXPECT_FALSE(rows.count(124));
  EXPECT_FALSE(rows.count(200));
  EXPECT_EQ(rows.size(), 48u);

  // Rows whose exact bytes matter to the engine: the trailing space the path follows, in both
  // languages, and the blank line inside the file-in-use message.
  EXPECT_EQ(Utf8(rows.at(2)), "Checking ");
  EXPECT_EQ(Utf8(rows.at(4)), "Downloading ");
  EXPECT_EQ(Utf8(rows.at(104)), "جاري تحميل ");
  EXPECT_EQ(Utf8(rows.at(16)).substr(0, 14), "FILE IN USE!\n\n");
  EXPECT_EQ(rows.at(116), rows.at(16));
  EXPECT_EQ(rows.at(117), rows.at(17));
}

TEST(Strings, RowZeroNamesAnEmbeddedFontAndTheFaceInsideIt) {
  const auto rows = LoadStrings(ResourcesDir + "/strings.txt");
  std::map<std::string, std::string> fonts;  // RCDATA name -> file
  std::ifstream list(ResourcesDir + "/fonts.txt");
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') {
      const auto tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      fonts[line.substr(0, tab)] = line.substr(tab + 1);
    }
  for (int base : {0, 100}) {
    const std::string row0 = Utf8(rows.at(base));
    SCOPED_TRACE(row0);
    const auto bar = row0.find('|');
    ASSERT_NE(bar, std::string::npos);
    const std::string resource = row0.substr(0, bar), face = row0.substr(bar + 1);
    ASSERT_TRUE(fonts.count(resource)) << "not embedded";
    EXPECT_EQ(skinart::TFontFace(fonts[resource]).FamilyName(), face);
  }
  // The second language's font draws its own script.
  const auto arabic = fonts.at(Utf8(rows.at(100)).substr(0, Utf8(rows.at(100)).find('|')));
  EXPECT_NO_THROW(skinart::TFontFace(arabic).Render(rows.at(101), 15));
}

TEST(ArabicShaping, LettersTakeTheirJoiningFormsInVisualOrder) {
  const struct {
    std::u32string Logical, Visual;
    const char* What;
  } cases[] = {
      {U"ابدأ", U"\uFE83\uFEAA\uFE91\uFE8D", "right-joining letters break the word"},
      {U"فحص كامل", U"\uFEDE\uFEE3\uFE8E\uFEDB \uFEBA\uFEA4\uFED3", "initial, medial, final"},
      {U"سلام", U"\uFEE1\uFEFC\uFEB3", "lam-alef ligature joined to the letter before"},
      {U"لا", U"\uFEFB", "lam-alef ligature alone"},
      {U"ع", U"\uFEC9", "isolated letter"},
  };
  for (const auto& c : cases) EXPECT_EQ(skinart::ShapeArabic(c.Logical), c.Visual) << c.What;
}

}  // namespace
