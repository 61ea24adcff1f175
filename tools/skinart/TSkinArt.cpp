#include "tools/skinart/TSkinArt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include "tools/skinart/ArabicShaping.h"
#include "tools/skinart/PngFile.h"
#include "tools/skinart/Shapes.h"
#include "tools/skinart/StripEncoder.h"
#include "tools/skinart/TRaster.h"

namespace skinart {
namespace {

// The palette: deep blue slate for surfaces, gold for accents, parchment for text.
const TRgba SlateTop = Hex(0x222C3F);
const TRgba SlateMid = Hex(0x1A2232);
const TRgba SlateBottom = Hex(0x0F141D);
const TRgba SlateLine = Hex(0x34405A);
const TRgba Ink = Hex(0x06080D);
const TRgba GoldLight = Hex(0xF4DC9C);
const TRgba Gold = Hex(0xC9A45C);
const TRgba GoldDark = Hex(0x8A6A30);
const TRgba GoldDeep = Hex(0x4E3A18);

constexpr int SkinWidth = 849;
constexpr int SkinHeight = 645;

// The tab behind the language flags (19 x 12 at (772, 35) and (772, 53)), flush with the
// panel's right edge and hidden below its top edge. Its top stays clear of the browser
// placeholder's rectangle (x 772 on, y 8 to 29): the interactive window shows that rectangle
// opaque, blending the skin over white, so every skin pixel there must keep alpha 0.
const TBox FlagTabBox{763, 30, 800, 160};
constexpr float FlagTabRadius = 7.f;
constexpr int StartFrames = 48;
constexpr int AppIconSize = 256;

// A soft elliptical light: 1 at the centre falling smoothly to 0 at the ellipse.
TMask Radial(int width, int height, float cx, float cy, float rx, float ry) {
  TMask mask(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      const float t = dx * dx + dy * dy;
      mask.Ref(x, y) = t < 1.f ? (1.f - t) * (1.f - t) : 0.f;
    }
  return mask;
}

// 1 on the y0 side, falling linearly to 0 at y1 and staying 0 beyond it (either direction):
// for highlights that only touch one edge of a shape.
TMask VerticalFade(int width, int height, float y0, float y1) {
  TMask mask(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      mask.Ref(x, y) = std::clamp((y1 - (y + 0.5f)) / (y1 - y0), 0.f, 1.f);
  return mask;
}

// Alpha that reaches 0 at the picture's border and 1 `margin` pixels inside it.
TMask EdgeWindow(int width, int height, float margin) {
  TMask mask(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float d = std::min({x + 0.5f, width - x - 0.5f, y + 0.5f, height - y - 0.5f});
      const float t = std::clamp((d - 0.5f) / margin, 0.f, 1.f);
      mask.Ref(x, y) = t * t * (3.f - 2.f * t);
    }
  return mask;
}

// A gold paint whose opacity follows a sine across [x0, x1]: rules that fade at both ends.
TPaint FadingGold(float x0, float x1, TRgba colour) {
  return [=](float x, float) {
    const float t = std::clamp((x - x0) / (x1 - x0), 0.f, 1.f);
    TRgba c = colour;
    c.A *= std::sin(t * std::numbers::pi_v<float>);
    return c;
  };
}

// The caption's ink placed so that its ink box is centred on (cx, cy).
TMask Caption(const TMask& ink, int width, int height, float cx, float cy) {
  const int left = static_cast<int>(std::lround(cx - ink.Width() / 2.f));
  const int top = static_cast<int>(std::lround(cy - ink.Height() / 2.f));
  return ink.PlacedIn(width, height, left, top);
}

// Top of a caption placed by Caption, for gradients that run over the letters.
float CaptionTop(const TMask& ink, float cy) { return std::lround(cy - ink.Height() / 2.f); }

// A recessed well: darker fill, a shadow thrown from its top edge inwards, a dark rim and a
// faint light line along its lower lip.
void DrawWell(TRaster& r, TBox box, float radius, float fillOpacity) {
  const int w = r.Width(), h = r.Height();
  const TMask well = TMask::FromShape(w, h, RoundedBox(box, radius));
  r.Fill(well, VerticalGradient(box.Top, Hex(0x080B11), box.Bottom, Hex(0x0E131C)), fillOpacity);
  r.Fill(well.Minus(well.Shifted(0, 3).Blurred(3.f)), Ink, 0.7f);
  r.Fill(TMask::FromOutline(w, h, RoundedBox(box, radius), 1.f), Ink, 0.8f);
  const TMask lip = TMask::FromOutline(w, h, RoundedBox(box.Inset(-1.f), radius + 1.f), 1.f);
  r.Fill(lip.Times(VerticalFade(w, h, box.Bottom, box.CentreY())), SlateLine, 0.5f);
}

// How far the gilded letters' glow reaches, and how far below them their dark drop falls
// and how soft it is, in pixels.
struct TGilding {
  float glow;
  int drop;
  float dropBlur;
};

// Gold letters: `ink` centred on (cx, cy) in a warm glow, over a dark drop, their gold running
// from pale at the top to bronze at the foot.
void DrawGilded(TRaster& r, const TMask& ink, float cx, float cy, TGilding gilding) {
  const TMask letters = Caption(ink, r.Width(), r.Height(), cx, cy);
  const float top = CaptionTop(ink, cy);
  r.Fill(letters.Blurred(gilding.glow), Hex(0xE0B860), 0.35f);
  r.Fill(letters.Shifted(0, gilding.drop).Blurred(gilding.dropBlur), Ink, 0.9f);
  r.Fill(letters, VerticalStops({{top, Hex(0xFFF0C0)},
                                 {top + ink.Height() * 0.55f, Hex(0xE2BA68)},
                                 {top + ink.Height(), Hex(0xA87A32)}}));
}

// The flag tab as a small slate plaque in the crest's manner: dark rim, gilded inner frame,
// and a gold diamond on the stretch below the flags. The panel is drawn over its foot.
void DrawFlagTab(TRaster& r, const TMask& tab) {
  const int w = r.Width(), h = r.Height();
  const TBox box = FlagTabBox;
  r.Fill(tab, VerticalGradient(box.Top, Hex(0x2C3850), 132, SlateTop));
  r.Grain(tab, 0.010f, 0x7ab);
  r.Fill(TMask::FromOutline(w, h, RoundedBox(box, FlagTabRadius), 1.5f), Ink, 0.95f);
  r.Fill(TMask::FromOutline(w, h, RoundedBox(box.Inset(2.5f), FlagTabRadius - 2.5f), 1.f),
         VerticalGradient(box.Top, GoldLight, 132, GoldDark), 0.85f);
  const float cx = box.CentreX(), cy = 98.f;
  r.Fill(TMask::FromShape(w, h, Diamond(cx, cy, 4.5f, 7.f)), Ink, 0.9f);
  r.Fill(TMask::FromShape(w, h, Diamond(cx, cy, 3.f, 5.f)),
         VerticalGradient(cy - 5, GoldLight, cy + 5, GoldDark));
}

}  // namespace

TSkinArt::TSkinArt(std::string outDir, const std::string& latinBold, const std::string& arabicBold)
    : FOutDir(std::move(outDir)), FLatin(latinBold), FArabic(arabicBold) {}

void TSkinArt::Save(const std::string& name, const TRaster& picture, TPngChannels channels) {
  WritePng(FOutDir + "/" + name, picture.Width(), picture.Height(), channels,
           channels == TPngChannels::Rgba ? picture.ToRgba8() : picture.ToRgb8());
  FDrawn.insert_or_assign(name, picture);
}

void TSkinArt::WriteAll() {
  WriteSkin();
  WriteBars();
  WriteIconButtons();
  WriteFlags();
  WriteStart("en", U"START", FLatin, 17, 3);
  WriteStart("ar", ShapeArabic(U"ابدأ"), FArabic, 20, 0);
  WriteFullCheck("en", U"FULL CHECK", FLatin, 10, 1);
  WriteFullCheck("ar", ShapeArabic(U"فحص كامل"), FArabic, 11, 0);
  WriteAppIcon();
  WritePreview();
}

void TSkinArt::WritePreview() {
  // The window as it looks mid-run: bars part filled, Start glowing, the English pictures.
  TRaster window = FDrawn.at("skin.png");
  const auto put = [&](const std::string& name, int left, int top, int width = -1) {
    window.Draw(FDrawn.at(name), left, top, width);
  };
  for (auto [top, fill] : {std::pair{468, 400}, std::pair{500, 250}}) {
    put("bar-background.png", 94, top);
    put("bar.png", 94, top, fill);
    put("peak.png", 94 + fill - 8, top);
  }
  put("start-strip-en.png", 346, 549);
  put("full-check-en-up.png", 634, 518);
  put("close-up.png", 778, 150);
  put("minimize-up.png", 760, 149);
  put("website-up.png", 705, 543);
  put("chat-over.png", 737, 543);
  put("flag-ar-up.png", 772, 35);
  put("flag-en-over.png", 772, 53);
  WritePng(FOutDir + "/preview.png", window.Width(), window.Height(), TPngChannels::Rgba,
           window.ToRgba8());
}

void TSkinArt::WriteAppIcon() {
  // The crest in small: a slate plate in a gold frame with the title's first letter, lit and
  // shaded as the title is.
  const int s = AppIconSize;
  TRaster icon(s, s);
  const TBox plate{12, 10, s - 12.f, s - 14.f};
  const float radius = 44;
  const TMask body = TMask::FromShape(s, s, RoundedBox(plate, radius));
  icon.Fill(body.Shifted(0, 4).Blurred(5.f), Hex(0x000000), 0.5f);
  icon.Fill(body,
            VerticalStops(
                {{plate.Top, SlateTop}, {plate.CentreY(), SlateMid}, {plate.Bottom, SlateBottom}}));
  icon.Screen(Radial(s, s, s / 2.f, plate.Top + 40, 190, 130).Times(body), Hex(0x3A4C70), 0.4f);
  icon.Fill(TMask::FromOutline(s, s, RoundedBox(plate, radius), 3.f), Ink, 0.95f);
  const TBox frame = plate.Inset(11.f);
  icon.Fill(TMask::FromOutline(s, s, RoundedBox(frame, radius - 11), 4.f),
            VerticalGradient(frame.Top, GoldLight, frame.Bottom, GoldDark));
  for (float x : {frame.Left, frame.Right}) {
    icon.Fill(TMask::FromShape(s, s, Diamond(x, frame.CentreY(), 9, 12)), Ink, 0.9f);
    icon.Fill(TMask::FromShape(s, s, Diamond(x, frame.CentreY(), 6, 9)),
              VerticalGradient(frame.CentreY() - 9, GoldLight, frame.CentreY() + 9, GoldDark));
  }

  DrawGilded(icon, FLatin.Render(U"A", 150), plate.CentreX(), plate.CentreY() + 2, {12.f, 5, 3.f});
  Save("icon.png", icon, TPngChannels::Rgba);
}

void TSkinArt::WriteSkin() {
  const int w = SkinWidth, h = SkinHeight;
  TRaster skin(w, h);

  // The panel, with a crest plate for the title rising over its top edge and, at its right
  // end, a tab for the language flags rising from behind it.
  const TBox panelBox{49, 132, 800, 612};
  const TBox crestBox{279, 90, 570, 160};
  const TMask panel = TMask::FromShape(w, h, RoundedBox(panelBox, 14));
  const TMask crest = TMask::FromShape(w, h, RoundedBox(crestBox, 12));
  const TMask tab = TMask::FromShape(w, h, RoundedBox(FlagTabBox, FlagTabRadius));
  const TMask body = panel.Union(crest).Union(tab);

  // Shadow: a close, darker key shadow below and a wide ambient one all round, none of it
  // above the flag tab's top edge (see FlagTabBox).
  const TMask belowTabTop = VerticalFade(w, h, FlagTabBox.Top + 12.f, FlagTabBox.Top - 1.f);
  skin.Fill(body.Blurred(16.f).Times(belowTabTop), Hex(0x000000), 0.45f);
  skin.Fill(body.Shifted(0, 5).Blurred(8.f).Times(belowTabTop), Hex(0x000000), 0.55f);

  DrawFlagTab(skin, tab);

  skin.Fill(panel, VerticalStops({{132, SlateTop}, {300, SlateMid}, {612, SlateBottom}}));
  skin.Screen(Radial(w, h, 424.5f, 150, 420, 240).Times(panel), Hex(0x3A4C70), 0.35f);
  skin.Grain(panel, 0.010f, 0x5eed);
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(panelBox, 14), 1.5f), Ink, 0.95f);
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(panelBox.Inset(1.5f), 12.5f), 1.f)
                .Times(VerticalFade(w, h, 132, 330)),
            Hex(0x7082A8), 0.30f);
  // The gold frame inside the rim, with small diamonds at the middle of each side.
  const TBox frameBox = panelBox.Inset(7.f);
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(frameBox, 8), 1.f),
            VerticalGradient(frameBox.Top, Gold, frameBox.Bottom, GoldDark), 0.55f);
  for (auto [x, y] :
       {std::pair{frameBox.Left, frameBox.CentreY()}, std::pair{frameBox.Right, frameBox.CentreY()},
        std::pair{frameBox.CentreX(), frameBox.Bottom}}) {
    skin.Fill(TMask::FromShape(w, h, Diamond(x, y, 4.5f, 4.5f)), Ink, 0.9f);
    skin.Fill(TMask::FromShape(w, h, Diamond(x, y, 3.f, 3.f)), Gold, 0.9f);
  }

  // Crest plate and title.
  skin.Fill(crest.Shifted(0, 2).Blurred(3.f).Times(panel), Hex(0x000000), 0.5f);
  skin.Fill(crest, VerticalGradient(crestBox.Top, Hex(0x2C3850), crestBox.Bottom, Hex(0x161D2B)));
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(crestBox, 12), 1.5f), Ink, 0.95f);
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(crestBox.Inset(2.5f), 9.5f), 1.5f),
            VerticalGradient(crestBox.Top, GoldLight, crestBox.Bottom, GoldDark));
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(crestBox.Inset(6.f), 6.f), 0.8f), Gold, 0.35f);
  const float titleY = crestBox.CentreY() + 1.f;
  DrawGilded(skin, FLatin.Render(U"AURELION", 34, 5), crestBox.CentreX(), titleY, {7.f, 2, 1.2f});
  for (float x : {crestBox.Left + 22.f, crestBox.Right - 22.f}) {
    skin.Fill(TMask::FromShape(w, h, Diamond(x, titleY, 6.f, 8.f)), Ink, 0.8f);
    skin.Fill(TMask::FromShape(w, h, Diamond(x, titleY, 4.f, 6.f)),
              VerticalGradient(titleY - 6, GoldLight, titleY + 6, GoldDark));
  }

  // The content area the browser panel may fill, with a faint emblem while it is empty.
  const TBox content{80, 184, 769, 432};
  DrawWell(skin, content, 8, 0.85f);
  const float ex = content.CentreX(), ey = content.CentreY();
  const TMask inside = TMask::FromShape(w, h, RoundedBox(content.Inset(2), 6));
  skin.Fill(TMask::FromOutline(w, h, Circle(ex, ey, 74), 1.f).Times(inside), Gold, 0.10f);
  skin.Fill(TMask::FromOutline(w, h, Circle(ex, ey, 66), 0.8f).Times(inside), Gold, 0.07f);
  skin.Fill(TMask::FromOutline(w, h, Diamond(ex, ey, 56, 96), 1.f).Times(inside), Gold, 0.09f);
  skin.Fill(TMask::FromShape(w, h, Diamond(ex, ey, 14, 24)), Gold, 0.08f);
  skin.Screen(Radial(w, h, ex, ey, 200, 110).Times(inside), Hex(0x24324E), 0.5f);
  // Gold corner brackets hold the area like a frame.
  const TBox corners = content.Inset(5);
  for (auto [x, y, sx, sy] : {std::tuple{corners.Left, corners.Top, 1.f, 1.f},
                              std::tuple{corners.Right, corners.Top, -1.f, 1.f},
                              std::tuple{corners.Left, corners.Bottom, 1.f, -1.f},
                              std::tuple{corners.Right, corners.Bottom, -1.f, -1.f}}) {
    const TMask bracket = TMask::FromShape(w, h, Segment(x, y, x + 18 * sx, y, 1.f))
                              .Union(TMask::FromShape(w, h, Segment(x, y, x, y + 18 * sy, 1.f)));
    skin.Fill(bracket, Gold, 0.45f);
    skin.Fill(TMask::FromShape(w, h, Diamond(x + 3 * sx, y + 3 * sy, 1.8f, 1.8f)), Gold, 0.6f);
  }

  // A rule above the bar captions.
  skin.Fill(TMask::FromShape(w, h, Segment(94, 443.5f, 755, 443.5f, 1.f)),
            FadingGold(94, 755, Hex(0xC9A45C, 0.6f)));

  // Frames around both progress bars; the bars' own pictures fill the inside.
  for (float top : {468.f, 500.f}) {
    const TBox bar{94, top, 755, top + 18};
    skin.Fill(TMask::FromOutline(w, h, RoundedBox(bar.Inset(-1.5f), 3.f), 1.f), GoldDeep);
    skin.Fill(TMask::FromOutline(w, h, RoundedBox(bar.Inset(-2.5f), 4.f), 1.f), Ink, 0.6f);
  }

  // The Start socket with tapering gold wings, and its buttons' sockets.
  const TBox startSocket{334, 541, 516, 593};
  DrawWell(skin, startSocket, 10, 0.75f);
  skin.Fill(TMask::FromOutline(w, h, RoundedBox(startSocket.Inset(-2.f), 12), 1.f),
            VerticalGradient(startSocket.Top, Gold, startSocket.Bottom, GoldDark), 0.6f);
  for (float cx : {246.f, 603.f}) {
    skin.Fill(TMask::FromShape(w, h, Diamond(cx, 567.5f, 86, 2.2f)),
              FadingGold(cx - 120, cx + 120, Hex(0xD8B46A, 0.9f)));
    const float tip = cx < 424 ? cx - 92 : cx + 92;
    skin.Fill(TMask::FromShape(w, h, Diamond(tip, 567.5f, 3.5f, 3.5f)), Gold, 0.7f);
  }
  for (float cx : {714.5f, 746.f}) {
    const TMask socket = TMask::FromShape(w, h, Circle(cx, 552, 12.5f));
    skin.Fill(socket, Hex(0x0A0E15), 0.6f);
    skin.Fill(TMask::FromOutline(w, h, Circle(cx, 552, 12.5f), 1.f), GoldDark, 0.55f);
  }
  DrawWell(skin, {753, 144, 794, 165}, 5, 0.6f);

  // Whatever reaches the border fades to nothing there.
  skin.Clip(EdgeWindow(w, h, 12.f));
  Save("skin.png", skin, TPngChannels::Rgba);
}

