/*
 * Wraps news items into positioned lines, draws the ones in view and maps clicks back to items.
 * Layout turns FItems into FLines and FBoxes, both in content coordinates that start at the top of
 * the first item's margin; Paint and ItemAt bring in FScrollTop to convert to or from panel
 * coordinates. Changes to items, fonts or width must therefore pass through Layout before the next
 * paint or click. Scrolling changes FScrollTop alone, kept between 0 and MaxScrollTop.
 */
#include "controls/NewsPanel.h"

#include <algorithm>

#include "vcl/TCanvas.h"

namespace {

constexpr int Padding = 4;        // inside the panel, all round
constexpr int ThumbWidth = 2;     // at the right edge, inside the padding
constexpr int DateGap = 1;        // between the title and the date
constexpr int SummaryGap = 3;     // between the date and the summary
constexpr int ItemGap = 13;       // between two items; the rule lies in its middle
constexpr int LinesPerNotch = 3;  // summary lines the wheel scrolls a notch
constexpr int WheelNotch = 120;
// Keeps the thumb visible for long content: a panel 200 high over 8000 pixels would otherwise get
// a thumb of 5.
constexpr int MinThumbHeight = 12;

void SetFont(TFont& font, int height, TColor color) {
  font.SetHeight(height);
  font.SetColor(color);
  font.SetQuality(TFontQuality::fqClearType);
}

bool IsLeadSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

TNewsPanel::TNewsPanel(TComponent* owner)
    : TGraphicControl(owner),
      FTitleFont(std::make_unique<TFont>()),
      FDateFont(std::make_unique<TFont>()),
      FSummaryFont(std::make_unique<TFont>()) {
  SetFont(*FTitleFont, -16, RGB(226, 186, 104));
  SetFont(*FDateFont, -11, RGB(136, 126, 104));
  SetFont(*FSummaryFont, -13, RGB(204, 195, 168));
  // Attached after the fonts have their first values, so the setup above causes no layout.
  for (TFont* font : {FTitleFont.get(), FDateFont.get(), FSummaryFont.get()}) {
    font->OnChange = [this](TObject*) {
      Layout();
      Repaint();
    };
  }
}

void TNewsPanel::SetItems(std::vector<NewsEntry> items) {
  FItems = std::move(items);
  FScrollTop = 0;
  Layout();
  Repaint();
}

void TNewsPanel::SetFaceName(const UnicodeString& face) {
  // No layout call is needed here, since each font's OnChange does it.
  for (TFont* font : {FTitleFont.get(), FDateFont.get(), FSummaryFont.get()}) {
    font->SetName(face);
  }
}

void TNewsPanel::SetAccentColor(TColor color) {
  FAccentColor = color;
  Repaint();
}

void TNewsPanel::SetScrollTop(int top) {
  const int clamped = std::clamp(top, 0, MaxScrollTop());
  if (clamped == FScrollTop) return;
  FScrollTop = clamped;
  Repaint();
}

// Content of 500 in a panel 200 high gives 300. Zero means that everything fits, which MouseWheel
// and Paint use as their test for having nothing to scroll.
int TNewsPanel::MaxScrollTop() const { return std::max(0, FContentHeight - Height()); }

void TNewsPanel::SetBounds(int left, int top, int width, int height) {
  // True for a narrower panel too: any change of width moves the line breaks, while a change of
  // height only moves the scroll limit. The base call comes first because Layout reads Width().
  const bool wider = width != Width();
  TGraphicControl::SetBounds(left, top, width, height);
  if (wider) Layout();
  FScrollTop = std::clamp(FScrollTop, 0, MaxScrollTop());
}

TFont& TNewsPanel::FontOf(TPart part) const {
  switch (part) {
    case TPart::Title: return *FTitleFont;
    case TPart::Date: return *FDateFont;
    case TPart::Summary: break;
  }
  return *FSummaryFont;
}

std::vector<UnicodeString> TNewsPanel::Wrap(const UnicodeString& text, const TFont& font,
                                            int width) {
  TCanvas measure;
  measure.Font.Assign(font);
  const int space = measure.TextWidth(u" ");
  std::vector<UnicodeString> lines;
  UnicodeString line;
  int lineWidth = 0;
  const auto flush = [&] {
    if (!line.empty()) lines.push_back(std::move(line));
    // Cleared explicitly, as a moved-from string has no specified content.
    line.clear();
    lineWidth = 0;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(u' ', at), text.size());
    UnicodeString word = text.substr(at, end - at);
    at = end + 1;
    // Neighbouring spaces yield empty words, so a run of spaces shrinks to one and leading spaces
    // vanish.
    if (word.empty()) continue;
    int wordWidth = measure.TextWidth(word);
    // With width 100, a line of 60 and a space of 4, a word of 36 still fits and one of 37 starts
    // a new line.
    if (!line.empty() && lineWidth + space + wordWidth <= width) {
      line += u' ';
      line += word;
      lineWidth += space + wordWidth;
      continue;
    }
    flush();
    // A word wider than the panel on its own is broken where it stops fitting.
    while (wordWidth > width && word.size() > 1) {
      // At least one unit is taken each time, so the loop ends even if a single character is wider
      // than the panel.
      std::size_t fits = 1;
      while (fits < word.size() && measure.TextWidth(word.substr(0, fits + 1)) <= width) ++fits;
      // A cut must not part a surrogate pair: the lead half goes back to the rest of the word or,
      // if it is the first unit, both halves are taken.
      if (fits < word.size() && IsLeadSurrogate(word[fits - 1])) fits = fits > 1 ? fits - 1 : 2;
      lines.push_back(word.substr(0, fits));
      word.erase(0, fits);
      wordWidth = measure.TextWidth(word);
    }
    // The rest of a broken word opens the next line, and following words may join it.
    line = std::move(word);
    lineWidth = wordWidth;
  }
  flush();
  return lines;
}

