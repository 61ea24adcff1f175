#pragma once
// The operator's news in the window's hero area: items of plain text (title, date, summary),
// each wrapped into lines of the panel's width and laid out one below the other, drawn
// without a background over whatever lies beneath (the skin). An item whose title reads right
// to left (its first strong character) stands at the right edge, any other at the left.
//
// The wheel scrolls the items by three summary lines a notch, never past the first or the last
// line; a thin thumb at the right edge shows where the view stands while the items are taller
// than the panel. A click on an item that has a link raises OnLinkClick with it; what opens
// the link, and which links are allowed, is the owner's business.
//
// Layout is worked out again whenever the items, the fonts or the width change, not at every
// paint; a paint draws only the lines that show.

#include <functional>
#include <memory>
#include <vector>

#include "vcl/BidiLine.h"
#include "vcl/TFont.h"
#include "vcl/TGraphicControl.h"

struct NewsEntry {
  UnicodeString title;
  UnicodeString date;
  UnicodeString summary;
  UnicodeString link;  // empty: the item is not clickable
};

class TNewsPanel : public TGraphicControl {
 public:
  explicit TNewsPanel(TComponent* owner);

  const std::vector<NewsEntry>& Items() const { return FItems; }
  // Lays the items out, scrolls back to the first and repaints.
  void SetItems(std::vector<NewsEntry> items);

  // Owned by the panel; a change lays the items out again.
  TFont* TitleFont() const { return FTitleFont.get(); }
  TFont* DateFont() const { return FDateFont.get(); }
  TFont* SummaryFont() const { return FSummaryFont.get(); }
  // The face of all three fonts at once (a language's font).
  void SetFaceName(const UnicodeString& face);
  // The colour of the rules between items and of the scroll thumb.
  TColor AccentColor() const { return FAccentColor; }
  void SetAccentColor(TColor color);

  // Pixels from the top of the first item to the top of the panel.
  int ScrollTop() const { return FScrollTop; }
  // Clamped to the items' extent; repaints when it changes.
  void SetScrollTop(int top);
  // Height of all items laid out, margins included.
  int ContentHeight() const { return FContentHeight; }

  // A link was clicked: main thread, from within the click.
  std::function<void(const UnicodeString& link)> OnLinkClick;

  void SetBounds(int left, int top, int width, int height) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void Click() override;
  bool MouseWheel(TShiftState shift, int wheelDelta, int x, int y) override;

  // The item (index into Items) under the point in panel coordinates, or -1.
  int ItemAt(int x, int y) const;

 protected:
  void Paint() override;

 private:
  enum class TPart { Title, Date, Summary };
  struct TLine {
    UnicodeString text;
    TPart part;
    int top;  // from the top of the content
    int height;
    TTextDirection direction;
  };
  struct TItemBox {
    int top;
    int bottom;
  };

  TFont& FontOf(TPart part) const;
  void Layout();
  // `text` wrapped to `width` pixels in `font`: breaks at spaces, and inside a word that alone
  // is wider.
  std::vector<UnicodeString> Wrap(const UnicodeString& text, const TFont& font, int width);
  void AddParagraph(const UnicodeString& text, TPart part, TTextDirection direction, int& top);
  int MaxScrollTop() const;

  std::vector<NewsEntry> FItems;
  std::unique_ptr<TFont> FTitleFont;
  std::unique_ptr<TFont> FDateFont;
  std::unique_ptr<TFont> FSummaryFont;
  TColor FAccentColor = RGB(96, 80, 48);
  std::vector<TLine> FLines;
  std::vector<TItemBox> FBoxes;  // one per item, content coordinates
  int FContentHeight = 0;
  int FScrollTop = 0;
  int FUpX = -1;  // where the last button went up, for the click that follows
  int FUpY = -1;
};