void TSkinArt::WriteBars() {
  const int w = 661, h = 18;
  const TMask all = TMask::FromShape(w, h, [](float, float) { return -1.f; });
  const auto groove = [&](TRaster& r) {
    r.Fill(all, VerticalGradient(0, Hex(0x070A0F), h, Hex(0x141A26)));
    r.Fill(all.Minus(all.Shifted(0, 2).Blurred(2.f)), Hex(0x000000), 0.6f);
    r.Fill(TMask::FromOutline(w, h, RoundedBox({0.5f, 0.5f, w - 0.5f, h - 0.5f}, 1.5f), 1.f),
           Hex(0x283147));
  };

  TRaster background(w, h);
  groove(background);
  Save("bar-background.png", background, TPngChannels::Rgb);

  // The full bar: gold, with a glossy upper half and faint diagonal bands.
  TRaster bar(w, h);
  groove(bar);
  const TBox fillBox{2, 2, w - 2.f, h - 2.f};
  const TMask fill = TMask::FromShape(w, h, RoundedBox(fillBox, 2.5f));
  bar.Fill(fill,
           VerticalStops(
               {{2, Hex(0xF8E2A2)}, {6, Hex(0xE0B660)}, {11, Hex(0xB07E30)}, {16, Hex(0x7A5220)}}));
  TMask bands(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float phase = std::fmod(x + y + 0.5f, 14.f) / 14.f;
      bands.Ref(x, y) = 0.5f + 0.5f * std::sin(phase * 2.f * std::numbers::pi_v<float>);
    }
  bar.Screen(bands.Times(fill), Hex(0xFFE6A8), 0.06f);
  bar.Screen(fill.Times(VerticalFade(w, h, 3, 9)), Hex(0xFFF6DC), 0.35f);
  bar.Fill(TMask::FromOutline(w, h, RoundedBox(fillBox, 2.5f), 1.f), Hex(0x3A2810), 0.6f);
  Save("bar.png", bar, TPngChannels::Rgb);

  // The spark that rides on the edge of the fill.
  const int pw = 15, ph = 18;
  TRaster peak(pw, ph);
  peak.Fill(Radial(pw, ph, 7.5f, 9, 7.5f, 9.5f), Hex(0xFFD27A), 0.55f);
  peak.Fill(TMask::FromShape(pw, ph, Ellipse(7.5f, 9, 1.6f, 7.5f)).Blurred(0.6f), Hex(0xFFF4D0));
  peak.Fill(Radial(pw, ph, 7.5f, 9, 3.5f, 3.5f), Hex(0xFFFBEA), 0.9f);
  Save("peak.png", peak, TPngChannels::Rgba);
}