void TNewsPanel::AddParagraph(const UnicodeString& text, TPart part, TTextDirection direction,
                              int& top) {
  const TFont& font = FontOf(part);
  TCanvas measure;
  measure.Font.Assign(font);
  const int lineHeight = measure.TextHeight(u"Ag");
  // Leaves out both paddings, the thumb and a gap before it, 14 pixels in all; Paint's right edge
  // has to agree with this. A panel narrower than that wraps to a width of 1.
  const int width = Width() - 2 * Padding - ThumbWidth - Padding;
  for (UnicodeString& line : Wrap(text, font, std::max(1, width))) {
    FLines.push_back({std::move(line), part, top, lineHeight, direction});
    top += lineHeight;
  }
}

void TNewsPanel::Layout() {
  FLines.clear();
  FBoxes.clear();
  int top = Padding;
  for (const NewsEntry& item : FItems) {
    if (!FBoxes.empty()) top += ItemGap;
    const int itemTop = top;
    // The whole item stands on the side its title (or its summary) reads from.
    const TTextDirection direction =
        LayoutBidiLine(item.title.empty() ? item.summary : item.title).Direction;
    AddParagraph(item.title, TPart::Title, direction, top);
    if (!item.date.empty()) {
      top += DateGap;
      AddParagraph(item.date, TPart::Date, direction, top);
    }
    if (!item.summary.empty()) {
      top += SummaryGap;
      AddParagraph(item.summary, TPart::Summary, direction, top);
    }
    // Pushed even for an item without lines, so box indexes match FItems. The bottom is exclusive
    // and omits ItemGap, so a click between items hits none.
    FBoxes.push_back({itemTop, top});
  }
  FContentHeight = FItems.empty() ? 0 : top + Padding;
  // Shorter content may leave the old offset beyond the new end.
  FScrollTop = std::clamp(FScrollTop, 0, MaxScrollTop());
}

int TNewsPanel::ItemAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return -1;
  const int contentY = y + FScrollTop;
  for (std::size_t i = 0; i < FBoxes.size(); ++i) {
    if (contentY >= FBoxes[i].top && contentY < FBoxes[i].bottom) return static_cast<int>(i);
  }
  return -1;
}

void TNewsPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Click gets no coordinates, so the point is kept before the base handler runs.
  FUpX = x;
  FUpY = y;
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TNewsPanel::Click() {
  const int item = ItemAt(FUpX, FUpY);
  if (item >= 0 && OnLinkClick && !FItems[static_cast<std::size_t>(item)].link.empty()) {
    OnLinkClick(FItems[static_cast<std::size_t>(item)].link);
  }
  TGraphicControl::Click();
}

bool TNewsPanel::MouseWheel(TShiftState /*shift*/, int wheelDelta, int /*x*/, int /*y*/) {
  if (MaxScrollTop() == 0) return false;
  TCanvas measure;
  measure.Font.Assign(*FSummaryFont);
  const int step = LinesPerNotch * std::max(1, measure.TextHeight(u"Ag"));
  SetScrollTop(FScrollTop - wheelDelta * step / WheelNotch);
  return true;
}

void TNewsPanel::Paint() {
  TCanvas& canvas = Canvas();
  const int right = Width() - Padding - ThumbWidth - Padding;
  canvas.Brush.Color = FAccentColor;
  for (std::size_t i = 1; i < FBoxes.size(); ++i) {
    // For an item at 100 the gap covers rows 87 to 99 and the rule falls on 93, six rows from
    // either end.
    const int y = FBoxes[i].top - ItemGap / 2 - 1 - FScrollTop;
    if (y >= 0 && y < Height()) canvas.FillRect({Padding, y, right, y + 1});
  }
  for (const TLine& line : FLines) {
    const int y = line.top - FScrollTop;
    // A line partly in view is still drawn.
    if (y >= Height() || y + line.height <= 0) continue;
    canvas.Font.Assign(FontOf(line.part));
    const int x = line.direction == TTextDirection::RightToLeft
                      ? right - canvas.TextWidth(line.text)
                      : Padding;
    canvas.TextOut(x, y, line.text);
  }
  if (MaxScrollTop() > 0) {
    // A panel of 200 over 800 pixels gets a thumb of 50. At the largest offset, 600, it starts at
    // 150 and so ends exactly at the bottom.
    const int thumb = std::max(MinThumbHeight, Height() * Height() / FContentHeight);
    const int y = FScrollTop * (Height() - thumb) / MaxScrollTop();
    canvas.Brush.Color = FAccentColor;
    canvas.FillRect({Width() - ThumbWidth, y, Width(), y + thumb});
  }
}