namespace {

// The four looks of a small gold icon button.
struct TIconState {
  const char* Suffix;
  TRgba Colour;
  float Glow;
  int Drop;  // pressed icons sit a pixel lower
};

const TIconState IconStates[] = {
    {"up", Hex(0xBCA372), 0.f, 0},
    {"over", Hex(0xF6DFA0), 0.55f, 0},
    {"down", Hex(0x9C7A3C), 0.f, 1},
    {"disabled", Hex(0x5C6474), 0.f, 0},
};

}  // namespace

void TSkinArt::WriteIcon(const std::string& name, int w, int h, const TDistance& backdrop,
                         const TIconShape& shape) {
  for (const TIconState& s : IconStates) {
    TRaster r(w, h);
    // A faint backdrop keeps the whole button clickable: the window's region drops only
    // pixels of alpha 0.
    r.Fill(TMask::FromShape(w, h, backdrop), Hex(0x0A0E15), 0.35f);
    const TMask icon = shape(w, h, s.Drop);
    if (s.Glow > 0.f)
      r.Fill(icon.Blurred(1.2f).Times(TMask::FromShape(w, h, backdrop)), Hex(0xE8C070), s.Glow);
    r.Fill(icon.Shifted(0, 1), Ink, 0.6f);
    r.Fill(icon, s.Colour);
    Save(name + "-" + s.Suffix + ".png", r, TPngChannels::Rgba);
  }
}

void TSkinArt::WriteIconButtons() {
  const auto square = [](int w, int h) { return RoundedBox({0, 0, float(w), float(h)}, 2.f); };
  const auto round = [](int w, int h) { return Circle(w / 2.f, h / 2.f, std::min(w, h) / 2.f); };

  WriteIcon("close", 9, 9, square(9, 9), [](int w, int h, int d) {
    return TMask::FromShape(w, h, Segment(2.5f, 2.5f + d, 6.5f, 6.5f + d, 1.3f))
        .Union(TMask::FromShape(w, h, Segment(6.5f, 2.5f + d, 2.5f, 6.5f + d, 1.3f)));
  });
  WriteIcon("minimize", 9, 9, square(9, 9), [](int w, int h, int d) {
    return TMask::FromShape(w, h, Segment(2, 6.5f + d, 7, 6.5f + d, 1.6f));
  });
  // A globe: outline, one meridian and the equator.
  WriteIcon("website", 19, 18, round(19, 18), [](int w, int h, int d) {
    const float cx = 9.5f, cy = 9.f + d;
    return TMask::FromOutline(w, h, Circle(cx, cy, 6.5f), 1.3f)
        .Union(TMask::FromOutline(w, h, Ellipse(cx, cy, 2.8f, 6.5f), 1.1f))
        .Union(TMask::FromShape(w, h, Segment(cx - 6.5f, cy, cx + 6.5f, cy, 1.1f)));
  });
  // A speech bubble with three dots.
  WriteIcon("chat", 18, 18, round(18, 18), [](int w, int h, int d) {
    const float cy = 8.f + d;
    const TMask bubble = TMask::FromShape(w, h, RoundedBox({3, cy - 4.5f, 15, cy + 4.5f}, 3.f))
                             .Union(TMask::FromShape(w, h, Segment(6, cy + 3, 5, cy + 7, 2.f)));
    TMask dots = TMask::FromShape(w, h, Circle(6.f, cy, 1.1f));
    for (float x : {9.f, 12.f}) dots = dots.Union(TMask::FromShape(w, h, Circle(x, cy, 1.1f)));
    return bubble.Minus(dots);
  });
  // Two speech bubbles, one answering the other: a discussion.
  WriteIcon("forum", 18, 18, round(18, 18), [](int w, int h, int d) {
    const float y = static_cast<float>(d);
    const TMask back = TMask::FromOutline(w, h, RoundedBox({7, 3 + y, 15, 9 + y}, 2.5f), 1.2f)
                           .Union(TMask::FromShape(w, h, Segment(13, 8.5f + y, 14, 11 + y, 1.2f)));
    const TMask front = TMask::FromShape(w, h, RoundedBox({3, 7 + y, 11.5f, 13 + y}, 2.5f))
                            .Union(TMask::FromShape(w, h, Segment(5, 12 + y, 4, 15 + y, 1.8f)));
    const TMask gap = TMask::FromShape(w, h, RoundedBox({2, 6 + y, 12.5f, 14 + y}, 3.f));
    return back.Minus(gap).Union(front);
  });
  // A person: head and shoulders.
  WriteIcon("account", 15, 16, round(15, 16), [](int w, int h, int d) {
    return TMask::FromShape(w, h, Circle(7.5f, 5.5f + d, 2.8f))
        .Union(TMask::FromShape(w, h, Ellipse(7.5f, 13.f + d, 5.f, 3.6f))
                   .Times(VerticalFade(w, h, 13.5f + d, 14.5f + d)));
  });
}

void TSkinArt::WriteFlags() {
  const int w = 19, h = 12;
  struct TFlag {
    const char* Lang;
    const TFontFace* Font;
    std::u32string Text;
    int Size;
  };
  const TFlag flags[] = {{"en", &FLatin, U"EN", 9}, {"ar", &FArabic, ShapeArabic(U"ع"), 10}};
  for (const TFlag& f : flags) {
    const TMask ink = f.Font->Render(f.Text, f.Size, 0);
    for (const TIconState& s : IconStates) {
      TRaster r(w, h);
      const TDistance plate = RoundedBox({0, 0, float(w), float(h)}, 2.5f);
      r.Fill(TMask::FromShape(w, h, plate), VerticalGradient(0, SlateTop, h, SlateBottom));
      r.Fill(TMask::FromOutline(w, h, RoundedBox({0.5f, 0.5f, w - 0.5f, h - 0.5f}, 2.f), 1.f),
             s.Colour, 0.9f);
      r.Fill(Caption(ink, w, h, w / 2.f, h / 2.f + s.Drop), s.Colour);
      Save(std::string("flag-") + f.Lang + "-" + s.Suffix + ".png", r, TPngChannels::Rgba);
    }
  }
}

namespace {

// One look of the Start button. `glow` in [0, 1] is the pulse: it warms the face and lights
// the caption, all within the button's fixed outline so every frame has the same alpha.
struct TStartLook {
  TRgba FaceTop, FaceBottom, RimTop, RimBottom, Text;
  float Lift;   // extra light over the whole face (mouse over)
  bool Lively;  // the disabled look has no gloss and no glow
};

TRaster DrawStart(const TStartLook& look, const TMask& ink, float glow) {
  const int w = 158, h = 36;
  TRaster r(w, h);
  const TBox outer{0, 0, float(w), float(h)};
  const TMask shape = TMask::FromShape(w, h, RoundedBox(outer, 7));
  const TMask face = TMask::FromShape(w, h, RoundedBox(outer.Inset(3), 4.5f));

  r.Fill(shape, Ink);
  r.Fill(TMask::FromShape(w, h, RoundedBox(outer.Inset(1), 6)),
         VerticalGradient(1, look.RimTop, h - 1, look.RimBottom));
  r.Fill(face, VerticalGradient(3, look.FaceTop, h - 3, look.FaceBottom));
  if (look.Lively) {
    r.Screen(face.Times(Radial(w, h, w / 2.f, h / 2.f + 4, 95, 26)), Hex(0xFFC860),
             0.20f + 0.45f * glow + look.Lift);
    r.Screen(face.Times(VerticalFade(w, h, 4, h / 2.f)), Hex(0xFFF2D0), 0.22f);
  }
  r.Fill(TMask::FromOutline(w, h, RoundedBox(outer.Inset(3), 4.5f), 1.f), Ink, 0.45f);

  const TMask caption = Caption(ink, w, h, w / 2.f, h / 2.f);
  if (look.Lively) r.Fill(caption.Blurred(3.f), Hex(0xFFF0C0), 0.25f + 0.5f * glow);
  r.Fill(caption.Shifted(0, 1), Ink, 0.75f);
  r.Fill(caption, look.Text);
  r.Clip(shape);  // the glow never reaches beyond the outline
  return r;
}

}  // namespace

void TSkinArt::WriteStart(const std::string& lang, const std::u32string& text,
                          const TFontFace& font, int pixelSize, int tracking) {
  const int w = 158, h = 36;
  const TMask ink = font.Render(text, pixelSize, tracking);
  const TStartLook up{Hex(0xC98A30), Hex(0x6E4212), GoldLight, GoldDark, Hex(0xFFF1CF), 0.f, true};
  TStartLook over = up;
  over.FaceTop = Hex(0xDC9C3C);
  over.FaceBottom = Hex(0x825018);
  over.Lift = 0.12f;
  const TStartLook disabled{Hex(0x3C4352), Hex(0x252A35), Hex(0x6B7385), Hex(0x373D4A),
                            Hex(0x7C8496), 0.f,           false};

  for (const auto& [look, name] : {std::pair{up, "start-strip-" + lang + ".png"},
                                   std::pair{over, "start-strip-" + lang + "-over.png"}}) {
    std::vector<TRgbaFrame> frames;
    for (int k = 0; k < StartFrames; ++k) {
      if (k == StartFrames / 2) FDrawn.insert_or_assign(name, DrawStart(look, ink, 1.f));
      // A gentle pulse: dark at frame 0, brightest half-way, back at the end of the loop.
      const float glow = 0.5f - 0.5f * std::cos(2.f * std::numbers::pi_v<float> * k / StartFrames);
      frames.push_back(DrawStart(look, ink, glow).ToRgba8());
    }
    WritePng(FOutDir + "/" + name, w, h * StartFrames, TPngChannels::Rgba,
             EncodeStrip(frames, w, h));
  }
  Save("start-" + lang + "-disabled.png", DrawStart(disabled, ink, 0.f), TPngChannels::Rgba);
}

void TSkinArt::WriteFullCheck(const std::string& lang, const std::u32string& text,
                              const TFontFace& font, int pixelSize, int tracking) {
  const int w = 121, h = 16;
  const TMask ink = font.Render(text, pixelSize, tracking);
  struct TLook {
    const char* Suffix;
    TRgba FaceTop, FaceBottom, Rim, Text;
  };
  const TLook looks[] = {
      {"up", Hex(0x2A3650), Hex(0x171E2C), Gold, Hex(0xDCC088)},
      {"over", Hex(0x34436A), Hex(0x1C2438), GoldLight, Hex(0xFBE6B0)},
      {"disabled", Hex(0x232936), Hex(0x181C25), Hex(0x4A5162), Hex(0x666E80)},
  };
  const TBox outer{0, 0, float(w), float(h)};
  for (const TLook& l : looks) {
    TRaster r(w, h);
    r.Fill(TMask::FromShape(w, h, RoundedBox(outer, 5)), Ink);
    r.Fill(TMask::FromShape(w, h, RoundedBox(outer.Inset(1), 4)), l.Rim, 0.85f);
    r.Fill(TMask::FromShape(w, h, RoundedBox(outer.Inset(2), 3)),
           VerticalGradient(2, l.FaceTop, h - 2, l.FaceBottom));
    const TMask caption = Caption(ink, w, h, w / 2.f, h / 2.f);
    r.Fill(caption.Shifted(0, 1), Ink, 0.7f);
    r.Fill(caption, l.Text);
    Save("full-check-" + lang + "-" + l.Suffix + ".png", r, TPngChannels::Rgba);
  }
}

}  // namespace skinart
